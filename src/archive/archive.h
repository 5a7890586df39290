// Images stored inside .zip and .7z archives, read through libarchive: which
// files are archives, and a walk over an archive's image members that reads
// the start of each one within fixed bounds.
#ifndef VELDRAM_ARCHIVE_H
#define VELDRAM_ARCHIVE_H

#include <cstddef>
#include <cstdint>

#ifndef _WIN32
#include <locale.h>
#endif

#include "archive/zip_directory.h"

struct archive;
struct archive_entry;
struct LibArchive;

enum class ArchiveKind { none, zip, sevenZip };

// What the first bytes of a file say: a zip local-file header (zip64 ones
// too) or the 7z signature. A cartridge image begins with an ARM branch, so
// it is never taken for an archive.
ArchiveKind archiveKind(const uint8_t* bytes, size_t count);

// How much one archive may cost. Both bounds end the walk with an error row.
struct ArchiveLimits {
    unsigned long members;       // member headers looked at, images or not
    unsigned long long decoded;  // member bytes decoded to reach and read the images
};

// The bounds the tool uses: 10,000 members and 256 MiB. Each image member
// read also costs what libarchive decodes at once to deliver its first bytes:
// up to 256 KiB of a deflated zip member.
extern const ArchiveLimits kArchiveLimits;

// A zip member's bytes as libarchive reads them: the file from the member's
// local header on, up to its end.
struct ZipMemberBytes {
    int fd;
    uint64_t position;
    uint64_t end;
    uint8_t* piece;  // the last piece read, kZipMemberPiece bytes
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
    unsigned long long decoded;     // member bytes decoded so far
    bool memberSizeKnown;           // the current member's header gives its size
    bool leftEncrypted;             // the member last passed was encrypted
    bool stopped;                   // a read passed the bound: its row said so
    const char* memberName;         // the image member's name as nextImageMember gave it
    // A zip whose central directory can be read is walked by it, and each
    // image member is read by a reader of its own, opened at its local
    // header: damage in one member costs that member only.
    bool byDirectory;
    uint8_t* directoryBuffers;      // the directory's window and name, the member's piece
    ZipDirectoryReader directory;
    ZipEntry zipEntry;              // the image member the walk stands at
    ZipMemberBytes memberBytes;
    bool memberDamaged;             // its local header cannot be read
};

enum class MemberStep {
    image,   // the walk stands at an image member: read it with readMember
    end,     // no image member follows
    failed,  // the archive cannot be read on; the message says why
};

// Opens the archive on fd, an open file that was read from, from its start
// (so a pipe, which cannot go back, cannot be an archive). False, with
// *message set, when it cannot be opened, or when libarchive cannot be
// loaded ("Couldn't load libarchive"); a 7z archive's list of members is
// read first, and false too when it passes the bounds (kMemberLimitMessage,
// kDecodedLimitMessage), is encrypted (kEncryptedArchiveMessage) or when
// liblzma, which decodes it, cannot be loaded ("Couldn't load liblzma").
// Every walk that was begun is ended with endArchiveWalk, opened or not; fd
// stays open, the caller's to close.
bool beginArchiveWalk(ArchiveWalk* walk, int fd, ArchiveKind kind, const ArchiveLimits* limits,
                      const char** message);

// Moves to the next image member (a regular file whose name ends in .gba,
// .agb, .mb or .bin, in any case), in archive order: the central
// directory's order in a zip that has one. On image, *name is the member's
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
extern const char kEncryptedArchiveMessage[];  // a 7z archive's list of members is encrypted

#endif
