// A zip archive's central directory, read by hand from a file that can seek:
// where it lies (the end-of-central-directory record, and the zip64 one),
// and its entries one by one, each with what the archive walk needs to find
// its member and judge it, and its name as it reads on every platform. The
// directory is read through a window of fixed size, so that one of any size
// costs no more memory than its largest entry.
#ifndef VELDRAM_ZIP_DIRECTORY_H
#define VELDRAM_ZIP_DIRECTORY_H

#include <cstddef>
#include <cstdint>

enum : size_t {
    // The fixed part of a central directory entry.
    kZipEntryFixedSize = 46,
    // The most bytes a name, an extra field or a comment holds.
    kZipLongestField = 65535,
    // The window: room for an entry's fixed part, its name and its extra
    // field. The end records' search (at most 65,557 bytes and the 20 of the
    // zip64 locator) fits as well.
    kZipWindowSize = kZipEntryFixedSize + kZipLongestField + kZipLongestField,
    // Room for an entry's name in UTF-8 and the zero that ends it: a byte
    // of the stored name takes at most three bytes there.
    kZipNameSize = 3 * kZipLongestField + 1,
};

enum : uint16_t {
    kZipEncryptedFlag = 1 << 0,   // general purpose bit 0
    kZipUtf8Flag = 1 << 11,       // general purpose bit 11: the name is UTF-8
};

// Where the central directory lies, as the end records give it.
struct ZipDirectoryPlace {
    uint64_t offset;   // of its first entry
    uint64_t size;     // its bytes, entries only
    uint64_t entries;  // how many the end record counts
};

// One entry of the central directory. The pointers are the reader's: they
// hold until its next entry is read.
struct ZipEntry {
    const uint8_t* storedName;    // the name's bytes as stored
    size_t storedNameLength;
    const char* name;             // the name as decideZipName gives it, zero-ended
    size_t nameLength;
    uint16_t madeBy;              // version made by: the system in the high byte
    uint16_t flags;               // general purpose bits
    uint16_t method;              // compression method
    uint32_t crc32;
    uint64_t compressedSize;
    uint64_t size;
    uint64_t localHeaderOffset;   // where the member's local header begins
    uint32_t externalAttributes;
    bool encrypted;               // bit 0 of the flags
    bool regularFile;             // neither a folder nor a link nor another kind
};

// A central directory being read from a file. The fields belong to the
// functions below.
struct ZipDirectoryReader {
    int fd;
    uint64_t fileSize;
    ZipDirectoryPlace place;
    uint8_t* window;              // kZipWindowSize bytes, the caller's
    uint64_t windowStart;         // the file offset of window[0]
    size_t windowLength;          // bytes of the file in the window
    char* name;                   // kZipNameSize bytes, the caller's
    uint64_t next;                // the file offset of the next entry
    uint64_t entriesRead;
};

// Finds the central directory of the zip archive on fd, which must be a
// regular file. True when the end records are sound, place the directory
// within the file before them, and its first entry begins where they say;
// false when there is none to read (no end record, an archive on several
// disks, a directory with no entry, offsets past the file). window and name
// are buffers of kZipWindowSize and kZipNameSize bytes that the reader uses
// from then on. fd is not moved from where it stands except on Windows, and
// stays open.
bool openZipDirectory(ZipDirectoryReader* reader, int fd, uint8_t* window, char* name);

enum class ZipEntryStep {
    entry,    // *entry is the next one
    end,      // the directory has no more entries
    damaged,  // the next entry cannot be read: neither it nor any after it
};

// Reads the next entry of the directory, in the order it lists them.
ZipEntryStep nextZipEntry(ZipDirectoryReader* reader, ZipEntry* entry);

// Whether a local file header begins at offset and ends, fixed part, before
// limit: its signature in place, as the directory promises. *method is then
// its compression method, when method is not null.
bool zipLocalHeaderAt(int fd, uint64_t offset, uint64_t limit, uint16_t* method = nullptr);

// The name of an entry as it reads on every platform, in UTF-8, decided in
// this order: the UTF-8 flag set (bit 11 of flags): the stored bytes as they
// are, even if they are not UTF-8; else an Info-ZIP Unicode Path extra field
// (0x7075, version 1) whose CRC-32 is that of the stored name, holding
// UTF-8: its name; else stored bytes that are UTF-8: those; else the stored
// bytes as code page 437. In any of these a backslash is written as a slash,
// the separator that some Windows programs store as a backslash, and a zero
// byte as U+FFFD, so that the name ends only at its end. Writes the name and
// a closing zero into name (kZipNameSize bytes) and returns its length.
size_t decideZipName(const uint8_t* stored, size_t storedLength, uint16_t flags, const uint8_t* extra,
                     size_t extraLength, char* name);

#endif
