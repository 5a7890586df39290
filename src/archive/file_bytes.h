// The bytes of an archive file as its own readers take them: little-endian
// numbers, the file's size, and reads at an offset or on from where it
// stands, the same on POSIX and on Windows.
#ifndef VELDRAM_ARCHIVE_FILE_BYTES_H
#define VELDRAM_ARCHIVE_FILE_BYTES_H

#include <cstddef>
#include <cstdint>

inline uint16_t le16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

inline uint32_t le32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(le16(bytes)) | static_cast<uint32_t>(le16(bytes + 2)) << 16;
}

inline uint64_t le64(const uint8_t* bytes)
{
    return static_cast<uint64_t>(le32(bytes)) | static_cast<uint64_t>(le32(bytes + 4)) << 32;
}

// The size of the regular file open on fd; false for any other kind of file.
bool regularFileSize(int fd, uint64_t* size);

// Reads up to count bytes of fd from where it stands (a pipe, say): fewer
// when fewer are there now, 0 at the end, -1 when the read fails.
long readFileOn(int fd, void* buffer, size_t count);

// Reads up to count bytes of fd at offset, without moving fd on POSIX
// (pread); fewer only at the end of the file. -1 when the read fails.
long readFileAt(int fd, uint64_t offset, void* buffer, size_t count);

#endif
