// The image reader against zlib's gz reader, which it stands in for: on every
// shape of input it must deliver the same bytes and fail where it fails. On
// top of that it stops at its input bound.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "image_writer.h"
#include "reading/image_read.h"

namespace {

struct Outcome {
    long count;
    std::string bytes;
};

// The reference: a 512-byte gzread through a 256-byte gz buffer.
Outcome readWithGzReader(const std::string& path)
{
    gzFile file = gzopen(path.c_str(), "rb");
    gzbuffer(file, 256);
    char buffer[512];
    int got = gzread(file, buffer, sizeof buffer);
    gzclose(file);
    return {got, got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string()};
}

Outcome readWithImageReader(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY);
    uint8_t buffer[512];
    long got = readImageStart(fd, buffer, sizeof buffer);
    close(fd);
    return {got, got > 0 ? std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(got)) : std::string()};
}

std::string scratchPath()
{
    const char* folder = getenv("TMPDIR");
    return std::string(folder != nullptr ? folder : "/tmp") + "/veldram-read-" + std::to_string(getpid());
}

// Pseudo-random bytes that do not compress.
std::string noise(size_t size, uint32_t seed)
{
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        seed = seed * 1103515245 + 12345;
        byte = static_cast<char>(seed >> 16);
    }
    return bytes;
}

std::vector<std::pair<std::string, std::string>> shapes()
{
    const std::string image = makeImage({"TITLE", "ABCD", "01"}, 4096);
    const std::string member = gzipMember(image, 9);
    const std::string big = gzipMember(noise(4096, 7), 1);
    const std::string magic("\x1F\x8B", 2);
    std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"one byte", "A"},
        {"one gzip magic byte", "\x1F"},
        {"the two magic bytes alone", magic},
        {"plain 191", image.substr(0, 191)},
        {"plain 192", image.substr(0, 192)},
        {"plain 255", image.substr(0, 255)},
        {"plain 256", image.substr(0, 256)},
        {"plain 257", image.substr(0, 257)},
        {"plain 511", image.substr(0, 511)},
        {"plain 512", image.substr(0, 512)},
        {"plain 4096", image},
        {"gzip whole", member},
        {"gzip of 300", gzipMember(image.substr(0, 300))},
        {"gzip of 512", gzipMember(image.substr(0, 512))},
        {"gzip cut to 200", member.substr(0, 200)},
        {"gzip noise cut mid-way", big.substr(0, 400)},
        {"gzip noise cut at 600", big.substr(0, 600)},
        {"two members", gzipMember(image.substr(0, 300)) + gzipMember(image.substr(300))},
        {"empty member first", gzipMember("") + member},
        {"member then garbage", gzipMember(image.substr(0, 100)) + "garbage after it"},
        {"member then one byte", gzipMember(image.substr(0, 100)) + "x"},
        {"member then magic and junk", gzipMember(image.substr(0, 100)) + magic + "junk"},
        {"magic then junk", magic + noise(600, 3)},
        {"stored member", storedGzipMember(image.substr(0, 1024), {100, 500, 700}).bytes},
    };
    // Every byte of a short member damaged in turn, and truncated at each length.
    const std::string small = gzipMember(image.substr(0, 700), 6);
    for (size_t at = 0; at < small.size(); at++) {
        std::string damaged = small;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x55);
        cases.push_back({"damaged at " + std::to_string(at), damaged});
        cases.push_back({"cut at " + std::to_string(at), small.substr(0, at)});
    }
    return cases;
}

TEST(ImageRead, DeliversWhatTheGzReaderDelivers)
{
    const std::string path = scratchPath();
    for (const auto& shape : shapes()) {
        SCOPED_TRACE(shape.first);
        writeFile(path, shape.second);
        Outcome expected = readWithGzReader(path);
        Outcome got = readWithImageReader(path);
        EXPECT_EQ(got.count, expected.count);
        EXPECT_EQ(got.bytes, expected.bytes);
    }
    unlink(path.c_str());
}

// A gzip member whose 512 image bytes end exactly `end` bytes into the file:
// a long name in the gzip header and empty stored blocks before them.
std::string memberEndingAt(const std::string& image, size_t end)
{
    const size_t emptyBlocks = 100000;
    const size_t fixedPart = 10 + 1 + 5 * emptyBlocks + 5 + 512;
    std::string member("\x1F\x8B\x08\x08\0\0\0\0\0\x03", 10);  // FNAME set
    member += std::string(end - fixedPart, 'n') + std::string(1, '\0');
    for (size_t i = 0; i < emptyBlocks; i++)
        member += std::string("\x00\x00\x00\xFF\xFF", 5);
    member += std::string("\x01\x00\x02\xFF\xFD", 5) + image.substr(0, 512);  // final block, 512 bytes
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(image.data()), 512);
    for (int i = 0; i < 4; i++)
        member += static_cast<char>(crc >> (8 * i));
    member += std::string("\x00\x02\x00\x00", 4);
    return member;
}

TEST(ImageRead, StopsAtTheInputBound)
{
    const std::string path = scratchPath();
    const std::string image = makeImage({"TITLE", "ABCD", "01"}, 512);
    writeFile(path, memberEndingAt(image, kImageInputBound));
    Outcome within = readWithImageReader(path);
    EXPECT_EQ(within.count, 512);
    EXPECT_EQ(within.bytes, image);
    writeFile(path, memberEndingAt(image, kImageInputBound + 1));
    EXPECT_EQ(readWithGzReader(path).count, 512) << "the fixture itself must be good";
    EXPECT_EQ(readWithImageReader(path).count, -1);
    unlink(path.c_str());
}

}  // namespace
