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

// Reads the image on file, just opened, whole: its header into header, and
// header and rest into the sums, in one pass. Returns null, or why there is
// no header; *sumsFailure is null, or why there are no sums. The gz reader
// reads large pieces here, so damage to compressed data early in a long
// image may cost the header too.
const char* readWholeImage(gzFile file, CartridgeHeader* header, ImageSums* sums, const char** sumsFailure);

#endif
