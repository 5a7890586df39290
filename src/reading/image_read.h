// Reading the start of an image, plain or gzip-compressed, from an open
// descriptor: the one place where image bytes come in, so that every form of
// input (and every bound on the work one image may cost) is handled once.
#ifndef VELDRAM_IMAGE_READ_H
#define VELDRAM_IMAGE_READ_H

#include <cstddef>
#include <cstdint>

enum : size_t {
    // Bytes asked for at a time from the file: a gzip image is inflated only
    // twice as far, so that damage after the header never costs the header.
    kImageReadChunk = 256,
    // The most that is ever asked for at once.
    kImageReadLimit = 2 * kImageReadChunk,
    // No real header needs more compressed input than this; a file that
    // makes the reader go further (empty stored blocks, say) is refused.
    kImageInputBound = 1 << 20,
};

// Reads the first size bytes (at most kImageReadLimit) of the image on fd
// into out, as zlib's gz reader with a kImageReadChunk buffer reads them: a
// file that starts with the gzip magic is inflated, members one after
// another, trailing bytes that are no member ignored; any other file is
// taken as it is. Returns how many bytes came, fewer at the end of the data
// (a cut-off member gives what it held), or -1 when the file could not be
// read, its compressed data is damaged before byte size, or more than
// kImageInputBound bytes of it would be needed. fd stays open.
long readImageStart(int fd, uint8_t* out, size_t size);

// The same read of the start of an image, which then goes on: beginImageRead
// gives the first bytes exactly as readImageStart does; readImageMore then
// gives the next bytes, up to size, in large pieces (0 at the end of the
// data, -1 when the file cannot be read or its compressed data is damaged
// or cut short,
// kImageInputPassedBound once more than inputBound bytes in all would be
// read from the file); endImageRead frees what the read holds. One image is
// read at a time; fd stays open.
long beginImageRead(int fd, uint8_t* out, size_t size);
long readImageMore(uint8_t* out, size_t size, size_t inputBound);
void endImageRead();

// Whether the image begun is taken as it is: it is not gzip-compressed.
bool imageReadIsPlain();

enum : long { kImageInputPassedBound = -2 };

#endif
