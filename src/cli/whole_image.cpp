/*
 * Sums an image by feeding one SumsPass the header bytes already read, then the rest piece by
 * piece until the input ends, fails or passes kMostImageBytes. The pieces come either from a
 * descriptor or from the archive member a walk stands at. Both routes fill the same static
 * pieceBuffer, so two images must not be summed at the same time.
 */
#include "cli/whole_image.h"

#include <sys/stat.h>

#include "cli/progress.h"
#include "cli/startup.h"
#include "reading/image_read.h"

const char kTooLargeMessage[] = "Image larger than 64 MiB";

namespace {

// Large reads: a plain file is read straight into this buffer, and a gzip
// image inflated straight into it.
uint8_t pieceBuffer[256 << 10];

// Reads the image begun on from the got bytes of header that were read from
// it, to the end, and gives the sums of header and rest together. Returns
// null, or why there are none.
const char* sumRestOfImage(const CartridgeHeader* header, size_t got, ImageSums* sums)
{
    SumsPass pass;
    if (!startSums(&pass))
        return "Couldn't compute sums";
    addToSums(&pass, reinterpret_cast<const uint8_t*>(header), got);
    const char* failure = nullptr;
    long piece = 0;
    while (failure == nullptr && (piece = readImageMore(pieceBuffer, sizeof pieceBuffer, kMostImageBytes)) > 0) {
        addToSums(&pass, pieceBuffer, static_cast<size_t>(piece));
        showBytesRead(static_cast<unsigned>(piece));
        // The total counts, not the piece: exactly 67108864 bytes still pass, one more ends the
        // loop.
        if (pass.size > kMostImageBytes)
            failure = kTooLargeMessage;
    }
    // Told apart before the negative test below, which would give only the general message.
    if (failure == nullptr && piece == kImageInputPassedBound)
        failure = kTooLargeMessage;
    if (failure == nullptr && piece < 0)
        failure = "Couldn't read image";
    if (failure != nullptr) {
        // A pass once started ends here or in finishSums; on this path *sums is not filled.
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
    // Without a size the answer is false, as for a pipe; the bound in the reading loop then
    // applies.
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

// *archive and *sumsFailure are written only on some paths, so the caller sets them to none and
// null first.
long readWholeImage(int fd, CartridgeHeader* header, ImageSums* sums, const char** sumsFailure,
                    ArchiveKind* archive)
{
    long got = beginImageRead(fd, reinterpret_cast<uint8_t*>(header), sizeof *header);
    // Only plain input is tested for a signature; anything else is summed as an image.
    if (got > 0 && imageReadIsPlain())
        *archive = archiveKind(reinterpret_cast<const uint8_t*>(header), static_cast<size_t>(got));
    if (got > 0 && *archive == ArchiveKind::none)
        *sumsFailure = sumRestOfImage(header, static_cast<size_t>(got), sums);
    endImageRead();
    closeImage(fd);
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
    // readMember may set failure itself, and that reason is kept over the general one below. It is
    // given no bound, so the size check inside the loop is what stops an oversized member.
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
