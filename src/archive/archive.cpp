#include "archive/archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>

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

const ArchiveLimits kArchiveLimits = {10000, 256ULL * 1024 * 1024};

const char kNoImageMessage[] = "No image in archive";
const char kEncryptedMessage[] = "Encrypted member";
const char kDamagedMemberMessage[] = "Damaged member";
const char kDamagedArchiveMessage[] = "Damaged archive";
const char kMemberLimitMessage[] = "Stopped: too many members";
const char kDecodedLimitMessage[] = "Stopped: too much to decode";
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

bool endsWithIgnoringCase(const char* text, const char* suffix)
{
    size_t length = strlen(text);
    size_t suffixLength = strlen(suffix);
    if (length < suffixLength)
        return false;
    for (size_t i = 0; i < suffixLength; i++) {
        char c = text[length - suffixLength + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

bool hasImageEnding(const char* name)
{
    static const char* const kImageEndings[] = {".gba", ".agb", ".mb", ".bin"};
    for (const char* ending : kImageEndings)
        if (endsWithIgnoringCase(name, ending))
            return true;
    return false;
}

bool isImageMember(const ArchiveWalk* walk, struct archive_entry* entry, const char* name)
{
    return name != nullptr && walk->lib->filetype(entry) == AE_IFREG && hasImageEnding(name);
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
    switch (readSevenZipHeader(fd, walk->limits.members, &listing)) {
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

bool passesDecodedLimit(const ArchiveWalk* walk, unsigned long long more)
{
    return walk->decoded + more > walk->limits.decoded;
}

// Reads the rest of the current member, counting every byte, until its end
// or one byte past the decoded-bytes bound.
void drainMember(ArchiveWalk* walk)
{
    char scratch[16384];
    while (!passesDecodedLimit(walk, 0)) {
        unsigned long long room = walk->limits.decoded - walk->decoded;
        size_t ask = room < sizeof scratch ? static_cast<size_t>(room) + 1 : sizeof scratch;
        la_ssize_t got = walk->lib->readData(walk->reader, scratch, ask);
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
    if ((walk->kind == ArchiveKind::sevenZip || !walk->memberSizeKnown) && !walk->leftEncrypted)
        drainMember(walk);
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
        if (passesDecodedLimit(walk, ownDecodedAt(walk, walk->membersSeen)))
            return failWith(kDecodedLimitMessage, message);
        struct archive_entry* entry;
        int result = walk->lib->nextHeader(walk->reader, &entry);
        if (result == ARCHIVE_EOF)
            return walkEnds(walk, message);
        if (walk->membersSeen == walk->limits.members)
            return failWith(kMemberLimitMessage, message);
        if (!readsOn(result))
            return failWith(walk->membersSeen == 0 ? kCannotOpenMessage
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

// The file as libarchive reads a zip member from it: from the member's local
// header on, a piece at a time. It reads past the member's data (for the
// data descriptor, and the signature after it), so the file's end bounds it.
la_ssize_t readMemberBytes(struct archive*, void* data, const void** piece)
{
    ZipMemberBytes* bytes = static_cast<ZipMemberBytes*>(data);
    const uint64_t left = bytes->end - bytes->position;
    const size_t ask = left < kZipMemberPiece ? static_cast<size_t>(left) : kZipMemberPiece;
    const long got = readFileAt(bytes->fd, bytes->position, bytes->piece, ask);
    if (got < 0)
        return ARCHIVE_FATAL;
    bytes->position += static_cast<uint64_t>(got);
    *piece = bytes->piece;
    return got;
}

la_int64_t skipMemberBytes(struct archive*, void* data, la_int64_t request)
{
    ZipMemberBytes* bytes = static_cast<ZipMemberBytes*>(data);
    const uint64_t left = bytes->end - bytes->position;
    const uint64_t asked = request < 0 ? 0 : static_cast<uint64_t>(request);
    const uint64_t skip = asked < left ? asked : left;
    bytes->position += skip;
    return static_cast<la_int64_t>(skip);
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
    if (entry->encrypted)
        return;
    walk->memberDamaged = true;
    if (!zipLocalHeaderAt(walk->memberBytes.fd, entry->localHeaderOffset, walk->directory.place.offset))
        return;
    walk->memberBytes.position = entry->localHeaderOffset;
    walk->memberBytes.end = walk->directory.fileSize;
    const LibArchive* lib = walk->lib;
    struct archive* reader = lib->readNew();
    if (reader == nullptr)
        return;
    lib->supportZip(reader);
    struct archive_entry* found;
    if (lib->openCallbacks(reader, &walk->memberBytes, nullptr, readMemberBytes, skipMemberBytes, nullptr) !=
            ARCHIVE_OK ||
        !readsOn(lib->nextHeader(reader, &found))) {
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
        if (walk->zipEntry.regularFile && hasImageEnding(walk->zipEntry.name)) {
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
    walk->memberBytes = ZipMemberBytes{fd, 0, 0, buffers + kZipWindowSize + kZipNameSize};
    walk->byDirectory =
        openZipDirectory(&walk->directory, fd, buffers, reinterpret_cast<char*>(buffers + kZipWindowSize));
    if (!walk->byDirectory)
        releaseDirectoryBuffers(walk);
    return walk->byDirectory;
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

bool beginArchiveWalk(ArchiveWalk* walk, int fd, ArchiveKind kind, const ArchiveLimits* limits,
                      const char** message)
{
    *walk = ArchiveWalk{};
    walk->kind = kind;
    walk->limits = *limits;
    walk->lib = libArchive();
    *message = walk->lib == nullptr ? kNoLibraryMessage : kCannotOpenMessage;
    if (walk->lib == nullptr)
        return false;
    holdNameResources(walk);
    if (kind == ArchiveKind::zip && beginDirectoryWalk(walk, fd))
        return true;
    if (kind == ArchiveKind::sevenZip && !listSevenZip(walk, fd))
        return refuseArchive(walk, message);
    walk->reader = openReader(walk->lib, fd, kind);
    return walk->reader != nullptr;
}

MemberStep nextImageMember(ArchiveWalk* walk, const char** name, const char** message)
{
    if (walk->stopped)
        return MemberStep::end;
    if (walk->kind == ArchiveKind::sevenZip && walk->imagesSeen == walk->imagesListed)
        return walkEnds(walk, message);
    NameLocale names;
    useUtf8Names(walk, &names);
    MemberStep step =
        walk->byDirectory ? findImageEntry(walk, name, message) : findImageMember(walk, name, message);
    if (step == MemberStep::image)
        walk->memberName = *name;
    restoreLocale(walk, &names);
    return step;
}

namespace {

long stopAtDecodedLimit(ArchiveWalk* walk, const char** message)
{
    walk->stopped = true;
    *message = kDecodedLimitMessage;
    return -1;
}

}  // namespace

const char* storedMemberName(const ArchiveWalk* walk, size_t* length)
{
    if (walk->byDirectory) {
        *length = walk->zipEntry.storedNameLength;
        return reinterpret_cast<const char*>(walk->zipEntry.storedName);
    }
    *length = strlen(walk->memberName);
    return walk->memberName;
}

long readMember(ArchiveWalk* walk, void* buffer, size_t size, const char** message)
{
    if (walk->byDirectory && (walk->zipEntry.encrypted || walk->memberDamaged)) {
        *message = walk->zipEntry.encrypted ? kEncryptedMessage : kDamagedMemberMessage;
        return -1;
    }
    if (walk->lib->isEncrypted(walk->entry)) {
        *message = kEncryptedMessage;
        return -1;
    }
    // Only bytes really decoded count: a read asks for no more than one byte
    // past the bound, so that a member ending within it is read whole.
    if (passesDecodedLimit(walk, 0))
        return stopAtDecodedLimit(walk, message);
    const unsigned long long room = walk->limits.decoded - walk->decoded;
    if (size > room)
        size = static_cast<size_t>(room) + 1;
    char* into = static_cast<char*>(buffer);
    size_t got = 0;
    while (got < size) {
        la_ssize_t part = walk->lib->readData(walk->reader, into + got, size - got);
        if (part == 0)
            break;
        if (part < 0) {
            *message = walk->lib->isDataEncrypted(walk->entry) ? kEncryptedMessage : kDamagedMemberMessage;
            return -1;
        }
        got += static_cast<size_t>(part);
    }
    walk->decoded += got;
    if (passesDecodedLimit(walk, 0))
        return stopAtDecodedLimit(walk, message);
    return static_cast<long>(got);
}

void endArchiveWalk(ArchiveWalk* walk)
{
    if (walk->lib != nullptr)
        closeMemberReader(walk);
    releaseDirectoryBuffers(walk);
    releaseNameResources(walk);
    free(walk->ownDecoded);
    walk->ownDecoded = nullptr;
}
