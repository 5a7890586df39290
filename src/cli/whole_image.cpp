#include "cli/whole_image.h"

#include "cli/progress.h"

namespace {

// Large reads: the gz reader then reads a plain file straight into this
// buffer, and inflates straight into it.
uint8_t pieceBuffer[256 << 10];

// The gz reader's own buffer: a gzip image is read 64 KiB at a time.
constexpr unsigned kInputBuffer = 64 << 10;

// Reads file on from the header that was read from it, to the end, and gives
// the sums of header and rest together. Returns null, or why there are none.
const char* sumWholeImage(gzFile file, const CartridgeHeader* header, ImageSums* sums)
{
    SumsPass pass;
    if (!startSums(&pass))
        return "Couldn't compute sums";
    addToSums(&pass, reinterpret_cast<const uint8_t*>(header), sizeof *header);
    const char* failure = nullptr;
    int got;
    while (failure == nullptr && (got = gzread(file, pieceBuffer, sizeof pieceBuffer)) > 0) {
        addToSums(&pass, pieceBuffer, static_cast<size_t>(got));
        showBytesRead(static_cast<unsigned>(got));
        if (pass.size > kMostImageBytes || static_cast<uint64_t>(gzoffset(file)) > kMostImageBytes)
            failure = "Image larger than 64 MiB";
    }
    int error = Z_OK;
    gzerror(file, &error);
    if (failure == nullptr && (got < 0 || error != Z_OK))
        failure = "Couldn't read image";
    if (failure != nullptr) {
        abandonSums(&pass);
        return failure;
    }
    return finishSums(&pass, sums) ? nullptr : "Couldn't compute sums";
}

}  // namespace

const char* readWholeImage(gzFile file, CartridgeHeader* header, ImageSums* sums, const char** sumsFailure)
{
    gzbuffer(file, kInputBuffer);
    if (gzread(file, header, sizeof *header) != static_cast<int>(sizeof *header))
        return "Couldn't read header";
    *sumsFailure = sumWholeImage(file, header, sums);
    return nullptr;
}
