#include "archive/seven_zip_header.h"

#include <lzma.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/archive.h"
#include "archive/file_bytes.h"

#ifndef _WIN32
#include "loading/library_loader.h"
#endif

// The liblzma calls the header needs: raw LZMA and LZMA2 decoding, and
// CRC-32. On Linux the library is loaded when the first 7z archive is met,
// as libarchive is (which needs it itself, so it is there wherever
// libarchive is); Windows links it statically.
struct LibLzma {
    decltype(&lzma_raw_decoder) rawDecoder;
    decltype(&lzma_code) code;
    decltype(&lzma_end) end;
    decltype(&lzma_crc32) crc32;
};

namespace {

#ifdef _WIN32
const LibLzma kLinkedLzma = {lzma_raw_decoder, lzma_code, lzma_end, lzma_crc32};

const LibLzma* libLzma()
{
    return &kLinkedLzma;
}
#else
const LibrarySymbol kLibLzmaSymbols[] = {
    {"lzma_raw_decoder", offsetof(LibLzma, rawDecoder)},
    {"lzma_code", offsetof(LibLzma, code)},
    {"lzma_end", offsetof(LibLzma, end)},
    {"lzma_crc32", offsetof(LibLzma, crc32)},
};

static_assert(LZMA_VERSION_MAJOR == 5, "liblzma 5 is liblzma.so.5");
const LibraryFile kLibLzmaFile = {"liblzma.so.5", kLibLzmaSymbols, sizeof kLibLzmaSymbols / sizeof *kLibLzmaSymbols};

LoadedLibrary<LibLzma> loadedLibLzma;

// Null when the library cannot be loaded; it is tried once a run.
const LibLzma* libLzma()
{
    return loadOnce(&loadedLibLzma, &kLibLzmaFile);
}
#endif

// Property IDs of the header.
enum : uint8_t {
    kEnd = 0x00,
    kHeader = 0x01,
    kArchiveProperties = 0x02,
    kMainStreamsInfo = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnpackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kCrc = 0x0A,
    kFolder = 0x0B,
    kCodersUnpackSize = 0x0C,
    kNumUnpackStream = 0x0D,
    kEmptyStream = 0x0E,
    kEmptyFile = 0x0F,
    kAnti = 0x10,
    kName = 0x11,
    kCTime = 0x12,
    kATime = 0x13,
    kMTime = 0x14,
    kAttributes = 0x15,
    kEncodedHeader = 0x17,
    kDummy = 0x19,
};

// Coder IDs, read as libarchive reads them: the ID's bytes, most significant
// first. Those of the coders that pack a list decoded here,
enum : uint64_t { kCopyCoder = 0x00, kLzma2Coder = 0x21, kLzmaCoder = 0x030101 };
// and the ciphers: 7-Zip's AES, and the two others libarchive knows.
const uint64_t kCiphers[] = {0x06F10701, 0x06F10101, 0x06F10303};

// libarchive refuses a folder of more coders, and any count past its own
// ceiling (where this reader's bounds have not refused it first).
constexpr uint64_t kMostCoders = 4;
constexpr uint64_t kLibraryCountCeiling = 100000000;
// In and out streams of a folder, all its coders together: 7-Zip's own bound.
constexpr uint64_t kMostFolderStreams = 64;

// The file types of a unix mode.
enum : uint32_t { kFileTypeMask = 0170000, kRegularFile = 0100000, kFolderType = 0040000, kSymbolicLink = 0120000 };

// The list being read, and the first stop met: every read after a stop gives
// zeros, so that a loop ends at the first kEnd it reads.
struct Reading {
    const uint8_t* at;
    const uint8_t* end;
    SevenZipVerdict verdict;
    unsigned long bound;  // the member bound
    MemberNameTest stopsAt;  // the names of the members the walk stops at
};

void stop(Reading* r, SevenZipVerdict verdict)
{
    if (r->verdict == SevenZipVerdict::fits)
        r->verdict = verdict;
    r->at = r->end;
}

bool reading(const Reading* r)
{
    return r->verdict == SevenZipVerdict::fits;
}

// count bytes in place, or null (and a stop) when fewer remain.
const uint8_t* takeBytes(Reading* r, uint64_t count)
{
    if (!reading(r) || count > static_cast<uint64_t>(r->end - r->at)) {
        stop(r, SevenZipVerdict::unreadable);
        return nullptr;
    }
    const uint8_t* bytes = r->at;
    r->at += count;
    return bytes;
}

uint8_t takeByte(Reading* r)
{
    const uint8_t* byte = takeBytes(r, 1);
    return byte != nullptr ? *byte : 0;
}

// A NUMBER: the leading one bits of its first byte count the little-endian
// bytes that follow; the rest of the first byte is the high part.
uint64_t takeNumber(Reading* r)
{
    const uint8_t first = takeByte(r);
    uint64_t value = 0;
    unsigned mask = 0x80;
    for (int i = 0; i < 8; i++, mask >>= 1) {
        if ((first & mask) == 0)
            return value + (static_cast<uint64_t>(first & (mask - 1)) << (8 * i));
        value |= static_cast<uint64_t>(takeByte(r)) << (8 * i);
    }
    return value;
}

// A number that libarchive refuses past its ceiling.
uint64_t takeCount(Reading* r)
{
    const uint64_t count = takeNumber(r);
    if (count > kLibraryCountCeiling)
        stop(r, SevenZipVerdict::unreadable);
    return count;
}

// A count the member bound holds, times perMember; none past it.
uint64_t takeBoundedCount(Reading* r, uint64_t perMember)
{
    const uint64_t count = takeNumber(r);
    if (count <= r->bound * perMember)
        return count;
    stop(r, SevenZipVerdict::tooManyMembers);
    return 0;
}

void expect(Reading* r, uint8_t id)
{
    if (takeByte(r) != id)
        stop(r, SevenZipVerdict::unreadable);
}

// count flags, eight to a byte from the high bit.
const uint8_t* takeBits(Reading* r, uint64_t count)
{
    return takeBytes(r, (count + 7) / 8);
}

bool bitAt(const uint8_t* bits, uint64_t index)
{
    return (bits[index / 8] & (0x80u >> (index % 8))) != 0;
}

// Flags that are all set, or given one by one.
struct Flags {
    const uint8_t* bits;  // null: all set
};

bool flagAt(Flags flags, uint64_t index)
{
    return flags.bits == nullptr || bitAt(flags.bits, index);
}

Flags takeFlags(Reading* r, uint64_t count)
{
    return Flags{takeByte(r) != 0 ? nullptr : takeBits(r, count)};
}

// CRC-32s of count streams, each of them there or not; libarchive refuses
// a list of none. The first one's value into *first when it is there.
Flags takeDigests(Reading* r, uint64_t count, uint32_t* first)
{
    if (count == 0)
        stop(r, SevenZipVerdict::unreadable);
    const Flags defined = takeFlags(r, count);
    for (uint64_t i = 0; i < count && reading(r); i++) {
        const uint8_t* digest = flagAt(defined, i) ? takeBytes(r, 4) : nullptr;
        if (i == 0 && digest != nullptr && first != nullptr)
            *first = le32(digest);
    }
    return defined;
}

struct FolderEntry {
    uint64_t size;           // what its main out stream unpacks to
    uint64_t packedStreams;
    uint64_t unpackStreams;  // members' data in it
    uint64_t outStreams;
    uint64_t mainOut;        // the out stream that no bind pair takes
    bool digestDefined;
};

// The first folder's coders: they pack an encoded list.
struct FirstFolder {
    uint64_t coders;
    uint64_t ids[kMostCoders];
    const uint8_t* properties[kMostCoders];
    uint64_t propertiesSize[kMostCoders];
    uint32_t digest;
};

// What a StreamsInfo declares, as the rest of the list needs it. The two
// tables hold the member bound's count of entries.
struct Streams {
    uint64_t packedEnd;  // where every packed stream must have ended
    uint64_t packPosition;
    uint64_t packStreams;
    uint64_t firstPackSize;
    uint64_t folders;
    FolderEntry* folder;
    FirstFolder first;
    uint64_t unpackStreams;
    uint64_t* streamSizes;
};

bool startStreams(Streams* streams, unsigned long bound, uint64_t packedEnd)
{
    *streams = Streams{};
    streams->packedEnd = packedEnd;
    streams->folder = static_cast<FolderEntry*>(calloc(bound + 1, sizeof *streams->folder));
    streams->streamSizes = static_cast<uint64_t*>(calloc(bound + 1, sizeof *streams->streamSizes));
    return streams->folder != nullptr && streams->streamSizes != nullptr;
}

void endStreams(Streams* streams)
{
    free(streams->folder);
    free(streams->streamSizes);
    streams->folder = nullptr;
    streams->streamSizes = nullptr;
}

// A list's end, or CRC-32s and then its end.
void readDigestsAndEnd(Reading* r, uint64_t count, FolderEntry* folders, uint32_t* first)
{
    const uint8_t id = takeByte(r);
    if (id == kEnd)
        return;
    if (id != kCrc)
        stop(r, SevenZipVerdict::unreadable);
    const Flags defined = takeDigests(r, count, first);
    for (uint64_t i = 0; folders != nullptr && i < count && reading(r); i++)
        folders[i].digestDefined = flagAt(defined, i);
    expect(r, kEnd);
}

// The packed streams: they must all end before the list, and libarchive
// needs their sizes.
void readPackInfo(Reading* r, Streams* streams)
{
    streams->packPosition = takeNumber(r);
    streams->packStreams = takeBoundedCount(r, kMostFolderStreams);
    if (streams->packStreams == 0)
        stop(r, SevenZipVerdict::unreadable);
    expect(r, kSize);
    uint64_t end = streams->packPosition;
    for (uint64_t i = 0; i < streams->packStreams && reading(r); i++) {
        const uint64_t size = takeNumber(r);
        if (i == 0)
            streams->firstPackSize = size;
        if (end > streams->packedEnd || size > streams->packedEnd - end)
            stop(r, SevenZipVerdict::unreadable);
        end += size;
    }
    readDigestsAndEnd(r, streams->packStreams, nullptr, nullptr);
}

// The highest out stream that no bind pair takes: libarchive's choice of a
// folder's main one.
uint64_t highestFree(uint64_t taken, uint64_t count)
{
    for (uint64_t n = count; n-- > 0;)
        if ((taken & (uint64_t{1} << n)) == 0)
            return n;
    return count;
}

bool anyFree(uint64_t taken, uint64_t count)
{
    for (uint64_t n = 0; n < count; n++)
        if ((taken & (uint64_t{1} << n)) == 0)
            return true;
    return false;
}

// One coder of a folder: its ID and properties into *first (the first
// folder's), its stream counts added to the folder's.
void readCoder(Reading* r, FirstFolder* first, uint64_t index, uint64_t* in, uint64_t* out)
{
    const uint8_t flags = takeByte(r);
    if ((flags & 0x80) != 0)
        stop(r, SevenZipVerdict::unreadable);
    const unsigned idSize = flags & 0x0Fu;
    const uint8_t* idBytes = takeBytes(r, idSize);
    uint64_t id = 0;
    for (unsigned i = 0; idBytes != nullptr && i < idSize; i++)
        id = id << 8 | idBytes[i];
    const bool complex = (flags & 0x10) != 0;
    const uint64_t coderIn = complex ? takeNumber(r) : 1;
    const uint64_t coderOut = complex ? takeNumber(r) : 1;
    if (coderIn > kMostFolderStreams || coderOut > kMostFolderStreams)
        stop(r, SevenZipVerdict::unreadable);
    const uint64_t propertiesSize = (flags & 0x20) != 0 ? takeNumber(r) : 0;
    const uint8_t* properties = takeBytes(r, propertiesSize);
    *in += coderIn;
    *out += coderOut;
    if (first != nullptr) {
        first->ids[index] = id;
        first->properties[index] = properties;
        first->propertiesSize[index] = propertiesSize;
    }
}

// One folder: its coders, how they are bound, its packed streams.
void readFolder(Reading* r, FolderEntry* folder, FirstFolder* first)
{
    const uint64_t coders = takeNumber(r);
    if (coders > kMostCoders)
        stop(r, SevenZipVerdict::unreadable);
    uint64_t in = 0;
    uint64_t out = 0;
    for (uint64_t i = 0; i < coders && reading(r); i++)
        readCoder(r, first, i, &in, &out);
    if (first != nullptr)
        first->coders = coders;
    if (out == 0 || in + 1 < out || in > kMostFolderStreams || out > kMostFolderStreams)
        stop(r, SevenZipVerdict::unreadable);
    uint64_t boundIn = 0;
    uint64_t boundOut = 0;
    for (uint64_t i = 0; i + 1 < out && reading(r); i++) {
        const uint64_t inIndex = takeCount(r);
        const uint64_t outIndex = takeCount(r);
        boundIn |= inIndex < 64 ? uint64_t{1} << inIndex : 0;
        boundOut |= outIndex < 64 ? uint64_t{1} << outIndex : 0;
    }
    if (!reading(r))
        return;
    folder->packedStreams = in - (out - 1);
    folder->outStreams = out;
    folder->mainOut = highestFree(boundOut, out);
    if (folder->packedStreams == 1 && !anyFree(boundIn, in))
        stop(r, SevenZipVerdict::unreadable);
    for (uint64_t i = 0; folder->packedStreams > 1 && i < folder->packedStreams && reading(r); i++)
        takeCount(r);
}

void readCodersInfo(Reading* r, Streams* streams)
{
    expect(r, kFolder);
    streams->folders = takeBoundedCount(r, 1);
    const uint8_t external = takeByte(r);
    if (external == 1)
        takeCount(r);
    if (external > 1 || (external == 1 && streams->folders > 0))
        stop(r, SevenZipVerdict::unreadable);
    for (uint64_t i = 0; i < streams->folders && reading(r); i++)
        readFolder(r, &streams->folder[i], i == 0 ? &streams->first : nullptr);
    expect(r, kCodersUnpackSize);
    for (uint64_t i = 0; i < streams->folders && reading(r); i++)
        for (uint64_t j = 0; j < streams->folder[i].outStreams && reading(r); j++) {
            const uint64_t size = takeNumber(r);
            if (j == streams->folder[i].mainOut)
                streams->folder[i].size = size;
        }
    readDigestsAndEnd(r, streams->folders, streams->folder, &streams->first.digest);
}

// Each folder's unpack streams (one when not given) and their sizes, the
// last one of a folder being what the others leave of it (wrapping around,
// as in libarchive, when they pass it).
void readSubStreamsInfo(Reading* r, Streams* streams)
{
    uint8_t id = takeByte(r);
    uint64_t total = 0;
    for (uint64_t i = 0; i < streams->folders && reading(r); i++) {
        const uint64_t count = id == kNumUnpackStream ? takeCount(r) : 1;
        streams->folder[i].unpackStreams = count;
        total += count;
        if (total > r->bound)
            stop(r, SevenZipVerdict::tooManyMembers);
    }
    if (id == kNumUnpackStream)
        id = takeByte(r);
    streams->unpackStreams = total;
    uint64_t* size = streams->streamSizes;
    for (uint64_t i = 0; i < streams->folders && reading(r); i++) {
        uint64_t sum = 0;
        for (uint64_t k = 1; id == kSize && k < streams->folder[i].unpackStreams && reading(r); k++)
            sum += *size++ = takeNumber(r);
        if (streams->folder[i].unpackStreams > 0)
            *size++ = streams->folder[i].size - sum;
    }
    if (id == kSize)
        id = takeByte(r);
    uint64_t digests = 0;
    for (uint64_t i = 0; i < streams->folders; i++)
        if (streams->folder[i].unpackStreams != 1 || !streams->folder[i].digestDefined)
            digests += streams->folder[i].unpackStreams;
    if (id == kCrc) {
        takeDigests(r, digests, nullptr);
        id = takeByte(r);
    }
    if (id != kEnd)
        stop(r, SevenZipVerdict::unreadable);
}

void readStreamsInfo(Reading* r, Streams* streams)
{
    uint8_t id = takeByte(r);
    if (id == kPackInfo) {
        readPackInfo(r, streams);
        id = takeByte(r);
    }
    if (id == kUnpackInfo) {
        readCodersInfo(r, streams);
        uint64_t packed = 0;
        for (uint64_t i = 0; i < streams->folders && reading(r); i++)
            packed += streams->folder[i].packedStreams;
        if (packed > streams->packStreams)
            stop(r, SevenZipVerdict::unreadable);
        id = takeByte(r);
    }
    if (id == kSubStreamsInfo) {
        readSubStreamsInfo(r, streams);
        id = takeByte(r);
    }
    if (id != kEnd)
        stop(r, SevenZipVerdict::unreadable);
}

// The properties of the files that tell what each one is. Each is read as
// libarchive reads it, whatever size the property claims: a flag vector
// takes a bit a file, not the size given.
struct FileProperties {
    uint64_t files;
    const uint8_t* emptyStream;  // a bit a file; null: every file has data
    uint64_t emptyStreams;
    const uint8_t* emptyFile;    // a bit an empty stream; null: all are folders
    const uint8_t* names;        // UTF-16LE, each ending in a zero unit; or null
    size_t namesSize;
    bool attributesGiven;
    Flags attributeDefined;
    const uint8_t* attributes;   // four bytes each defined one
};

void readTimes(Reading* r, uint64_t files)
{
    const Flags defined = takeFlags(r, files);
    if (takeByte(r) != 0)
        takeCount(r);
    for (uint64_t i = 0; i < files && reading(r); i++)
        if (flagAt(defined, i))
            takeBytes(r, 8);
}

void readNames(Reading* r, uint64_t size, FileProperties* files)
{
    takeByte(r);  // external: libarchive reads the names in place whatever it says
    const uint64_t length = size - 1;
    if (size == 0 || (length & 1) != 0 || length / 4 < files->files || files->names != nullptr) {
        stop(r, SevenZipVerdict::unreadable);
        return;
    }
    files->names = takeBytes(r, length);
    files->namesSize = length;
    size_t at = 0;
    for (uint64_t i = 0; i < files->files && files->names != nullptr; i++) {
        while (at + 1 < length && (files->names[at] != 0 || files->names[at + 1] != 0))
            at += 2;
        if (at + 1 >= length)
            stop(r, SevenZipVerdict::unreadable);
        at += 2;
    }
}

void readAttributes(Reading* r, FileProperties* files)
{
    // libarchive takes the byte after the first for "external", before the
    // flags: read as it reads them.
    const uint8_t* head = takeBytes(r, 2);
    if (files->attributesGiven)
        stop(r, SevenZipVerdict::unreadable);
    files->attributesGiven = true;
    files->attributeDefined = Flags{head != nullptr && head[0] == 0 ? takeBits(r, files->files) : nullptr};
    uint64_t defined = 0;
    for (uint64_t i = 0; i < files->files && reading(r); i++)
        defined += flagAt(files->attributeDefined, i) ? 1 : 0;
    files->attributes = takeBytes(r, 4 * defined);
}

// A vector of a bit an empty stream, once (kEmptyFile, kAnti); skipped when
// it comes before kEmptyStream.
const uint8_t* readEmptyStreamBits(Reading* r, uint64_t size, const FileProperties* files, bool given)
{
    if (files->emptyStreams == 0) {
        takeBytes(r, size);
        return nullptr;
    }
    if (given)
        stop(r, SevenZipVerdict::unreadable);
    return takeBits(r, files->emptyStreams);
}

void readFileProperty(Reading* r, uint8_t type, uint64_t size, FileProperties* files, bool* antiGiven)
{
    switch (type) {
    case kEmptyStream:
        if (files->emptyStream != nullptr)
            stop(r, SevenZipVerdict::unreadable);
        files->emptyStream = takeBits(r, files->files);
        files->emptyStreams = 0;
        for (uint64_t i = 0; i < files->files && reading(r); i++)
            files->emptyStreams += bitAt(files->emptyStream, i) ? 1 : 0;
        break;
    case kEmptyFile: {
        const uint8_t* bits = readEmptyStreamBits(r, size, files, files->emptyFile != nullptr);
        files->emptyFile = bits != nullptr ? bits : files->emptyFile;
        break;
    }
    case kAnti:
        if (readEmptyStreamBits(r, size, files, *antiGiven) != nullptr)
            *antiGiven = true;
        break;
    case kCTime:
    case kATime:
    case kMTime:
        readTimes(r, files->files);
        break;
    case kName:
        readNames(r, size, files);
        break;
    case kAttributes:
        readAttributes(r, files);
        break;
    default:  // kDummy and the rest: skipped by their size
        takeBytes(r, size);
        break;
    }
}

// Only a name's ending tells whether the walk stops at its member, and only
// ASCII in it: its last units, any other unit as a byte no ending holds.
bool endsWithWalkedEnding(const Reading* r, const uint8_t* name, size_t units)
{
    enum : size_t { kLongestEnding = 8 };
    char tail[kLongestEnding];
    const size_t count = units < kLongestEnding ? units : kLongestEnding;
    for (size_t i = 0; i < count; i++) {
        const uint8_t* unit = name + 2 * (units - count + i);
        tail[i] = unit[1] == 0 && unit[0] < 0x80 ? static_cast<char>(unit[0]) : '?';
    }
    return r->stopsAt(tail, count);
}

// Walks the files in order, as libarchive sets them up: what each one is,
// from its data stream, its empty-file flag and the unix mode in the high
// 16 bits of its attributes; which are images; what a symbolic link costs.
void listFiles(Reading* r, const FileProperties* files, const Streams* streams, SevenZipListing* listing)
{
    uint64_t stream = 0;
    uint64_t empty = 0;
    uint64_t attribute = 0;
    size_t nameAt = 0;
    for (uint64_t i = 0; i < files->files && reading(r); i++) {
        const bool hasStream = files->emptyStream == nullptr || !bitAt(files->emptyStream, i);
        const bool attributeGiven = files->attributesGiven && flagAt(files->attributeDefined, i);
        uint32_t mode = attributeGiven ? le32(files->attributes + 4 * attribute++) >> 16 : 0;
        uint64_t size = 0;
        if (hasStream) {
            if (stream >= streams->unpackStreams)
                stop(r, SevenZipVerdict::unreadable);
            size = streams->streamSizes[stream++];
            mode = mode == 0 ? kRegularFile : mode;
        } else {
            const bool folder = files->emptyFile == nullptr || !bitAt(files->emptyFile, empty++);
            if (mode == 0)
                mode = folder ? kFolderType : kRegularFile;
            else if (folder)
                mode = (mode & ~kFileTypeMask) | kFolderType;
        }
        const size_t nameStart = nameAt;
        while (files->names != nullptr && (files->names[nameAt] != 0 || files->names[nameAt + 1] != 0))
            nameAt += 2;
        const size_t units = (nameAt - nameStart) / 2;
        nameAt += files->names != nullptr ? 2 : 0;
        // A link is read whole as its header is; one of no bytes is taken
        // for a regular file.
        const uint32_t type = mode & kFileTypeMask;
        if (type == kSymbolicLink && size > 0)
            listing->ownDecoded[i] = size;
        const bool regular = type == kRegularFile || (type == kSymbolicLink && size == 0);
        if (regular && files->names != nullptr && endsWithWalkedEnding(r, files->names + nameStart, units))
            listing->images++;
    }
}

void readFilesInfo(Reading* r, const Streams* streams, SevenZipListing* listing)
{
    FileProperties files{};
    files.files = takeBoundedCount(r, 1);
    bool antiGiven = false;
    for (;;) {
        const uint8_t type = takeByte(r);
        if (type == kEnd)
            break;
        const uint64_t size = takeNumber(r);
        if (size > static_cast<uint64_t>(r->end - r->at))
            stop(r, SevenZipVerdict::unreadable);
        readFileProperty(r, type, size, &files, &antiGiven);
    }
    if (!reading(r))
        return;
    listing->members = static_cast<unsigned long>(files.files);
    listing->ownDecoded = files.files > 0 ? static_cast<uint64_t*>(calloc(files.files, sizeof(uint64_t))) : nullptr;
    if (files.files > 0 && listing->ownDecoded == nullptr)
        stop(r, SevenZipVerdict::tooManyMembers);
    listFiles(r, &files, streams, listing);
}

// The header after its kHeader byte, as libarchive reads it.
void readHeader(Reading* r, Streams* streams, SevenZipListing* listing)
{
    uint8_t id = takeByte(r);
    if (id == kArchiveProperties) {
        // libarchive reads a type and a number each, until a zero type.
        while (takeByte(r) != 0)
            takeNumber(r);
        id = takeByte(r);
    }
    if (id == kMainStreamsInfo) {
        readStreamsInfo(r, streams);
        id = takeByte(r);
    }
    if (id == kEnd)
        return;
    if (id != kFilesInfo)
        stop(r, SevenZipVerdict::unreadable);
    readFilesInfo(r, streams, listing);
    expect(r, kEnd);
}

// The list's place, as the signature header gives it.
struct NextHeader {
    uint64_t offset;  // after the signature header
    uint64_t size;
    uint32_t crc;
};

enum : size_t { kSignatureHeaderSize = 32 };

SevenZipVerdict readSignatureHeader(const uint8_t* start, uint64_t fileSize, NextHeader* next)
{
    next->offset = le64(start + 12);
    next->size = le64(start + 20);
    next->crc = le32(start + 28);
    const uint64_t after = fileSize - kSignatureHeaderSize;
    if (next->offset > after || next->size > after - next->offset)
        return SevenZipVerdict::unreadable;
    return next->size > kSevenZipHeaderBound ? SevenZipVerdict::tooLarge : SevenZipVerdict::fits;
}

// Where a packed list lies and how it is packed: the first folder of the
// encoded header's streams, its first packed stream.
struct PackedList {
    uint64_t position;  // after the signature header
    uint64_t size;
    uint64_t unpackedSize;
    uint64_t coder;
    const uint8_t* properties;
    uint64_t propertiesSize;
    bool digestDefined;
    uint32_t digest;
};

bool isCipher(uint64_t coder)
{
    for (uint64_t cipher : kCiphers)
        if (coder == cipher)
            return true;
    return false;
}

// Only a list packed by one coder that is decoded here is read: LZMA or
// LZMA2, as every writer packs one, or stored. A list that a cipher packs
// is encrypted, whatever else packs it too.
SevenZipVerdict judgePackedList(const Streams* streams, PackedList* packed)
{
    const FirstFolder* first = &streams->first;
    if (streams->packStreams == 0 || streams->folders == 0 || streams->firstPackSize == 0)
        return SevenZipVerdict::unreadable;
    for (uint64_t i = 0; i < first->coders; i++)
        if (isCipher(first->ids[i]))
            return SevenZipVerdict::encrypted;
    packed->position = streams->packPosition;
    packed->size = streams->firstPackSize;
    packed->unpackedSize = streams->folder[0].size;
    packed->coder = first->ids[0];
    packed->properties = first->properties[0];
    packed->propertiesSize = first->propertiesSize[0];
    packed->digestDefined = streams->folder[0].digestDefined;
    packed->digest = first->digest;
    if (first->coders != 1 ||
        (packed->coder != kLzmaCoder && packed->coder != kLzma2Coder && packed->coder != kCopyCoder))
        return SevenZipVerdict::unreadable;
    if (packed->size > kSevenZipHeaderBound || packed->unpackedSize > kSevenZipHeaderBound)
        return SevenZipVerdict::tooLarge;
    return packed->unpackedSize == 0 ? SevenZipVerdict::unreadable : SevenZipVerdict::fits;
}

// The encoded header, after its kEncodedHeader byte: a StreamsInfo, read
// within the same bounds as the list's own.
SevenZipVerdict findPackedList(const uint8_t* header, size_t size, uint64_t packedEnd, unsigned long bound,
                               PackedList* packed)
{
    Reading r = {header, header + size, SevenZipVerdict::fits, bound, nullptr};
    Streams streams;
    if (startStreams(&streams, bound, packedEnd))
        readStreamsInfo(&r, &streams);
    else
        stop(&r, SevenZipVerdict::tooManyMembers);
    const SevenZipVerdict verdict = reading(&r) ? judgePackedList(&streams, packed) : r.verdict;
    endStreams(&streams);
    return verdict;
}

// The LZMA or LZMA2 options that the coder's properties give, as liblzma
// reads them; false for properties it refuses. The dictionary need not be
// larger than the list: nothing in it lies further back.
bool lzmaOptions(const PackedList* packed, lzma_options_lzma* options, lzma_vli* filter)
{
    *options = lzma_options_lzma{};
    const uint8_t* p = packed->properties;
    uint64_t dictionary = 0;
    if (packed->coder == kLzmaCoder) {
        if (packed->propertiesSize != 5 || p[0] >= 9 * 5 * 5)
            return false;
        options->lc = p[0] % 9;
        options->lp = p[0] / 9 % 5;
        options->pb = p[0] / 45;
        dictionary = le32(p + 1);
        *filter = LZMA_FILTER_LZMA1;
    } else {
        if (packed->propertiesSize != 1 || p[0] > 40)
            return false;
        dictionary = p[0] == 40 ? UINT32_MAX : (uint64_t{2} | (p[0] & 1u)) << (p[0] / 2 + 11);
        *filter = LZMA_FILTER_LZMA2;
    }
    const uint64_t enough = packed->unpackedSize > LZMA_DICT_SIZE_MIN ? packed->unpackedSize : LZMA_DICT_SIZE_MIN;
    options->dict_size = static_cast<uint32_t>(dictionary < enough ? dictionary : enough);
    return true;
}

// Decodes the packed list whole into out (unpackedSize bytes).
bool decodeList(const LibLzma* lzma, const PackedList* packed, const uint8_t* in, uint8_t* out)
{
    if (packed->coder == kCopyCoder) {
        if (packed->size < packed->unpackedSize)
            return false;
        memcpy(out, in, static_cast<size_t>(packed->unpackedSize));
        return true;
    }
    lzma_options_lzma options;
    lzma_filter filters[2] = {{LZMA_VLI_UNKNOWN, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (!lzmaOptions(packed, &options, &filters[0].id))
        return false;
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma->rawDecoder(&stream, filters) != LZMA_OK)
        return false;
    stream.next_in = in;
    stream.avail_in = static_cast<size_t>(packed->size);
    stream.next_out = out;
    stream.avail_out = static_cast<size_t>(packed->unpackedSize);
    lzma_ret result = LZMA_OK;
    while (result == LZMA_OK && stream.avail_out > 0)
        result = lzma->code(&stream, LZMA_RUN);
    lzma->end(&stream);
    return stream.avail_out == 0 && (result == LZMA_OK || result == LZMA_STREAM_END);
}

// count bytes of fd from offset on, every one of them.
bool readAt(int fd, uint64_t offset, uint8_t* into, size_t count)
{
    return readFileAt(fd, offset, into, count) == static_cast<long>(count);
}

// Reads, decodes and checks the packed list, then reads it.
SevenZipVerdict readPackedList(const LibLzma* lzma, int fd, const PackedList* packed, uint64_t packedEnd,
                               unsigned long bound, MemberNameTest stopsAt, SevenZipListing* listing)
{
    const size_t size = static_cast<size_t>(packed->unpackedSize);
    uint8_t* in = static_cast<uint8_t*>(malloc(static_cast<size_t>(packed->size)));
    uint8_t* out = static_cast<uint8_t*>(malloc(size));
    SevenZipVerdict verdict = SevenZipVerdict::tooLarge;
    if (in != nullptr && out != nullptr) {
        const bool decoded = readAt(fd, kSignatureHeaderSize + packed->position, in, static_cast<size_t>(packed->size)) &&
                             decodeList(lzma, packed, in, out) &&
                             (!packed->digestDefined || lzma->crc32(out, size, 0) == packed->digest) && out[0] == kHeader;
        verdict = decoded ? readSevenZipList(out + 1, size - 1, packedEnd, bound, stopsAt, listing)
                          : SevenZipVerdict::unreadable;
    }
    free(in);
    free(out);
    return verdict;
}

// The next header, held whole in header: a list as it is, or an encoded
// header that says where the packed list lies.
SevenZipVerdict readNextHeader(const LibLzma* lzma, int fd, const NextHeader* next, uint8_t* header,
                               unsigned long bound, MemberNameTest stopsAt, SevenZipListing* listing)
{
    const size_t size = static_cast<size_t>(next->size);
    if (!readAt(fd, kSignatureHeaderSize + next->offset, header, size) || lzma->crc32(header, size, 0) != next->crc)
        return SevenZipVerdict::unreadable;
    if (header[0] == kHeader)
        return readSevenZipList(header + 1, size - 1, next->offset, bound, stopsAt, listing);
    if (header[0] != kEncodedHeader)
        return SevenZipVerdict::unreadable;
    PackedList packed;
    const SevenZipVerdict verdict = findPackedList(header + 1, size - 1, next->offset, bound, &packed);
    return verdict == SevenZipVerdict::fits ? readPackedList(lzma, fd, &packed, next->offset, bound, stopsAt, listing)
                                            : verdict;
}

}  // namespace

void releaseSevenZipListing(SevenZipListing* listing)
{
    free(listing->ownDecoded);
    *listing = SevenZipListing{};
}

SevenZipVerdict readSevenZipList(const uint8_t* list, size_t size, uint64_t packedEnd, unsigned long memberBound,
                                 MemberNameTest stopsAt, SevenZipListing* listing)
{
    *listing = SevenZipListing{};
    Reading r = {list, list + size, SevenZipVerdict::fits, memberBound, stopsAt};
    Streams streams;
    if (startStreams(&streams, memberBound, packedEnd))
        readHeader(&r, &streams, listing);
    else
        stop(&r, SevenZipVerdict::tooManyMembers);
    endStreams(&streams);
    if (r.verdict != SevenZipVerdict::fits)
        releaseSevenZipListing(listing);
    return r.verdict;
}

SevenZipVerdict readSevenZipHeader(int fd, unsigned long memberBound, MemberNameTest stopsAt, SevenZipListing* listing)
{
    *listing = SevenZipListing{};
    const LibLzma* lzma = libLzma();
    if (lzma == nullptr)
        return SevenZipVerdict::noLzma;
    uint8_t start[kSignatureHeaderSize];
    uint64_t fileSize = 0;
    if (!regularFileSize(fd, &fileSize) || fileSize < sizeof start || !readAt(fd, 0, start, sizeof start))
        return SevenZipVerdict::unreadable;
    NextHeader next;
    SevenZipVerdict verdict = readSignatureHeader(start, fileSize, &next);
    // A next header of no bytes is an empty archive.
    if (verdict != SevenZipVerdict::fits || next.size == 0)
        return verdict;
    uint8_t* header = static_cast<uint8_t*>(malloc(static_cast<size_t>(next.size)));
    verdict = header != nullptr ? readNextHeader(lzma, fd, &next, header, memberBound, stopsAt, listing)
                                : SevenZipVerdict::tooLarge;
    free(header);
    return verdict;
}
