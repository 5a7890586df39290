// Reading an image to its end for its sums, after its header was read.
#ifndef VELDRAM_WHOLE_IMAGE_H
#define VELDRAM_WHOLE_IMAGE_H

#include <zlib.h>

#include <cstdint>

#include "header/cartridge_header.h"
#include "sums/sums.h"

// No image is larger than 32 MiB; past this many bytes, decompressed or read
// from the file, an image is given up, so that a gzip bomb costs little.
constexpr uint64_t kMostImageBytes = uint64_t{64} << 20;

// Reads file on from the header that was read from it, to the end, and gives
// the sums of header and rest together. Returns null, or why there are none.
const char* sumWholeImage(gzFile file, const CartridgeHeader* header, ImageSums* sums);

#endif
