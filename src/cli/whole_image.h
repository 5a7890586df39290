// Reading an image whole, for its sums as well as its header.
#ifndef VELDRAM_WHOLE_IMAGE_H
#define VELDRAM_WHOLE_IMAGE_H

#include <cstddef>
#include <cstdint>

#include "archive/archive.h"
#include "header/cartridge_header.h"
#include "sums/sums.h"

// No image is larger than 32 MiB; past this many bytes, decompressed or read
// from the file, an image is given up, so that a gzip bomb costs little.
constexpr uint64_t kMostImageBytes = uint64_t{64} << 20;

// Whether the file on fd is a regular file larger than kMostImageBytes: it is
// not read whole at all.
bool isTooLargeToSum(int fd);

// Reads the image on fd, just opened, whole, and closes fd: the first bytes
// (up to a header's 512) into header, read exactly as readImageStart reads
// them, and everything into the sums, in one pass. Returns how many header
// bytes came, or -1 when the read failed before any; *sumsFailure is null,
// or why there are no sums. Past the header the image is read in large
// pieces, and damage there costs the sums only.
// A file whose first bytes are an archive's signature is not summed: *archive
// names its kind, and the caller opens it again for the archive walk.
long readWholeImage(int fd, CartridgeHeader* header, ImageSums* sums, const char** sumsFailure,
                    ArchiveKind* archive);

// Reads the archive member the walk stands at on from the got bytes of
// header already read from it, to its end, and gives the sums of header and
// rest together. Returns null, or why there are none.
const char* sumRestOfMember(ArchiveWalk* walk, const CartridgeHeader* header, size_t got, ImageSums* sums);

extern const char kTooLargeMessage[];

#endif
