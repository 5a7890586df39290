#include "archive/archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "archive/file_bytes.h"
#include "archive/seven_zip_header.h"
#include "reading/read_messages.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <locale.h>
#include <unistd.h>

#include "loading/library_loader.h"
#endif

const ArchiveLimits kArchiveLimits = {10000, 256ULL << 20, 512ULL << 20, 128, 2};

const char kNoImageMessage[] = "No image in archive";
const char kEncryptedMessage[] = "Encrypted member";
const char kDamagedMemberMessage[] = "Damaged member";
const char kDamagedArchiveMessage[] = "Damaged archive";
const char kMemberLimitMessage[] = "Stopped: too many members";
const char kDecodedLimitMessage[] = "Stopped: too much to decode";
const char kReadLimitMessage[] = "Stopped: too much to read";
const char kNeedsSeekingMessage[] = "Archive needs a seekable file";
const char kNestedTooDeepMessage[] = "Archive nested too deep";
const char kEncryptedArchiveMessage[] = "Encrypted archive";

namespace {

// An archive that cannot be opened gives no header, as any file that gives none.
const char* const kCannotOpenMessage = kCantReadHeaderMessage;
const char kNoLibraryMessage[] = "Couldn't load libarchive";
const char kNoLzmaMessage[] = "Couldn't load liblzma";

}  // namespace

// The libarchive calls the walk makes. On Linux the library is loaded when
// the first archive is met, so that a run over plain and gzip images never
// maps it: with the fifteen libraries it needs in turn, loading it costs more
// than listing a thousand plain images. Windows links it statically.
struct LibArchive {
    decltype(&archive_read_new) readNew;
    decltype(&archive_read_support_format_zip_streamable) supportZip;
    decltype(&archive_read_support_format_7zip) supportSevenZip;
    decltype(&archive_read_open_fd) openFd;
    decltype(&archive_read_open2) openCallbacks;
    decltype(&archive_read_next_header) nextHeader;
    decltype(&archive_read_data) readData;
    decltype(&archive_read_free) readFree;
    decltype(&archive_entry_pathname) pathname;
    decltype(&archive_entry_pathname_w) pathnameWide;
    decltype(&archive_entry_filetype) filetype;
    decltype(&archive_entry_size_is_set) sizeIsSet;
    decltype(&archive_entry_is_encrypted) isEncrypted;
    decltype(&archive_entry_is_data_encrypted) isDataEncrypted;
};

namespace {

#ifdef _WIN32
const LibArchive kLinkedCalls = {
    archive_read_new,           archive_read_support_format_zip_streamable,
    archive_read_support_format_7zip, archive_read_open_fd,
    archive_read_open2,         archive_read_next_header,   archive_read_data,
    archive_read_free,          archive_entry_pathname,
    archive_entry_pathname_w,   archive_entry_filetype,
    archive_entry_size_is_set,  archive_entry_is_encrypted,
    archive_entry_is_data_encrypted,
};

const LibArchive* libArchive()
{
    return &kLinkedCalls;
}
#else
const LibrarySymbol kLibArchiveSymbols[] = {
    {"archive_read_new", offsetof(LibArchive, readNew)},
    {"archive_read_support_format_zip_streamable", offsetof(LibArchive, supportZip)},
    {"archive_read_support_format_7zip", offsetof(LibArchive, supportSevenZip)},
    {"archive_read_open_fd", offsetof(LibArchive, openFd)},
    {"archive_read_open2", offsetof(LibArchive, openCallbacks)},
    {"archive_read_next_header", offsetof(LibArchive, nextHeader)},
    {"archive_read_data", offsetof(LibArchive, readData)},
    {"archive_read_free", offsetof(LibArchive, readFree)},
    {"archive_entry_pathname", offsetof(LibArchive, pathname)},
    {"archive_entry_pathname_w", offsetof(LibArchive, pathnameWide)},
    {"archive_entry_filetype", offsetof(LibArchive, filetype)},
    {"archive_entry_size_is_set", offsetof(LibArchive, sizeIsSet)},
    {"archive_entry_is_encrypted", offsetof(LibArchive, isEncrypted)},
    {"archive_entry_is_data_encrypted", offsetof(LibArchive, isDataEncrypted)},
};

// The major version of the library built against names the file to load.
static_assert(ARCHIVE_VERSION_NUMBER / 1000000 == 3, "libarchive 3 is libarchive.so.13");
const LibraryFile kLibArchiveFile = {"libarchive.so.13", kLibArchiveSymbols, std::size(kLibArchiveSymbols)};

LoadedLibrary<LibArchive> loadedLibArchive;

// Null when the library cannot be loaded; it is tried once a run.
const LibArchive* libArchive()
{
    return loadOnce(&loadedLibArchive, &kLibArchiveFile);
}
#endif

// libarchive hands names over in the character set of the current locale,
// and drops any it cannot convert to it: in the C locale that is every name
// stored as UTF-8 or UTF-16. Under a UTF-8 locale a UTF-8 name comes through
// as stored and any other as its bytes. The walk holds the locale, made when
// it begins; the thread uses it while the walk reads member headers.
struct NameLocale {
#ifndef _WIN32
    locale_t previous;
#endif
};

void useUtf8Names(const ArchiveWalk* walk, NameLocale* names)
{
#ifndef _WIN32
    names->previous = walk->utf8Locale != nullptr ? uselocale(walk->utf8Locale) : nullptr;
#else
    (void)walk;
    (void)names;
#endif
}

void restoreLocale(const ArchiveWalk* walk, const NameLocale* names)
{
#ifndef _WIN32
    if (walk->utf8Locale != nullptr)
        uselocale(names->previous);
#else
    (void)walk;
    (void)names;
#endif
}

#ifdef _WIN32
// 65536 UTF-16 units of three bytes each at most, and the closing zero. A zip
// member's name field holds at most 65535 bytes, so every zip name fits; a
// longer 7z name comes in the ANSI code page.
const size_t kUtf8NameSize = 3 * 65536 + 1;
#endif

// What the walk holds for the names of its members: the UTF-8 locale, or on
// Windows the room for a name's UTF-8 form, too large for the stack the walk
// may stand on. Without either, names come as libarchive gives them
// unaided.
void holdNameResources(ArchiveWalk* walk)
{
#ifdef _WIN32
    walk->utf8Name = static_cast<char*>(malloc(kUtf8NameSize));
#else
    walk->utf8Locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
#endif
}

void releaseNameResources(ArchiveWalk* walk)
{
#ifdef _WIN32
    free(walk->utf8Name);
    walk->utf8Name = nullptr;
#else
    if (walk->utf8Locale != nullptr)
        freelocale(walk->utf8Locale);
    walk->utf8Locale = nullptr;
#endif
}

#ifdef _WIN32
// On Windows libarchive keeps a name read as UTF-16 (7z) or UTF-8 (zip) in
// UTF-16, and gives it as char only in the ANSI code page, where most
// scripts do not fit: the UTF-8 form is made in the walk's buffer, an
// unpaired surrogate becoming U+FFFD as in the arguments. A name that does
// not fit there comes in the ANSI code page.
const char* memberName(const ArchiveWalk* walk, struct archive_entry* entry)
{
    const wchar_t* wide = walk->lib->pathnameWide(entry);
    if (walk->utf8Name != nullptr && wide != nullptr &&
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, walk->utf8Name, static_cast<int>(kUtf8NameSize), nullptr,
                            nullptr) > 0)
        return walk->utf8Name;
    return walk->lib->pathname(entry);
}
#else
const char* memberName(const ArchiveWalk* walk, struct archive_entry* entry)
{
    return walk->lib->pathname(entry);
}
#endif

bool isImageMember(const ArchiveWalk* walk, struct archive_entry* entry, const char* name)
{
    return name != nullptr && walk->lib->filetype(entry) == AE_IFREG && walk->stopsAt(name, strlen(name));
}

bool rewindFile(int fd)
{
#ifdef _WIN32
    return _lseeki64(fd, 0, SEEK_SET) == 0;
#else
    return lseek(fd, 0, SEEK_SET) == 0;
#endif
}

// Only the two formats, and no filters: a .tar.gz or a bare .gz is not an
// archive here. The zip reader is the streaming one: it walks the local
// headers in the order they stand and skips a member by its compressed size,
// and it never loads a central directory of any size. libarchive leaves fd
// open.
struct archive* openReader(const LibArchive* lib, int fd, ArchiveKind kind)
{
    if (!rewindFile(fd))
        return nullptr;
    struct archive* reader = lib->readNew();
    if (reader == nullptr)
        return nullptr;
    if (kind == ArchiveKind::zip)
        lib->supportZip(reader);
    else
        lib->supportSevenZip(reader);
    if (lib->openFd(reader, fd, 16384) != ARCHIVE_OK) {
        lib->readFree(reader);
        return nullptr;
    }
    return reader;
}

bool readsOn(int result)
{
    return result == ARCHIVE_OK || result == ARCHIVE_WARN;
}

// A 7z archive keeps its member list in one header that libarchive reads
// whole when the walk reaches its first member, asking for as much memory
// as the list declares: the list is read here first, within the walk's
// member bound, and the archive goes on to libarchive only when it fits
// (seven_zip_header.h). The list also counts the image members, without
// decoding anything, so that the walk can stop right after the last one,
// and tells what libarchive decodes on its own on reaching each member.
// False, with the walk's refusal set, when the archive is not to be walked.
bool listSevenZip(ArchiveWalk* walk, int fd)
{
    SevenZipListing listing;
    switch (readSevenZipHeader(fd, walk->limits.members, walk->stopsAt, &listing)) {
    case SevenZipVerdict::fits:
        walk->imagesListed = listing.images;
        walk->ownDecoded = listing.ownDecoded;
        walk->ownDecodedCount = listing.members;
        return true;
    case SevenZipVerdict::encrypted: walk->refusal = kEncryptedArchiveMessage; break;
    case SevenZipVerdict::tooManyMembers: walk->refusal = kMemberLimitMessage; break;
    case SevenZipVerdict::tooLarge: walk->refusal = kDecodedLimitMessage; break;
    case SevenZipVerdict::noLzma: walk->refusal = kNoLzmaMessage; break;
    case SevenZipVerdict::unreadable: walk->refusal = kCannotOpenMessage; break;
    }
    return false;
}

bool refuseArchive(const ArchiveWalk* walk, const char** message)
{
    *message = walk->refusal;
    return false;
}

// What libarchive decodes on its own as it reads the header of the member
// at index: a 7z symbolic link's target.
unsigned long long ownDecodedAt(const ArchiveWalk* walk, unsigned long index)
{
    return index < walk->ownDecodedCount ? walk->ownDecoded[index] : 0;
}

// fixed plus perByte for each of bytes, or the most a count holds when that
// is more.
unsigned long long allowance(unsigned long long fixed, unsigned perByte, uint64_t bytes)
{
    const unsigned long long most = ~0ULL;
    if (perByte != 0 && bytes > (most - fixed) / perByte)
        return most;
    return fixed + perByte * bytes;
}

// The bytes of the archive the user gave: a file's size, or on a stream the
// bytes read of it so far, so that the room to decode grows as real input
// arrives.
uint64_t archiveBytes(const ArchiveWalk* walk)
{
    return walk->sizeKnown ? walk->fileSize : walk->memberBytes.counted;
}

// A nested zip's bytes are decoded ones of the outer archive, not input: it
// is held to the outer walk's bound, which its decoded bytes count towards
// with the outer's own, rather than given a ratio of its own over a ratio.
const ArchiveWalk* boundingWalk(const ArchiveWalk* walk)
{
    return walk->memberBytes.from != nullptr ? walk->memberBytes.from : walk;
}

unsigned long long decodedCounted(const ArchiveWalk* bounding)
{
    return bounding->decoded + (bounding->nested != nullptr ? bounding->nested->decoded : 0);
}

unsigned long long decodedBound(const ArchiveWalk* bounding)
{
    return allowance(bounding->limits.decodedFixed, bounding->limits.decodedPerByte, archiveBytes(bounding));
}

bool passesDecodedLimit(const ArchiveWalk* walk, unsigned long long more)
{
    const ArchiveWalk* bounding = boundingWalk(walk);
    const unsigned long long counted = decodedCounted(bounding);
    const unsigned long long bound = decodedBound(bounding);
    return counted > bound || more > bound - counted;
}

// What libarchive decodes on its own at the next member's header it holds
// in memory whole: besides counting towards the decoded-bytes bound, it is
// held to the fixed allowance however large the archive, so that memory
// stays bounded.
bool passesOwnDecodedLimit(const ArchiveWalk* walk)
{
    const unsigned long long own = ownDecodedAt(walk, walk->membersSeen);
    return own > walk->limits.decodedFixed || passesDecodedLimit(walk, own);
}

// At most want bytes, and no more than one byte past the decoded-bytes
// bound: only bytes really decoded count, and a member that ends within the
// bound is read whole. Asked anew before each read, as on a stream the
// bound grows with the bytes libarchive reads.
size_t askWithinDecodedBound(const ArchiveWalk* walk, size_t want)
{
    const ArchiveWalk* bounding = boundingWalk(walk);
    const unsigned long long room = decodedBound(bounding) - decodedCounted(bounding);
    return room < want ? static_cast<size_t>(room) + 1 : want;
}

// What libarchive may decode of the current zip member beyond the bytes it
// gives, counted once a member, before it is read: its method and sizes are
// the local header's, which a zip without a central directory does not let
// the walk see. A stored member is given from the input as it stands.
void chargeReadAhead(ArchiveWalk* walk)
{
    if (walk->kind != ArchiveKind::zip || walk->memberCharged)
        return;
    walk->memberCharged = true;
    if (!walk->byDirectory || walk->memberMethod != 0)
        walk->decoded += kZipReadAhead;
}

// Reads the rest of the current member, counting every byte, until its end
// or one byte past the decoded-bytes bound.
void drainMember(ArchiveWalk* walk)
{
    char scratch[16384];
    while (!passesDecodedLimit(walk, 0)) {
        la_ssize_t got = walk->lib->readData(walk->reader, scratch, askWithinDecodedBound(walk, sizeof scratch));
        if (got <= 0)
            return;
        walk->decoded += static_cast<unsigned long long>(got);
    }
}

// A zip member of known size is skipped undecoded. Any other member is read
// to its end here, so that every byte decoded is counted and the bound can
// stop the walk: a zip member whose size only its end tells, and a 7z member,
// whose solid block must be decoded through it to reach the members after
// it. (Leaving that to libarchive would not do: it decodes a skipped 7z
// member in one go, and one read before any other fails on a skip of 32 MiB
// or more.)
bool leaveMember(ArchiveWalk* walk, const char** message)
{
    if (walk->entry == nullptr)
        return true;
    // An encrypted member cannot be read here. libarchive skips it when its
    // header gives the compressed size; when only its end does, the walk
    // cannot go past it, and says why.
    walk->leftEncrypted = walk->lib->isEncrypted(walk->entry) != 0;
    if ((walk->kind == ArchiveKind::sevenZip || !walk->memberSizeKnown) && !walk->leftEncrypted) {
        chargeReadAhead(walk);
        drainMember(walk);
    }
    walk->entry = nullptr;
    if (passesDecodedLimit(walk, 0)) {
        *message = kDecodedLimitMessage;
        return false;
    }
    return true;
}

void enterMember(ArchiveWalk* walk, struct archive_entry* entry)
{
    walk->entry = entry;
    walk->memberCharged = false;
    walk->decoded += ownDecodedAt(walk, walk->membersSeen);
    walk->membersSeen++;
    walk->memberSizeKnown = walk->lib->sizeIsSet(entry) != 0;
}

MemberStep walkEnds(const ArchiveWalk* walk, const char** message)
{
    if (walk->imagesSeen > 0)
        return MemberStep::end;
    *message = kNoImageMessage;
    return MemberStep::failed;
}

MemberStep failWith(const char* text, const char** message)
{
    *message = text;
    return MemberStep::failed;
}

MemberStep findImageMember(ArchiveWalk* walk, const char** name, const char** message)
{
    for (;;) {
        if (!leaveMember(walk, message))
            return MemberStep::failed;
        if (passesOwnDecodedLimit(walk))
            return failWith(kDecodedLimitMessage, message);
        struct archive_entry* entry;
        int result = walk->lib->nextHeader(walk->reader, &entry);
        if (result == ARCHIVE_EOF)
            return walkEnds(walk, message);
        if (walk->membersSeen == walk->limits.members)
            return failWith(kMemberLimitMessage, message);
        if (!readsOn(result))
            return failWith(walk->memberBytes.refusal != nullptr ? walk->memberBytes.refusal
                            : walk->membersSeen == 0 ? kCannotOpenMessage
                            : walk->leftEncrypted ? kEncryptedMessage
                                                   : kDamagedArchiveMessage,
                            message);
        enterMember(walk, entry);
        const char* found = memberName(walk, entry);
        if (isImageMember(walk, entry, found)) {
            walk->imagesSeen++;
            *name = found;
            return MemberStep::image;
        }
    }
}

long readOwnMember(ArchiveWalk* walk, void* buffer, size_t size, const char** message);

// Up to ask bytes of a pipe: what was taken from it before the walk first,
// in place, then a piece read on; of a nested zip, its member's bytes, where
// a bound of the outer walk may refuse them.
long readStream(ZipMemberBytes* bytes, size_t ask, const void** piece)
{
    if (bytes->from != nullptr) {
        const char* message;
        *piece = bytes->piece;
        const long got = readOwnMember(bytes->from, bytes->piece, ask, &message);
        if (got < 0 && bytes->from->stopped)
            bytes->refusal = message;
        return got;
    }
    for (int i = 0; i < 2; i++) {
        if (bytes->takenLength[i] == 0)
            continue;
        const size_t given = bytes->takenLength[i] < ask ? bytes->takenLength[i] : ask;
        *piece = bytes->taken[i];
        bytes->taken[i] += given;
        bytes->takenLength[i] -= given;
        return static_cast<long>(given);
    }
    *piece = bytes->piece;
    return readFileOn(bytes->fd, bytes->piece, ask);
}

// The zip as libarchive reads it, a piece at a time: a file from where the
// reader stands (it reads past a member's data, for the data descriptor and
// the signature after it, so the file's end bounds it), or a pipe. Once the
// bound is reached the read fails, and the walk says why.
la_ssize_t readMemberBytes(struct archive*, void* data, const void** piece)
{
    ZipMemberBytes* bytes = static_cast<ZipMemberBytes*>(data);
    uint64_t ask = kZipMemberPiece;
    if (bytes->seekable && bytes->end - bytes->position < ask)
        ask = bytes->end - bytes->position;
    if (ask == 0)
        return 0;
    if (bytes->counted >= bytes->bound) {
        bytes->refusal = kReadLimitMessage;
        return ARCHIVE_FATAL;
    }
    if (bytes->bound - bytes->counted < ask)
        ask = bytes->bound - bytes->counted;
    *piece = bytes->piece;
    const long got = bytes->seekable ? readFileAt(bytes->fd, bytes->position, bytes->piece, static_cast<size_t>(ask))
                                     : readStream(bytes, static_cast<size_t>(ask), piece);
    if (got < 0)
        return ARCHIVE_FATAL;
    bytes->position += static_cast<uint64_t>(got);
    bytes->counted += static_cast<uint64_t>(got);
    return got;
}

// A skip counts as a read: up to the bound, past which libarchive reads, and
// is refused. A pipe skips nothing: libarchive reads through what it passes.
la_int64_t skipMemberBytes(struct archive*, void* data, la_int64_t request)
{
    ZipMemberBytes* bytes = static_cast<ZipMemberBytes*>(data);
    uint64_t skip = request < 0 ? 0 : static_cast<uint64_t>(request);
    if (!bytes->seekable)
        return 0;
    if (bytes->end - bytes->position < skip)
        skip = bytes->end - bytes->position;
    if (bytes->bound - bytes->counted < skip)
        skip = bytes->bound - bytes->counted;
    bytes->position += skip;
    bytes->counted += skip;
    return static_cast<la_int64_t>(skip);
}

bool openZipReader(const LibArchive* lib, ZipMemberBytes* bytes, struct archive** reader)
{
    *reader = lib->readNew();
    if (*reader == nullptr)
        return false;
    lib->supportZip(*reader);
    if (lib->openCallbacks(*reader, bytes, nullptr, readMemberBytes, skipMemberBytes, nullptr) == ARCHIVE_OK)
        return true;
    lib->readFree(*reader);
    *reader = nullptr;
    return false;
}

void closeMemberReader(ArchiveWalk* walk)
{
    if (walk->reader != nullptr)
        walk->lib->readFree(walk->reader);
    walk->reader = nullptr;
    walk->entry = nullptr;
}

// A reader of its own for the image member the walk stands at, opened at its
// local header, which must stand where the directory says, before the
// directory (libarchive would otherwise look further on, and read the next
// member in its place). An encrypted member is not opened.
void openMemberReader(ArchiveWalk* walk)
{
    const ZipEntry* entry = &walk->zipEntry;
    walk->memberDamaged = false;
    walk->memberCharged = false;
    if (entry->encrypted)
        return;
    walk->memberDamaged = true;
    if (!zipLocalHeaderAt(walk->memberBytes.fd, entry->localHeaderOffset, walk->directory.place.offset,
                          &walk->memberMethod))
        return;
    walk->memberBytes.position = entry->localHeaderOffset;
    walk->memberBytes.end = walk->directory.fileSize;
    const LibArchive* lib = walk->lib;
    struct archive* reader;
    if (!openZipReader(lib, &walk->memberBytes, &reader))
        return;
    struct archive_entry* found;
    if (!readsOn(lib->nextHeader(reader, &found))) {
        lib->readFree(reader);
        return;
    }
    walk->reader = reader;
    walk->entry = found;
    walk->memberDamaged = false;
}

// The walk by the central directory: every entry counts towards the member
// bound; an entry that cannot be read ends the walk, one whose member cannot
// be read costs that member's row only.
MemberStep findImageEntry(ArchiveWalk* walk, const char** name, const char** message)
{
    closeMemberReader(walk);
    for (;;) {
        const ZipEntryStep step = nextZipEntry(&walk->directory, &walk->zipEntry);
        if (step == ZipEntryStep::end)
            return walkEnds(walk, message);
        if (walk->membersSeen == walk->limits.members)
            return failWith(kMemberLimitMessage, message);
        if (step == ZipEntryStep::damaged)
            return failWith(kDamagedArchiveMessage, message);
        walk->membersSeen++;
        if (walk->zipEntry.regularFile && walk->stopsAt(walk->zipEntry.name, strlen(walk->zipEntry.name))) {
            walk->imagesSeen++;
            openMemberReader(walk);
            *name = walk->zipEntry.name;
            return MemberStep::image;
        }
    }
}

enum : size_t { kDirectoryBuffersSize = kZipWindowSize + kZipNameSize + kZipMemberPiece };

void releaseDirectoryBuffers(ArchiveWalk* walk)
{
    free(walk->directoryBuffers);
    walk->directoryBuffers = nullptr;
}

// A zip is walked by its central directory when it has one that lists
// members; its buffers, too large for the stack the walk may stand on, are
// held for the walk.
bool beginDirectoryWalk(ArchiveWalk* walk, int fd)
{
    walk->directoryBuffers = static_cast<uint8_t*>(malloc(kDirectoryBuffersSize));
    uint8_t* buffers = walk->directoryBuffers;
    if (buffers == nullptr)
        return false;
    walk->memberBytes.piece = buffers + kZipWindowSize + kZipNameSize;
    walk->byDirectory =
        openZipDirectory(&walk->directory, fd, buffers, reinterpret_cast<char*>(buffers + kZipWindowSize));
    if (!walk->byDirectory)
        releaseDirectoryBuffers(walk);
    return walk->byDirectory;
}

// A zip without a readable central directory, or on a pipe, is read as one
// stream by its local headers, through the same bounded reads. The bytes the
// caller's reader holds past the header are kept here: reading a member may
// take that reader before libarchive asks for them.
bool beginStreamWalk(ArchiveWalk* walk)
{
    ZipMemberBytes* bytes = &walk->memberBytes;
    walk->directoryBuffers = static_cast<uint8_t*>(malloc(kZipMemberPiece + bytes->takenLength[1]));
    if (walk->directoryBuffers == nullptr)
        return false;
    bytes->piece = walk->directoryBuffers;
    if (bytes->takenLength[1] > 0)
        memcpy(walk->directoryBuffers + kZipMemberPiece, bytes->taken[1], bytes->takenLength[1]);
    bytes->taken[1] = walk->directoryBuffers + kZipMemberPiece;
    bytes->position = 0;
    return openZipReader(walk->lib, bytes, &walk->reader);
}

// Windows' lseek on a pipe need not fail: only a file on disk can seek.
bool canSeek(int fd)
{
#ifdef _WIN32
    const intptr_t handle = fd >= 0 ? _get_osfhandle(fd) : -1;
    // The C runtime gives the system's handle as an integer.
    if (handle == -1 || GetFileType(reinterpret_cast<HANDLE>(handle)) != FILE_TYPE_DISK)  // NOLINT(performance-no-int-to-ptr)
        return false;
#endif
    return rewindFile(fd);
}

}  // namespace

ArchiveKind archiveKind(const uint8_t* bytes, size_t count)
{
    static const uint8_t kZip[] = {'P', 'K', 3, 4};
    static const uint8_t kSevenZip[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
    if (count >= sizeof kZip && memcmp(bytes, kZip, sizeof kZip) == 0)
        return ArchiveKind::zip;
    if (count >= sizeof kSevenZip && memcmp(bytes, kSevenZip, sizeof kSevenZip) == 0)
        return ArchiveKind::sevenZip;
    return ArchiveKind::none;
}

bool beginArchiveWalk(ArchiveWalk* walk, const ArchiveInput* input, ArchiveKind kind, const ArchiveLimits* limits,
                      MemberNameTest stopsAt, const char** message)
{
    *walk = ArchiveWalk{};
    walk->kind = kind;
    walk->stopsAt = stopsAt;
    walk->limits = *limits;
    walk->lib = libArchive();
    *message = walk->lib == nullptr ? kNoLibraryMessage : kCannotOpenMessage;
    if (walk->lib == nullptr)
        return false;
    holdNameResources(walk);
    const int fd = input->fd;
    const bool seekable = canSeek(fd);
    walk->sizeKnown = seekable && regularFileSize(fd, &walk->fileSize);
    // Overlapping entries of a central directory can make libarchive read
    // the same bytes of a file again and again: twice the file (readPerByte)
    // is room to read it whole, and more. A 7z archive's own bytes are not
    // counted; its bound is what a zip member inside it may read.
    const unsigned long long readBound =
        allowance(limits->readFixed, limits->readPerByte, walk->sizeKnown ? walk->fileSize : 0);
    walk->memberBytes = ZipMemberBytes{fd,      nullptr, seekable, 0, UINT64_MAX, {input->head, input->rest},
                                       {input->headLength, input->restLength}, nullptr, 0, readBound, nullptr};
    if (kind == ArchiveKind::zip)
        return (seekable && beginDirectoryWalk(walk, fd)) || beginStreamWalk(walk);
    if (!seekable && fd >= 0) {
        *message = kNeedsSeekingMessage;
        return false;
    }
    if (!listSevenZip(walk, fd))
        return refuseArchive(walk, message);
    walk->reader = openReader(walk->lib, fd, kind);
    return walk->reader != nullptr;
}

namespace {

// On a stream each byte is read once, and what the walk hands out of the
// members it stops at (an image's bytes, a nested zip's) earns as much room
// again to read: only what lies between them, members passed and any junk
// searched through, is held to the fixed allowance. Bytes drained to pass a
// member earn nothing, so that an endless stream still ends.
void creditReadBound(ArchiveWalk* walk, size_t handedOut)
{
    ZipMemberBytes* bytes = &walk->memberBytes;
    if (walk->kind == ArchiveKind::zip && !bytes->seekable)
        bytes->bound = allowance(bytes->bound, 1, handedOut);
}

long stopAtLimit(ArchiveWalk* walk, const char* text, const char** message)
{
    walk->stopped = true;
    *message = text;
    return -1;
}

long stopAtDecodedLimit(ArchiveWalk* walk, const char** message)
{
    return stopAtLimit(walk, kDecodedLimitMessage, message);
}

long readOwnMember(ArchiveWalk* walk, void* buffer, size_t size, const char** message)
{
    if (walk->memberBytes.refusal != nullptr)
        return stopAtLimit(walk, walk->memberBytes.refusal, message);
    if (walk->byDirectory && (walk->zipEntry.encrypted || walk->memberDamaged)) {
        *message = walk->zipEntry.encrypted ? kEncryptedMessage : kDamagedMemberMessage;
        return -1;
    }
    if (walk->lib->isEncrypted(walk->entry)) {
        *message = kEncryptedMessage;
        return -1;
    }
    // A piece at a time: libarchive fills all it is asked for, reading on
    // as it must, and on a stream the room to read grows only as the bytes
    // before are handed out.
    chargeReadAhead(walk);
    char* into = static_cast<char*>(buffer);
    size_t got = 0;
    while (got < size && !passesDecodedLimit(walk, 0)) {
        const size_t want = size - got < kZipMemberPiece ? size - got : kZipMemberPiece;
        la_ssize_t part = walk->lib->readData(walk->reader, into + got, askWithinDecodedBound(walk, want));
        if (part == 0)
            break;
        if (part < 0 && walk->memberBytes.refusal != nullptr)
            return stopAtLimit(walk, walk->memberBytes.refusal, message);
        if (part < 0) {
            *message = walk->lib->isDataEncrypted(walk->entry) ? kEncryptedMessage : kDamagedMemberMessage;
            return -1;
        }
        got += static_cast<size_t>(part);
        walk->decoded += static_cast<size_t>(part);
        creditReadBound(walk, static_cast<size_t>(part));
    }
    if (passesDecodedLimit(walk, 0))
        return stopAtDecodedLimit(walk, message);
    return static_cast<long>(got);
}

MemberStep stepOwn(ArchiveWalk* walk, const char** name, const char** message)
{
    if (walk->kind == ArchiveKind::sevenZip && walk->imagesSeen == walk->imagesListed)
        return walkEnds(walk, message);
    NameLocale names;
    useUtf8Names(walk, &names);
    MemberStep step =
        walk->byDirectory ? findImageEntry(walk, name, message) : findImageMember(walk, name, message);
    if (step == MemberStep::image) {
        walk->memberName = *name;
        walk->memberGzip = isGzipImageName(*name, strlen(*name));
        walk->memberFailure = nullptr;
    }
    restoreLocale(walk, &names);
    return step;
}

void endNested(ArchiveWalk* walk)
{
    if (walk->nested == nullptr)
        return;
    endArchiveWalk(walk->nested);
    free(walk->nested);
    walk->nested = nullptr;
}

bool isBoundMessage(const char* message)
{
    return message == kMemberLimitMessage || message == kDecodedLimitMessage || message == kReadLimitMessage;
}

// "inner.zip/x.gba" into the walk's nestedName, grown as needed.
bool nameNested(ArchiveWalk* walk, const char* inner)
{
    if (walk->memberName == nullptr || inner == nullptr)
        return false;
    const size_t outerLength = strlen(walk->memberName);
    const size_t size = outerLength + 1 + strlen(inner) + 1;
    if (size > walk->nestedNameSize) {
        char* grown = static_cast<char*>(realloc(walk->nestedName, size));
        if (grown == nullptr)
            return false;
        walk->nestedName = grown;
        walk->nestedNameSize = size;
    }
    memcpy(walk->nestedName, walk->memberName, outerLength);
    walk->nestedName[outerLength] = '/';
    memcpy(walk->nestedName + outerLength + 1, inner, size - outerLength - 1);
    return true;
}

// The nested zip's next image member, under its own name; at its end, a
// fault or a zip without an image gives the zip member's own row, and the
// outer walk goes on, unless a bound stopped the nested one.
MemberStep stepNested(ArchiveWalk* walk, const char** name)
{
    ArchiveWalk* nested = walk->nested;
    const char* inner;
    const char* innerMessage = nullptr;
    const MemberStep step = nextImageMember(nested, &inner, &innerMessage);
    if (step == MemberStep::image && nameNested(walk, inner)) {
        *name = walk->nestedName;
        walk->memberGzip = nested->memberGzip;
        return step;
    }
    walk->membersSeen += nested->membersSeen;
    walk->decoded += nested->decoded;
    walk->stopped = walk->stopped || nested->stopped || (step == MemberStep::failed && isBoundMessage(innerMessage));
    endNested(walk);
    if (step == MemberStep::end)
        return step;
    walk->memberFailure = innerMessage != nullptr ? innerMessage : kCannotOpenMessage;
    walk->memberGzip = false;
    *name = walk->memberName;
    return MemberStep::image;
}

bool memberUnreadable(const ArchiveWalk* walk)
{
    if (walk->byDirectory)
        return walk->zipEntry.encrypted || walk->memberDamaged;
    return walk->lib->isEncrypted(walk->entry) != 0;
}

// A nested zip, read as a stream from the member the walk stands at, under
// what is left of the walk's bounds.
bool beginNestedWalk(ArchiveWalk* walk)
{
    ArchiveWalk* nested = static_cast<ArchiveWalk*>(malloc(sizeof(ArchiveWalk)));
    if (nested == nullptr)
        return false;
    *nested = ArchiveWalk{};
    walk->nested = nested;
    nested->lib = walk->lib;
    nested->kind = ArchiveKind::zip;
    nested->stopsAt = walk->stopsAt;
    nested->depth = walk->depth + 1;
    nested->limits = walk->limits;
    nested->limits.members = walk->limits.members - walk->membersSeen;
    holdNameResources(nested);
    const unsigned long long readRoom = walk->memberBytes.bound - walk->memberBytes.counted;
    nested->memberBytes = ZipMemberBytes{-1, walk, false, 0, 0, {}, {}, nullptr, 0, readRoom, nullptr};
    return beginStreamWalk(nested);
}

// The member the walk stands at is an archive: its image members, or the
// row that says why it gives none. A member that cannot be read gives the
// row readMember gives it.
MemberStep enterNested(ArchiveWalk* walk, ArchiveKind kind, const char** name)
{
    if (walk->depth > 0 || kind == ArchiveKind::sevenZip) {
        walk->memberFailure = walk->depth > 0 ? kNestedTooDeepMessage : kNeedsSeekingMessage;
        return MemberStep::image;
    }
    if (memberUnreadable(walk))
        return MemberStep::image;
    if (!beginNestedWalk(walk)) {
        endNested(walk);
        walk->memberFailure = kCannotOpenMessage;
        return MemberStep::image;
    }
    return stepNested(walk, name);
}

}  // namespace

MemberStep nextImageMember(ArchiveWalk* walk, const char** name, const char** message)
{
    for (;;) {
        if (walk->nested != nullptr) {
            const MemberStep step = stepNested(walk, name);
            if (step != MemberStep::end)
                return step;
        }
        if (walk->stopped)
            return MemberStep::end;
        *name = nullptr;
        const MemberStep step = stepOwn(walk, name, message);
        const ArchiveKind kind =
            step == MemberStep::image && *name != nullptr ? archiveKindOfName(*name, strlen(*name)) : ArchiveKind::none;
        if (kind == ArchiveKind::none)
            return step;
        const MemberStep nestedStep = enterNested(walk, kind, name);
        if (nestedStep != MemberStep::end)
            return nestedStep;
    }
}

long readMember(ArchiveWalk* walk, void* buffer, size_t size, const char** message)
{
    if (walk->memberFailure != nullptr) {
        *message = walk->memberFailure;
        return -1;
    }
    if (walk->nested != nullptr)
        return readMember(walk->nested, buffer, size, message);
    return readOwnMember(walk, buffer, size, message);
}

const char* storedMemberName(const ArchiveWalk* walk, size_t* length)
{
    if (walk->nested != nullptr) {
        *length = strlen(walk->nestedName);
        return walk->nestedName;
    }
    if (walk->byDirectory) {
        *length = walk->zipEntry.storedNameLength;
        return reinterpret_cast<const char*>(walk->zipEntry.storedName);
    }
    *length = strlen(walk->memberName);
    return walk->memberName;
}


void endArchiveWalk(ArchiveWalk* walk)
{
    endNested(walk);
    free(walk->nestedName);
    walk->nestedName = nullptr;
    if (walk->lib != nullptr)
        closeMemberReader(walk);
    releaseDirectoryBuffers(walk);
    releaseNameResources(walk);
    free(walk->ownDecoded);
    walk->ownDecoded = nullptr;
}
