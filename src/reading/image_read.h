// Reading images: every byte of an image comes in here, from a file (plain
// or gzip-compressed) or from an archive member, so that what makes a
// header, what makes an archive and what one image may cost stand in one
// place, the same with and without sums. With sums asked for, the same read
// goes on to the image's end and feeds them in one loop.
#ifndef VELDRAM_IMAGE_READ_H
#define VELDRAM_IMAGE_READ_H

#include <cstddef>
#include <cstdint>

#include "archive/archive.h"
#include "header/cartridge_header.h"
#include "reading/file_input.h"
#include "reading/read_messages.h"
#include "sums/sums.h"

// The listed fields all lie in the first 0xC0 bytes: a read that reaches
// that far is a header, however short the image.
constexpr long kShownHeaderBytes = 0xC0;

// Bytes summed at a time after the header.
enum : size_t { kSumsPiece = 256 << 10 };

// No image is larger than 32 MiB; past this many bytes, decoded or read from
// the file, an image gives no sums, so that a gzip bomb costs little.
constexpr uint64_t kMostImageBytes = uint64_t{64} << 20;
static_assert(kMostImageBytes == uint64_t{64} << 20, "kTooLargeMessage names the bound");

// Where an image's bytes come from.
enum class SourceKind {
    file,    // an open file, read from its start: plain, or gzip-compressed
    member,  // the image member an archive walk stands at
    // The same member named as a gzip-compressed image: inflated as a file
    // is, under the file's rules, from bytes read from the member under the
    // walk's bounds.
    gzipMember,
};

struct ImageSource {
    SourceKind kind;
    int fd;             // file: stays open, the caller's to close
    ArchiveWalk* walk;  // member
};

ImageSource fileSource(int fd);
// The image member walk stands at: gzipMember when its name says so.
ImageSource memberSource(ArchiveWalk* walk);

// Told of every piece summed, with its size: the run's progress line. A null
// pieceRead is told nothing.
struct ReadProgress {
    void (*pieceRead)(void* context, size_t bytes);
    void* context;
};

// The state of one image read at a time and the buffer its pieces are summed
// from, about 320 KiB: made once for a run (one per thread that reads), so
// that an image costs no allocation. The fields belong to the functions
// below; every reader that was started is ended.
struct ImageReader {
    FileInput file;
    // What a gzip member's bytes are pulled from, and why the last pull
    // failed (null when it did not).
    ArchiveWalk* pulledWalk;
    const char* pullFailure;
    uint8_t pieces[kSumsPiece];
    ReadProgress progress;
    bool withPrefixes;       // each pass keeps its prefixes, for a DAT lookup
    SumsPrefixes prefixes;   // the last image's, until the next read
};

// With withPrefixes, every image summed also keeps the prefixes its pass
// can give (sums.h), for a miss in a DAT to be explained without a second
// read; without, the sums cost what they always did.
void startImageReader(ImageReader* reader, const ReadProgress* progress, bool withPrefixes = false);
void endImageReader(ImageReader* reader);

// What one image gave.
struct ImageRead {
    CartridgeHeader header;   // the first bytes; zero past what came
    long headerBytes;         // how many came, -1 when the read failed
    // A file whose own first bytes (not inflated ones) are an archive's
    // signature: its members are the images, and the caller walks them.
    ArchiveKind archive;
    const char* failure;      // null when a header came, or an archive
    const char* sumsFailure;  // with sums and a header: null when sums came
    ImageSums sums;
    // With sums and a reader that keeps them, the prefixes of the image's
    // pass, held by the reader until its next read; null otherwise.
    const SumsPrefixes* prefixes;
};

// Reads an image's header from source: a file's first 512 bytes as
// beginFileRead reads them (kHeaderPiece at a time, at most
// kHeaderInputBound of input), a member's in one read. At least
// kShownHeaderBytes make a header; fewer give kCantReadHeaderMessage, a
// member that cannot be read its own message. With sums, an image with a
// header is then read on to its end for them, damage there costing the sums
// only: kTooLargeMessage for a regular file larger than kMostImageBytes
// (asked before any of it is read) or once more than that is read or
// decoded, kCantReadImageMessage for damaged data, a member's own message
// when it cannot be read on. A file found to be an archive is not summed.
void readImage(ImageReader* reader, const ImageSource* source, bool sums, ImageRead* read);

// The archive that read found in the file source: its fd, and the bytes
// already taken from it, which a pipe cannot give again: the header's, then
// what the reader holds past them. Valid until the reader reads again.
ArchiveInput archiveInputOf(const ImageReader* reader, const ImageSource* source, const ImageRead* read);

// An archive's image member as the walk stands at it: its path in the
// archive, and its name as the archive stores it (storedMemberName); both
// valid only until the walk's next step.
struct ImageMember {
    const char* name;
    const char* stored;
    size_t storedLength;
};

// Takes the images a file gives, one at a time, in order: an archive's image
// members, and the file's own image or error with a null member. False ends
// the file's read.
struct ImageSink {
    bool (*image)(void* context, const ImageMember* member, const ImageRead* read);
    void* context;
};

// Reads the image file open on fd into *read, as readImage does. When the
// file is an archive, every image member is read in turn and handed to
// members, in archive order, within kArchiveLimits; *read then keeps the
// archive's kind, and its failure is that of the archive's own error row
// after the members (why it cannot be read on, or kNoImageMessage), null
// when there is none or when members ended the walk.
void readImageFile(ImageReader* reader, int fd, bool sums, const ImageSink* members, ImageRead* read);

#endif
