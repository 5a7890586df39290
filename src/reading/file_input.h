// The bytes of an image file as the reader takes them: a file that starts
// with the gzip magic is inflated, members one after another, trailing bytes
// that are no member ignored; any other file is taken as it is. The header
// is read as zlib's gz reader with a kHeaderPiece buffer reads it, so that a
// gzip image is inflated only as far as its header and damage after the
// header never costs the header; the rest in large pieces.
#ifndef VELDRAM_FILE_INPUT_H
#define VELDRAM_FILE_INPUT_H

#include <zlib.h>

#include <cstddef>
#include <cstdint>

enum : size_t {
    // Bytes asked for at a time from the file while the header is read.
    kHeaderPiece = 256,
    // The most the header read gives: a header.
    kHeaderReadMost = 2 * kHeaderPiece,
    // No real header needs more input than this; a file that makes the
    // reader go further (empty stored blocks, say) gives no header.
    kHeaderInputBound = 1 << 20,
    // Bytes asked for at a time from the file after the header.
    kWholeInputPiece = 64 << 10,
};

enum class FileMode { look, copy, inflate };

// Where the bytes come from when they do not come from a file (an archive
// member, say): up to size bytes into buffer, 0 at the end, -1 on failure.
struct InputPull {
    long (*read)(void* context, uint8_t* buffer, size_t size);
    void* context;
};

// One file read at a time. The fields belong to the functions below; the
// inflate state is set up with the first gzip file and kept for every later
// one, so that a file costs no allocation.
struct FileInput {
    int fd;
    InputPull pull;    // used instead of fd when its read is set
    uint8_t in[kWholeInputPiece];
    size_t inSize;     // how much of in[] is filled at a time
    z_stream stream;   // next_in and avail_in track in[] in every mode
    bool inflateReady; // inflateInit2 has run
    bool atEnd;        // the file gave end of file
    bool wasGzip;      // a member was seen: what follows and is none is ignored
    bool plain;        // the file is taken as it is
    bool refused;      // more input was needed than the bound allows
    uint64_t inputRead;  // of bound
    uint64_t bound;
    FileMode mode;
    uint8_t out[kHeaderReadMost];  // what one header step delivered
    size_t have;
    size_t taken;      // of have, already given out
};

void startFileInput(FileInput* input);
void endFileInput(FileInput* input);

// Reads the first size bytes (at most kHeaderReadMost) of the file on fd, at
// its start, into out. Returns how many came, fewer at the end of the data
// (a cut-off member gives what it held), or -1 when the file could not be
// read, its compressed data is damaged before byte size, or more than
// kHeaderInputBound bytes of it would be needed. fd stays open.
long beginFileRead(FileInput* input, int fd, uint8_t* out, size_t size);

// The same, the bytes coming from pull instead of a file.
long beginPulledRead(FileInput* input, const InputPull* pull, uint8_t* out, size_t size);

// Whether the file begun is taken as it is: it is not gzip-compressed.
bool fileIsPlain(const FileInput* input);

// Of a plain file, the bytes read from it past those given out, *length of
// them: a pipe cannot give them again.
const uint8_t* heldFileBytes(const FileInput* input, size_t* length);

// The next bytes after what beginFileRead gave, up to size: 0 at the end of
// the data, -1 when the file cannot be read or its compressed data is damaged
// or cut short, kInputPassedBound once more than inputBound bytes in all
// would be read from the file.
long readFileMore(FileInput* input, uint8_t* out, size_t size, uint64_t inputBound);
enum : long { kInputPassedBound = -2 };

// Whether fd is a regular file larger than size: such a file is not read
// whole at all.
bool isRegularFileLargerThan(int fd, uint64_t size);

#endif
