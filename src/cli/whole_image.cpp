#include "cli/whole_image.h"

#include "cli/progress.h"

namespace {

// Large reads: the gz reader then reads a plain file straight into this
// buffer, and inflates straight into it.
uint8_t pieceBuffer[256 << 10];

}  // namespace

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
