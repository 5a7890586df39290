#include "archive/zip_directory.h"

#include <zlib.h>

#include <cstring>

#include "archive/file_bytes.h"
#include "text/text.h"

namespace {

const uint32_t kEndSignature = 0x06054b50;
const uint32_t kZip64EndSignature = 0x06064b50;
const uint32_t kZip64LocatorSignature = 0x07064b50;
const uint32_t kEntrySignature = 0x02014b50;
const uint32_t kLocalHeaderSignature = 0x04034b50;

enum : size_t {
    kEndRecordSize = 22,
    kZip64LocatorSize = 20,
    kZip64EndRecordSize = 56,
    kLocalHeaderSize = 30,
};

enum : uint16_t {
    kZip64ExtraId = 0x0001,
    kUnicodePathExtraId = 0x7075,
};

// The systems of "version made by" whose external attributes hold a Unix
// mode in their high half: Unix and OS X.
enum : uint8_t { kUnixSystem = 3, kOsxSystem = 19 };

// The attribute bit that 7-Zip sets when the high half holds a Unix mode.
const uint32_t kUnixModeAttribute = 0x8000;
const uint32_t kDosFolderAttribute = 0x10;
const uint32_t kUnixTypeBits = 0170000;
const uint32_t kUnixRegularFile = 0100000;

const uint32_t kNoField32 = 0xFFFFFFFF;  // the value stands in a zip64 field instead
const uint16_t kNoField16 = 0xFFFF;

uint64_t smaller(uint64_t a, uint64_t b)
{
    return a < b ? a : b;
}

// The count bytes of the file at offset, from the window, which is filled
// anew from offset when they are not all in it already. Null when the file
// ends before them or cannot be read.
const uint8_t* bytesAt(ZipDirectoryReader* reader, uint64_t offset, size_t count)
{
    if (offset >= reader->windowStart && offset - reader->windowStart <= reader->windowLength &&
        reader->windowLength - (offset - reader->windowStart) >= count)
        return reader->window + (offset - reader->windowStart);
    if (count > kZipWindowSize || offset > reader->fileSize || reader->fileSize - offset < count)
        return nullptr;
    const size_t length = static_cast<size_t>(smaller(kZipWindowSize, reader->fileSize - offset));
    const long got = readFileAt(reader->fd, offset, reader->window, length);
    reader->windowStart = offset;
    reader->windowLength = got < 0 ? 0 : static_cast<size_t>(got);
    return reader->windowLength >= count ? reader->window : nullptr;
}

// The end-of-central-directory record's place in tail, the last count bytes
// of the file: the last signature whose record, comment and all, fits
// there. Bytes after the comment are let be. -1 when there is none.
long findEndRecord(const uint8_t* tail, size_t count)
{
    if (count < kEndRecordSize)
        return -1;
    for (size_t at = count - kEndRecordSize + 1; at-- > 0;)
        if (le32(tail + at) == kEndSignature && le16(tail + at + 20) <= count - at - kEndRecordSize)
            return static_cast<long>(at);
    return -1;
}

// The directory's place from the end record: false for an archive on
// several disks.
bool readEndRecord(const uint8_t* record, ZipDirectoryPlace* place)
{
    const uint16_t disk = le16(record + 4);
    const uint16_t directoryDisk = le16(record + 6);
    if ((disk != 0 && disk != kNoField16) || (directoryDisk != 0 && directoryDisk != kNoField16) ||
        le16(record + 8) != le16(record + 10))
        return false;
    place->entries = le16(record + 10);
    place->size = le32(record + 12);
    place->offset = le32(record + 16);
    return true;
}

bool readZip64EndRecord(const uint8_t* record, ZipDirectoryPlace* place)
{
    if (le32(record) != kZip64EndSignature || le32(record + 16) != 0 || le32(record + 20) != 0 ||
        le64(record + 24) != le64(record + 32))
        return false;
    place->entries = le64(record + 32);
    place->size = le64(record + 40);
    place->offset = le64(record + 48);
    return true;
}

// With a zip64 locator right before the end record at endOffset, the zip64
// end record it points to gives the place instead; *end becomes that
// record's offset. True when there is no locator, too.
bool readZip64Place(ZipDirectoryReader* reader, uint64_t endOffset, uint64_t* end)
{
    *end = endOffset;
    if (endOffset < kZip64LocatorSize)
        return true;
    const uint8_t* locator = bytesAt(reader, endOffset - kZip64LocatorSize, kZip64LocatorSize);
    if (locator == nullptr || le32(locator) != kZip64LocatorSignature)
        return true;
    const uint64_t recordOffset = le64(locator + 8);
    if (le32(locator + 4) != 0 || le32(locator + 16) > 1 || recordOffset > endOffset - kZip64LocatorSize ||
        endOffset - kZip64LocatorSize - recordOffset < kZip64EndRecordSize)
        return false;
    const uint8_t* record = bytesAt(reader, recordOffset, kZip64EndRecordSize);
    *end = recordOffset;
    return record != nullptr && readZip64EndRecord(record, &reader->place);
}

// Reads the end records from the file's last bytes: the directory's place,
// and the offset where the records begin, which the directory must not pass.
bool readEndRecords(ZipDirectoryReader* reader, uint64_t* recordsOffset)
{
    const size_t tailSize =
        static_cast<size_t>(smaller(reader->fileSize, kZip64LocatorSize + kEndRecordSize + kZipLongestField));
    const uint64_t tailOffset = reader->fileSize - tailSize;
    const uint8_t* tail = bytesAt(reader, tailOffset, tailSize);
    const long at = tail != nullptr ? findEndRecord(tail, tailSize) : -1;
    if (at < 0 || !readEndRecord(tail + at, &reader->place))
        return false;
    return readZip64Place(reader, tailOffset + static_cast<uint64_t>(at), recordsOffset);
}

// An Info-ZIP Unicode Path extra field that stands for this stored name:
// version 1, the stored name's CRC-32, then the name in UTF-8.
bool findUnicodePath(const uint8_t* extra, size_t extraLength, const uint8_t* stored, size_t storedLength,
                     const uint8_t** path, size_t* pathLength)
{
    for (size_t at = 0; extraLength - at >= 4;) {
        const uint16_t id = le16(extra + at);
        const size_t size = le16(extra + at + 2);
        const uint8_t* data = extra + at + 4;
        if (size > extraLength - at - 4)
            return false;
        at += 4 + size;
        if (id != kUnicodePathExtraId || size < 5 || data[0] != 1)
            continue;
        const uLong crc = crc32(0, stored, static_cast<uInt>(storedLength));
        if (le32(data + 1) != crc || !isUtf8(data + 5, size - 5))
            return false;
        *path = data + 5;
        *pathLength = size - 5;
        return true;
    }
    return false;
}

// Writes one byte of a name, or the character it stands for in code page
// 437, as decideZipName tells.
size_t putNameByte(uint8_t byte, bool cp437, char* out)
{
    if (byte == '\\')
        byte = '/';
    if (byte == 0)
        return encodeUtf8(kReplacementCharacter, out);
    if (cp437)
        return encodeUtf8(cp437CodePoint(byte), out);
    out[0] = static_cast<char>(byte);
    return 1;
}

bool isRegularFile(uint16_t madeBy, uint32_t attributes, const char* name, size_t nameLength)
{
    if (nameLength > 0 && name[nameLength - 1] == '/')
        return false;
    const uint8_t system = static_cast<uint8_t>(madeBy >> 8);
    const uint32_t type = attributes >> 16 & kUnixTypeBits;
    if ((system == kUnixSystem || system == kOsxSystem || (attributes & kUnixModeAttribute) != 0) && type != 0)
        return type == kUnixRegularFile;
    return (attributes & kDosFolderAttribute) == 0;
}

// The zip64 extra field holds, in this order, each of the three that stands
// as kNoField32 in the entry's fixed part. False when one is missing.
bool readZip64Fields(const uint8_t* extra, size_t extraLength, uint64_t* const fields[3])
{
    bool wanted = false;
    for (int i = 0; i < 3; i++)
        wanted = wanted || *fields[i] == kNoField32;
    if (!wanted)
        return true;
    for (size_t at = 0; extraLength - at >= 4;) {
        const size_t size = le16(extra + at + 2);
        if (size > extraLength - at - 4)
            return false;
        if (le16(extra + at) != kZip64ExtraId) {
            at += 4 + size;
            continue;
        }
        const uint8_t* data = extra + at + 4;
        size_t taken = 0;
        for (int i = 0; i < 3; i++) {
            if (*fields[i] != kNoField32)
                continue;
            if (size - taken < 8)
                return false;
            *fields[i] = le64(data + taken);
            taken += 8;
        }
        return true;
    }
    return false;
}

// Reads the entry whose fixed part, name and extra field stand at bytes.
bool readEntry(const uint8_t* bytes, char* name, ZipEntry* entry)
{
    const size_t nameLength = le16(bytes + 28);
    const size_t extraLength = le16(bytes + 30);
    const uint8_t* extra = bytes + kZipEntryFixedSize + nameLength;
    entry->storedName = bytes + kZipEntryFixedSize;
    entry->storedNameLength = nameLength;
    entry->madeBy = le16(bytes + 4);
    entry->flags = le16(bytes + 8);
    entry->method = le16(bytes + 10);
    entry->crc32 = le32(bytes + 16);
    entry->compressedSize = le32(bytes + 20);
    entry->size = le32(bytes + 24);
    entry->externalAttributes = le32(bytes + 38);
    entry->localHeaderOffset = le32(bytes + 42);
    uint64_t* const wide[3] = {&entry->size, &entry->compressedSize, &entry->localHeaderOffset};
    if (!readZip64Fields(extra, extraLength, wide))
        return false;
    entry->encrypted = (entry->flags & kZipEncryptedFlag) != 0;
    entry->nameLength = decideZipName(entry->storedName, nameLength, entry->flags, extra, extraLength, name);
    entry->name = name;
    entry->regularFile = isRegularFile(entry->madeBy, entry->externalAttributes, name, entry->nameLength);
    return true;
}

uint64_t directoryEnd(const ZipDirectoryReader* reader)
{
    return reader->place.offset + reader->place.size;
}

bool entrySignatureAt(ZipDirectoryReader* reader, uint64_t end)
{
    const uint8_t* bytes = end - reader->next >= 4 ? bytesAt(reader, reader->next, 4) : nullptr;
    return bytes != nullptr && le32(bytes) == kEntrySignature;
}

}  // namespace

size_t decideZipName(const uint8_t* stored, size_t storedLength, uint16_t flags, const uint8_t* extra,
                     size_t extraLength, char* name)
{
    const uint8_t* text = stored;
    size_t textLength = storedLength;
    bool cp437 = false;
    if ((flags & kZipUtf8Flag) == 0 && !findUnicodePath(extra, extraLength, stored, storedLength, &text, &textLength))
        cp437 = !isUtf8(stored, storedLength);
    size_t length = 0;
    for (size_t i = 0; i < textLength; i++)
        length += putNameByte(text[i], cp437, name + length);
    name[length] = '\0';
    return length;
}

bool openZipDirectory(ZipDirectoryReader* reader, int fd, uint8_t* window, char* name)
{
    *reader = ZipDirectoryReader{};
    reader->fd = fd;
    reader->window = window;
    reader->name = name;
    uint64_t recordsOffset;
    if (!regularFileSize(fd, &reader->fileSize) || !readEndRecords(reader, &recordsOffset))
        return false;
    const ZipDirectoryPlace& place = reader->place;
    if (place.entries == 0 || place.size < kZipEntryFixedSize || place.offset > recordsOffset ||
        recordsOffset - place.offset < place.size)
        return false;
    reader->next = place.offset;
    return entrySignatureAt(reader, directoryEnd(reader));
}

ZipEntryStep nextZipEntry(ZipDirectoryReader* reader, ZipEntry* entry)
{
    const uint64_t end = directoryEnd(reader);
    if (reader->next == end)
        return ZipEntryStep::end;
    // Bytes after the entries the end record counts (a signature record, say)
    // are no entries.
    if (!entrySignatureAt(reader, end))
        return reader->entriesRead >= reader->place.entries ? ZipEntryStep::end : ZipEntryStep::damaged;
    const uint8_t* fixed = end - reader->next >= kZipEntryFixedSize ? bytesAt(reader, reader->next, kZipEntryFixedSize)
                                                                    : nullptr;
    if (fixed == nullptr)
        return ZipEntryStep::damaged;
    const size_t used = kZipEntryFixedSize + le16(fixed + 28) + le16(fixed + 30);
    const uint64_t length = used + le16(fixed + 32);
    const uint8_t* bytes = end - reader->next >= length ? bytesAt(reader, reader->next, used) : nullptr;
    if (bytes == nullptr || !readEntry(bytes, reader->name, entry))
        return ZipEntryStep::damaged;
    reader->next += length;
    reader->entriesRead++;
    return ZipEntryStep::entry;
}

bool zipLocalHeaderAt(int fd, uint64_t offset, uint64_t limit, uint16_t* method)
{
    uint8_t header[kLocalHeaderSize];
    if (offset > limit || limit - offset < kLocalHeaderSize ||
        readFileAt(fd, offset, header, sizeof header) != static_cast<long>(sizeof header) ||
        le32(header) != kLocalHeaderSignature)
        return false;
    if (method != nullptr)
        *method = le16(header + 8);
    return true;
}
