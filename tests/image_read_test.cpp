// The image reader. Its header read stands in for zlib's gz reader: on every
// shape of input it must deliver the same bytes and fail where it fails, the
// same with sums asked for as without. On top of that it keeps its bounds
// (1 MiB of input for a header, 64 MiB of image for the sums), takes only a
// file's own first bytes for an archive's, and sums files and archive
// members alike.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "archive_writer.h"
#include "listing_rows.h"
#include "reading/image_read.h"

namespace {

const size_t kMost = static_cast<size_t>(kMostImageBytes);

std::string text(const char* message)
{
    return message != nullptr ? message : "";
}

// One reader for a test, as the run has one: whatever it read before must
// not change what it reads next. It counts the bytes it reports as read.
class Reader {
public:
    Reader() : reader_(new ImageReader)
    {
        const ReadProgress progress = {count, &reported};
        startImageReader(reader_.get(), &progress);
    }
    ~Reader() { endImageReader(reader_.get()); }
    ImageReader* get() { return reader_.get(); }
    uint64_t reported = 0;

private:
    static void count(void* context, size_t bytes) { *static_cast<uint64_t*>(context) += bytes; }
    std::unique_ptr<ImageReader> reader_;
};

// What a read gave, in a form that compares and prints.
struct Outcome {
    long headerBytes = -1;
    std::string header;  // the bytes that came
    std::string failure;
    ArchiveKind archive = ArchiveKind::none;
    std::string sumsFailure;
    uint64_t size = 0;
    uint32_t crc = 0;
    uint64_t reported = 0;    // bytes the progress was told of
    long long sourceRead = -1;  // where the file stood after the read; -1 for a pipe
};

Outcome outcomeOf(Reader* reader, const ImageSource* source, bool sums)
{
    ImageRead read;
    reader->reported = 0;
    readImage(reader->get(), source, sums, &read);
    Outcome outcome;
    outcome.headerBytes = read.headerBytes;
    if (read.headerBytes > 0)
        outcome.header.assign(reinterpret_cast<const char*>(&read.header), static_cast<size_t>(read.headerBytes));
    outcome.failure = text(read.failure);
    outcome.archive = read.archive;
    outcome.sumsFailure = text(read.sumsFailure);
    outcome.size = read.sums.size;
    outcome.crc = read.sums.crc32;
    outcome.reported = reader->reported;
    return outcome;
}

Outcome readFd(Reader* reader, int fd, bool sums)
{
    const ImageSource source = fileSource(fd);
    Outcome outcome = outcomeOf(reader, &source, sums);
    outcome.sourceRead = static_cast<long long>(lseek(fd, 0, SEEK_CUR));
    return outcome;
}

Outcome readPath(Reader* reader, const std::string& path, bool sums)
{
    const int fd = open(path.c_str(), O_RDONLY);
    Outcome outcome = readFd(reader, fd, sums);
    close(fd);
    return outcome;
}

std::string scratchPath()
{
    const char* folder = getenv("TMPDIR");
    return std::string(folder != nullptr ? folder : "/tmp") + "/veldram-read-" + std::to_string(getpid());
}

// The bytes come through a pipe from cat, which stops when the reader closes
// its end. A program of the machine's own, not a thread or a child of the
// test: under qemu-user an emulated writer whose reader went away may spin
// for ever instead of ending.
Outcome readThroughPipe(Reader* reader, const std::string& bytes, bool sums)
{
    const std::string path = scratchPath() + "-pipe";
    writeFile(path, bytes);
    FILE* pipe = popen(("exec cat '" + path + "'").c_str(), "r");
    if (pipe == nullptr)
        return Outcome{};
    Outcome outcome = readFd(reader, fileno(pipe), sums);
    pclose(pipe);
    unlink(path.c_str());
    return outcome;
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

// The reference: a 512-byte gzread through a 256-byte gz buffer.
Outcome readWithGzReader(const std::string& path)
{
    gzFile file = gzopen(path.c_str(), "rb");
    gzbuffer(file, 256);
    char buffer[512];
    int got = gzread(file, buffer, sizeof buffer);
    gzclose(file);
    Outcome outcome;
    outcome.headerBytes = got;
    outcome.header = got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
    return outcome;
}

std::vector<std::pair<std::string, std::string>> shapes()
{
    const std::string image = makeImage(kGood, 4096);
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

// The header is what the gz reader gives, 192 bytes of it make a header, and
// sums asked for change nothing of it.
TEST(ImageRead, DeliversWhatTheGzReaderDelivers)
{
    const std::string path = scratchPath();
    Reader reader;
    for (const auto& shape : shapes()) {
        SCOPED_TRACE(shape.first);
        writeFile(path, shape.second);
        Outcome expected = readWithGzReader(path);
        for (bool sums : {false, true}) {
            SCOPED_TRACE(sums ? "with sums" : "without sums");
            Outcome got = readPath(&reader, path, sums);
            EXPECT_EQ(got.headerBytes, expected.headerBytes);
            EXPECT_EQ(got.header, expected.header);
            EXPECT_EQ(got.failure, expected.headerBytes >= 192 ? "" : kCantReadHeaderMessage);
            EXPECT_EQ(got.archive, ArchiveKind::none);
        }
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
    const uint32_t crc = crc32Of(image.substr(0, 512));
    for (int i = 0; i < 4; i++)
        member += static_cast<char>(crc >> (8 * i));
    member += std::string("\x00\x02\x00\x00", 4);
    return member;
}

// An image of size bytes: a header, then zeros.
std::string imageOfSize(size_t size)
{
    std::string image = makeImage(kGood, size < 4096 ? size : 4096);
    image.resize(size, '\0');
    return image;
}

// Stored blocks only: the gzip input is larger than the image.
std::string storedGzip(const std::string& image)
{
    std::vector<size_t> starts;
    for (size_t at = 65535; at < image.size(); at += 65535)
        starts.push_back(at);
    return storedGzipMember(image, starts).bytes;
}

enum class Through { file, pipe };

struct ReadCase {
    const char* name;
    // The image, and the bytes of the file that holds it.
    std::function<std::string()> image;
    std::function<std::string(const std::string&)> file;
    const char* failure;      // null: a header of the image's first bytes
    const char* sumsFailure;  // null: the sums of the whole image
};

std::string asItIs(const std::string& image)
{
    return image;
}

std::string deflated(const std::string& image)
{
    return gzipMember(image, 1);
}

std::string endingAtTheBound(const std::string& image)
{
    return memberEndingAt(image, kHeaderInputBound);
}

std::string endingPastTheBound(const std::string& image)
{
    return memberEndingAt(image, kHeaderInputBound + 1);
}

// A zip holding one image: an archive by its first bytes.
std::string zipOfAnImage()
{
    TempDir stage;
    writeArchive(stage / "a.zip", "zip-deflated", {{"a.gba", makeImage(kGood, 2048)}});
    return readFile(stage / "a.zip");
}

// The image's first bytes read as a header, or refused, and with sums asked
// for the whole image summed, or the sums refused.
void checkReads(const std::vector<ReadCase>& cases, Through through)
{
    const std::string path = scratchPath();
    Reader reader;
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (through == Through::pipe ? " through a pipe" : ""));
        const std::string image = c.image();
        const std::string file = c.file(image);
        if (through == Through::file)
            writeFile(path, file);
        const std::string header = image.substr(0, 512);
        for (bool sums : {false, true}) {
            SCOPED_TRACE(sums ? "with sums" : "without sums");
            Outcome got =
                through == Through::file ? readPath(&reader, path, sums) : readThroughPipe(&reader, file, sums);
            EXPECT_EQ(got.failure, text(c.failure));
            EXPECT_EQ(got.archive, ArchiveKind::none);
            if (c.failure == nullptr) {
                EXPECT_EQ(got.headerBytes, static_cast<long>(header.size()));
                EXPECT_TRUE(got.header == header);
            }
            const bool summed = sums && c.failure == nullptr && c.sumsFailure == nullptr;
            EXPECT_EQ(got.sumsFailure, text(sums && c.failure == nullptr ? c.sumsFailure : nullptr));
            EXPECT_EQ(got.size, summed ? image.size() : 0);
            EXPECT_EQ(got.crc, summed ? crc32Of(image) : 0);
            if (summed) {
                EXPECT_EQ(got.reported, image.size() - header.size());
            }
        }
    }
    unlink(path.c_str());
}

const std::vector<ReadCase> kHeaderCases = {
    {"plain 191", [] { return imageOfSize(191); }, asItIs, kCantReadHeaderMessage, nullptr},
    {"plain 192", [] { return imageOfSize(192); }, asItIs, nullptr, nullptr},
    {"plain 512", [] { return imageOfSize(512); }, asItIs, nullptr, nullptr},
    {"gzip 191", [] { return imageOfSize(191); }, deflated, kCantReadHeaderMessage, nullptr},
    {"gzip 192", [] { return imageOfSize(192); }, deflated, nullptr, nullptr},
    {"gzip 512", [] { return imageOfSize(512); }, deflated, nullptr, nullptr},
    {"gzip, header ending at 1 MiB of input", [] { return imageOfSize(512); }, endingAtTheBound, nullptr, nullptr},
    {"gzip, header ending one byte past 1 MiB of input", [] { return imageOfSize(512); }, endingPastTheBound,
     kCantReadHeaderMessage, nullptr},
    // Only a file's own first bytes make an archive: this is an image.
    {"gzip-compressed zip", zipOfAnImage, deflated, nullptr, nullptr},
};

const std::vector<ReadCase> kSumsBoundCases = {
    {"plain 64 MiB", [] { return imageOfSize(kMost); }, asItIs, nullptr, nullptr},
    {"plain 64 MiB + 1", [] { return imageOfSize(kMost + 1); }, asItIs, nullptr, kTooLargeMessage},
    {"gzip 64 MiB", [] { return imageOfSize(kMost); }, deflated, nullptr, nullptr},
    {"gzip 64 MiB + 1", [] { return imageOfSize(kMost + 1); }, deflated, nullptr, kTooLargeMessage},
    // 64 MiB decoded, but more than that read.
    {"stored gzip 64 MiB", [] { return imageOfSize(kMost); }, storedGzip, nullptr, kTooLargeMessage},
};

TEST(ImageRead, WhatMakesAHeader)
{
    checkReads(kHeaderCases, Through::file);
    checkReads(kHeaderCases, Through::pipe);
}

TEST(ImageRead, TheSumsBoundOnFiles)
{
    checkReads(kSumsBoundCases, Through::file);
}

TEST(ImageRead, TheSumsBoundOnPipes)
{
    checkReads(kSumsBoundCases, Through::pipe);
}

// The fixture past the bound is a good gzip file all the same.
TEST(ImageRead, TheHeaderBoundFixtureIsAGoodGzipFile)
{
    const std::string path = scratchPath();
    writeFile(path, endingPastTheBound(imageOfSize(512)));
    EXPECT_EQ(readWithGzReader(path).headerBytes, 512);
    unlink(path.c_str());
}

// A regular file larger than the bound is not read past its header: its size
// tells before any of the rest is read.
TEST(ImageRead, ARegularFileOverTheBoundIsReadNoFurtherThanItsHeader)
{
    const std::string path = scratchPath();
    Reader reader;
    const struct {
        size_t size;
        long long read;  // where the file stands after the read with sums
    } cases[] = {{kMost, static_cast<long long>(kMost)}, {kMost + 1, 768}, {kMost + 4096, 768}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        writeFile(path, makeImage(kGood, 4096));
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.size)), 0);
        EXPECT_EQ(readPath(&reader, path, false).sourceRead, 768);
        Outcome summed = readPath(&reader, path, true);
        EXPECT_EQ(summed.sourceRead, c.read);
        EXPECT_EQ(summed.failure, "");
        EXPECT_EQ(summed.sumsFailure, c.size > kMost ? kTooLargeMessage : "");
    }
    unlink(path.c_str());
}

// A plain zip is an archive, with sums asked for or not, and is not summed.
TEST(ImageRead, AFileWhoseOwnFirstBytesAreAnArchivesIsOne)
{
    const std::string path = scratchPath();
    Reader reader;
    writeFile(path, zipOfAnImage());
    for (bool sums : {false, true}) {
        Outcome got = readPath(&reader, path, sums);
        EXPECT_EQ(got.archive, ArchiveKind::zip);
        EXPECT_EQ(got.failure, "");
        EXPECT_EQ(got.sumsFailure, "");
        EXPECT_EQ(got.reported, 0u);
    }
    unlink(path.c_str());
}

// Every image member of an archive through the reader, as the run reads them.
std::vector<Outcome> readMembers(Reader* reader, const std::string& path, const ArchiveLimits& limits, bool sums)
{
    std::vector<Outcome> outcomes;
    const std::string start = readFile(path).substr(0, 8);
    ArchiveWalk walk;
    const char* message;
    const char* name;
    const int fd = open(path.c_str(), O_RDONLY);
    const ArchiveInput input = {fd, nullptr, 0, nullptr, 0};
    if (beginArchiveWalk(&walk, &input, archiveKind(reinterpret_cast<const uint8_t*>(start.data()), start.size()),
                         &limits, isWalkedMemberName, &message))
        while (nextImageMember(&walk, &name, &message) == MemberStep::image) {
            const ImageSource source = memberSource(&walk);
            outcomes.push_back(outcomeOf(reader, &source, sums));
        }
    endArchiveWalk(&walk);
    close(fd);
    return outcomes;
}

// Members are read under the file's rules: 192 bytes make a header, the sums
// are of the whole member, larger than a piece or not, and a member that is
// itself a zip is an image.
TEST(ImageRead, ArchiveMembersAreSummedAsFilesAre)
{
    TempDir dir;
    Reader reader;
    const std::vector<std::string> images = {imageOfSize(191), imageOfSize(192), imageOfSize(300),
                                             makeImage(kGood, 300 << 10, 5), zipOfAnImage()};
    std::vector<ArchiveMember> members;
    for (size_t i = 0; i < images.size(); i++)
        members.push_back({"m" + std::to_string(i) + ".gba", images[i]});
    for (const char* format : {"zip-deflated", "zip-streamed", "7z-lzma2"}) {
        SCOPED_TRACE(format);
        writeArchive(dir / "pack", format, members);
        for (bool sums : {false, true}) {
            SCOPED_TRACE(sums ? "with sums" : "without sums");
            std::vector<Outcome> got = readMembers(&reader, dir / "pack", kArchiveLimits, sums);
            ASSERT_EQ(got.size(), images.size());
            for (size_t i = 0; i < images.size(); i++) {
                SCOPED_TRACE(i);
                const bool header = images[i].size() >= 192;
                EXPECT_TRUE(got[i].header == images[i].substr(0, 512));
                EXPECT_EQ(got[i].failure, header ? "" : kCantReadHeaderMessage);
                EXPECT_EQ(got[i].archive, ArchiveKind::none);
                EXPECT_EQ(got[i].sumsFailure, "");
                EXPECT_EQ(got[i].size, sums && header ? images[i].size() : 0);
                EXPECT_EQ(got[i].crc, sums && header ? crc32Of(images[i]) : 0);
            }
        }
    }
}

// The walk's bound on decoded bytes holds while a member is summed, and its
// message is the sums' failure.
TEST(ImageRead, AMemberSummedWithinTheDecodedBound)
{
    TempDir dir;
    Reader reader;
    const std::string image = makeImage(kGood, 1024);
    // A deflated zip member costs libarchive's read-ahead as well.
    const struct {
        const char* format;
        unsigned long long readAhead;
    } cases[] = {{"zip-deflated", kZipReadAhead}, {"zip-stored", 0}, {"7z-lzma2", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        writeArchive(dir / "one", c.format, {{"game.gba", image}});
        std::vector<Outcome> within = readMembers(&reader, dir / "one", {100, 1024 + c.readAhead}, true);
        ASSERT_EQ(within.size(), 1u);
        EXPECT_EQ(within[0].sumsFailure, "");
        EXPECT_EQ(within[0].size, image.size());
        std::vector<Outcome> over = readMembers(&reader, dir / "one", {100, 1023 + c.readAhead}, true);
        ASSERT_EQ(over.size(), 1u);
        EXPECT_EQ(over[0].failure, "");
        EXPECT_EQ(over[0].sumsFailure, kDecodedLimitMessage);
    }
}

}  // namespace
