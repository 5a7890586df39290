// Images stored inside .zip and .7z archives, read through libarchive: which
// files are archives, and a walk over an archive's image members that reads
// the start of each one within fixed bounds. The same walk takes the members
// of other names where a caller chooses them (the DATs of an archive).
#ifndef VELDRAM_ARCHIVE_H
#define VELDRAM_ARCHIVE_H

#include <cstddef>
#include <cstdint>

#ifndef _WIN32
#include <locale.h>
#endif

#include "archive/member_names.h"
#include "archive/zip_directory.h"

struct archive;
struct archive_entry;
struct LibArchive;


// What the first bytes of a file say: a zip local-file header (zip64 ones
// too) or the 7z signature. A cartridge image begins with an ARM branch, so
// it is never taken for an archive.
ArchiveKind archiveKind(const uint8_t* bytes, size_t count);

// How much one archive may cost. Each bound ends the walk with an error row.
// The two byte bounds grow with the input the user gave, as a zip bomb's
// defence bounds the compression ratio: a fixed allowance, for the walk of
// a small archive, plus so many bytes per byte of the archive. What the
// archive's bytes are is the walk's to say (archiveBytes in archive.cpp).
struct ArchiveLimits {
    unsigned long members;           // member headers looked at, images or not
    // Member bytes decoded to reach and read the images: decodedFixed, plus
    // decodedPerByte for every byte of the archive.
    unsigned long long decodedFixed;
    // Bytes of a zip that libarchive reads or skips, whatever it decodes of
    // them: what reaches its members, their data, and any search past them.
    // In a file, readFixed plus readPerByte for every byte of it; on a
    // stream, where each byte is read once, readFixed plus every byte the
    // walk has handed out of the members it stops at.
    unsigned long long readFixed = 512ULL << 20;
    unsigned decodedPerByte = 0;
    unsigned readPerByte = 0;
};

// The bounds the tool uses: 10,000 members; 256 MiB decoded and 128 bytes
// more for each byte of the archive; 512 MiB of a zip read or skipped, and
// two bytes more for each byte of a zip file (or on a stream, one for each
// byte of the images read). Each zip member read also costs what libarchive
// decodes ahead of the bytes it gives: kZipReadAhead of a compressed member.
extern const ArchiveLimits kArchiveLimits;

// libarchive inflates a zip member into a buffer of 256 KiB, and fills it
// anew only once all of it was given out.
enum : unsigned long long { kZipReadAhead = 256 << 10 };

// The bytes of an archive as the walk takes them. A file that can seek is
// read where each reader needs it; one that cannot (a pipe) is read on from
// where it stands, once, the bytes the caller already took from it (head,
// then rest) coming first.
struct ArchiveInput {
    int fd;
    const uint8_t* head;
    size_t headLength;
    const uint8_t* rest;
    size_t restLength;
};

struct ArchiveWalk;

// A zip's bytes as libarchive reads them through the walk, every byte read
// or skipped counted against the bound: by the central directory, the file
// from a member's local header on, up to its end; on a pipe, the stream.
struct ZipMemberBytes {
    int fd;
    ArchiveWalk* from;           // a nested zip: read from that walk's member instead
    bool seekable;
    uint64_t position;
    uint64_t end;                // seekable only
    const uint8_t* taken[2];     // a pipe's first bytes, already read
    size_t takenLength[2];
    uint8_t* piece;              // the last piece read, kZipMemberPiece bytes
    unsigned long long counted;  // read or skipped, by every reader of the walk
    unsigned long long bound;    // counted may reach it; on a stream it grows
    // Why a read was refused: kReadLimitMessage at the bound; for a nested
    // zip, the outer walk's bound passed as it read the member. Null when none was.
    const char* refusal;
};

enum : size_t { kZipMemberPiece = 16384 };

// One walk over one archive. The fields belong to the functions below.
struct ArchiveWalk {
    const LibArchive* lib;          // the library's calls
#ifdef _WIN32
    char* utf8Name;                 // the current member's name as UTF-8
#else
    locale_t utf8Locale;            // member names are read under it
#endif
    struct archive* reader;
    struct archive_entry* entry;
    ArchiveKind kind;
    ArchiveLimits limits;
    MemberNameTest stopsAt;         // the names of the members the walk stops at
    // A file's size, what its bounds grow with; on a stream, unknown: the
    // bytes read of it so far count instead.
    bool sizeKnown;
    uint64_t fileSize;
    unsigned long membersSeen;
    unsigned long imagesSeen;
    // In a 7z archive, how many image members its header lists: the walk
    // ends after the last one, so that nothing after it is decoded.
    unsigned long imagesListed;
    // And per member, what libarchive decodes on its own as it reads the
    // member's header (a symbolic link's target): counted, and held to the
    // decoded-bytes bound, before the header is read. Null for a zip.
    uint64_t* ownDecoded;
    unsigned long ownDecodedCount;
    const char* refusal;            // why a 7z archive is not walked
    // Member bytes decoded so far. A nested walk's are added to the outer
    // walk's when it ends; while it runs, both count towards the outer
    // walk's bound.
    unsigned long long decoded;
    bool memberSizeKnown;           // the current member's header gives its size
    bool leftEncrypted;             // the member last passed was encrypted
    bool stopped;                   // a read passed the bound: its row said so
    const char* memberName;         // the image member's name as nextImageMember gave it
    bool memberGzip;                // its name ends in ".gz": its bytes are an image's gzip form
    // A zip whose central directory can be read is walked by it, and each
    // image member is read by a reader of its own, opened at its local
    // header: damage in one member costs that member only.
    bool byDirectory;
    uint8_t* directoryBuffers;      // the directory's window and name, the member's piece; a pipe's piece
    ZipDirectoryReader directory;
    ZipEntry zipEntry;              // the image member the walk stands at
    ZipMemberBytes memberBytes;
    bool memberDamaged;             // its local header cannot be read
    bool memberCharged;             // its read-ahead was counted as decoded
    uint16_t memberMethod;          // its local header's compression method
    // A .zip member is walked as an archive of its own, one level deep, read
    // as a stream from this walk's member: its image members are this walk's
    // next ones, named "inner.zip/x.gba" in nestedName.
    unsigned depth;                 // 0 for a file's own archive
    ArchiveWalk* nested;
    char* nestedName;
    size_t nestedNameSize;
    // The member the walk stands at gives a row of its own with this message
    // instead of an image: a nested archive that cannot be read, or its end.
    const char* memberFailure;
};

enum class MemberStep {
    image,   // the walk stands at an image member: read it with readMember
    end,     // no image member follows
    failed,  // the archive cannot be read on; the message says why
};

// Opens the archive on input->fd, an open file that was read from: from its
// start when it can seek, else (a pipe) as a stream, a zip only. False, with
// *message set, when it cannot be opened, when it is a 7z on a pipe
// (kNeedsSeekingMessage), or when libarchive cannot be loaded ("Couldn't
// load libarchive"); a 7z archive's list of members is read first, and false
// too when it passes the bounds (kMemberLimitMessage, kDecodedLimitMessage),
// is encrypted (kEncryptedArchiveMessage) or when liblzma, which decodes it,
// cannot be loaded ("Couldn't load liblzma"). Every walk that was begun is
// ended with endArchiveWalk, opened or not; fd stays open, the caller's to
// close. The walk stops at the regular members whose names stopsAt takes:
// isWalkedMemberName for the listing; below, "image member" means one of
// them.
bool beginArchiveWalk(ArchiveWalk* walk, const ArchiveInput* input, ArchiveKind kind, const ArchiveLimits* limits,
                      MemberNameTest stopsAt, const char** message);

// Moves to the next image member (a regular file whose name stopsAt takes;
// one that ends in .gba, .agb, .mb or .bin and .gz, in any case: memberGzip),
// in archive order: the central directory's order in a zip that has one. A
// member whose name ends in .zip gives, in its place, the image members of
// that zip, read as a stream, named "inner.zip/x.gba", and a row of its own
// when it ends in a fault or holds no image; a .7z member
// (kNeedsSeekingMessage), and a .zip or .7z one inside it
// (kNestedTooDeepMessage), give only that row. On image, *name is the member's
// path in the archive, valid until the next step: in a zip walked by its
// directory as decideZipName gives it, the same on every platform; else as
// libarchive gives it (on Windows, its UTF-16 form in UTF-8). On failed,
// *message is a short text for an error row: an archive with no image
// member fails too, once, with kNoImageMessage.
MemberStep nextImageMember(ArchiveWalk* walk, const char** name, const char** message);

// The current image member's name as the archive stores it, *length bytes
// (zero bytes too), valid until the next step: in a zip walked by its
// directory, the entry's bytes; else the name nextImageMember gave.
const char* storedMemberName(const ArchiveWalk* walk, size_t* length);

// Reads up to size bytes of the current image member from where the last read
// ended. Returns the bytes read (fewer only at the member's end), or -1 with
// *message set when the member is encrypted or damaged, or when the read
// would pass the decoded-bytes bound (which also ends the walk).
long readMember(ArchiveWalk* walk, void* buffer, size_t size, const char** message);

void endArchiveWalk(ArchiveWalk* walk);

// The texts of the error rows an archive can give, besides "Couldn't read
// header" for one the library cannot open or a member too short for a header.
extern const char kNoImageMessage[];        // no image member
extern const char kEncryptedMessage[];      // an encrypted member, or one that blocks the way
extern const char kDamagedMemberMessage[];  // the start of a member does not decode
extern const char kDamagedArchiveMessage[]; // the members after one cannot be reached
extern const char kMemberLimitMessage[];    // more members than the bound
extern const char kDecodedLimitMessage[];   // more to decode than the bound
extern const char kReadLimitMessage[];      // more of a zip to read or skip than the bound
extern const char kNeedsSeekingMessage[];   // a 7z that cannot be read but by seeking
extern const char kNestedTooDeepMessage[];  // an archive inside an archive inside an archive
extern const char kEncryptedArchiveMessage[];  // a 7z archive's list of members is encrypted

#endif
