// Builds cartridge images for the tests and the bundled examples.
#ifndef VELDRAM_TESTS_IMAGE_WRITER_H
#define VELDRAM_TESTS_IMAGE_WRITER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ImageFields {
    std::string title;      // at most 12 bytes; zero-padded
    std::string gameCode;   // 4 bytes, zero bytes allowed
    std::string makerCode;  // 2 bytes, zero bytes allowed
    uint8_t unitCode = 0;
    uint8_t deviceType = 0;
    uint8_t version = 0;
    int complement = -1;    // the stored byte; -1 stores the right one
};

// (0 - 0x19 - the sum of bytes 0xA0..0xBC) mod 256.
uint8_t headerComplement(const std::string& image);

// An image of the given size (it may be shorter than a header: then it is
// cut), with the fields set and the rest filled with ROM-like bytes: runs of
// pseudo-random bytes from seed and runs of 0xFF.
std::string makeImage(const ImageFields& fields, size_t size = 1024, uint32_t seed = 0);

// size pseudo-random bytes from seed (std::mt19937), the same on every
// machine: data no DAT or header could tell from a real dump's.
std::string randomBytes(size_t size, uint32_t seed);

// One complete gzip member holding bytes.
std::string gzipMember(const std::string& bytes, int level = 9);

// A gzip member of stored (uncompressed) deflate blocks, a new block starting
// at each offset in starts, so that every decompressed byte sits at a known
// place in the member.
struct StoredMember {
    std::string bytes;
    std::vector<size_t> blockHeaders;  // where each block's 5-byte header is
    size_t trailer;                    // where the CRC-32 and length are
};
StoredMember storedGzipMember(const std::string& bytes, const std::vector<size_t>& starts);

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);

#endif
