#include "cli/whole_image.h"

#include <sys/stat.h>
#include <zlib.h>

#include "cli/progress.h"
#include "cli/startup.h"

const char kTooLargeMessage[] = "Image larger than 64 MiB";

namespace {

// Large reads: the gz reader then reads a plain file straight into this
// buffer, and inflates straight into it.
uint8_t pieceBuffer[256 << 10];

// The gz reader's own buffer: a gzip image is read 64 KiB at a time.
constexpr unsigned kInputBuffer = 64 << 10;

// Reads file on from the got bytes of header that were read from it, to the
// end, and gives the sums of header and rest together. Returns null, or why
// there are none.
const char* sumRestOfImage(gzFile file, const CartridgeHeader* header, size_t got, ImageSums* sums)
{
    SumsPass pass;
    if (!startSums(&pass))
        return "Couldn't compute sums";
    addToSums(&pass, reinterpret_cast<const uint8_t*>(header), got);
    const char* failure = nullptr;
    int piece = 0;
    while (failure == nullptr && (piece = gzread(file, pieceBuffer, sizeof pieceBuffer)) > 0) {
        addToSums(&pass, pieceBuffer, static_cast<size_t>(piece));
        showBytesRead(static_cast<unsigned>(piece));
        // A pipe has no offset (-1): there only the decompressed bytes count.
        const z_off_t offset = gzoffset(file);
        if (pass.size > kMostImageBytes || (offset > 0 && static_cast<uint64_t>(offset) > kMostImageBytes))
            failure = kTooLargeMessage;
    }
    int error = Z_OK;
    gzerror(file, &error);
    if (failure == nullptr && (piece < 0 || error != Z_OK))
        failure = "Couldn't read image";
    if (failure != nullptr) {
        abandonSums(&pass);
        return failure;
    }
    return finishSums(&pass, sums) ? nullptr : "Couldn't compute sums";
}

}  // namespace

bool isTooLargeToSum(int fd)
{
#ifdef _WIN32
    struct _stat64 info;
    if (_fstat64(fd, &info) != 0)
        return false;
    return (info.st_mode & _S_IFMT) == _S_IFREG && static_cast<uint64_t>(info.st_size) > kMostImageBytes;
#else
    struct stat info;
    if (fstat(fd, &info) != 0)
        return false;
    return S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > kMostImageBytes;
#endif
}

long readWholeImage(int fd, CartridgeHeader* header, ImageSums* sums, const char** sumsFailure,
                    ArchiveKind* archive)
{
    gzFile file = gzdopen(fd, "rb");
    if (file == nullptr) {
        closeImage(fd);
        return -1;
    }
    gzbuffer(file, kInputBuffer);
    int got = gzread(file, header, sizeof *header);
    if (got > 0 && gzdirect(file))
        *archive = archiveKind(reinterpret_cast<const uint8_t*>(header), static_cast<size_t>(got));
    if (got > 0 && *archive == ArchiveKind::none)
        *sumsFailure = sumRestOfImage(file, header, static_cast<size_t>(got), sums);
    gzclose(file);
    return got;
}

const char* sumRestOfMember(ArchiveWalk* walk, const CartridgeHeader* header, size_t got, ImageSums* sums)
{
    SumsPass pass;
    if (!startSums(&pass))
        return "Couldn't compute sums";
    addToSums(&pass, reinterpret_cast<const uint8_t*>(header), got);
    const char* failure = nullptr;
    long piece = 0;
    while (failure == nullptr && (piece = readMember(walk, pieceBuffer, sizeof pieceBuffer, &failure)) > 0) {
        addToSums(&pass, pieceBuffer, static_cast<size_t>(piece));
        showBytesRead(static_cast<unsigned>(piece));
        if (pass.size > kMostImageBytes)
            failure = kTooLargeMessage;
    }
    if (failure == nullptr && piece < 0)
        failure = "Couldn't read image";
    if (failure != nullptr) {
        abandonSums(&pass);
        return failure;
    }
    return finishSums(&pass, sums) ? nullptr : "Couldn't compute sums";
}
