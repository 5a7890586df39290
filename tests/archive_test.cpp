// The archive walk on archives made here: which files are archives, which
// members are images and in what order, what each fault gives, and both sides
// of each bound (small bounds here; the tool's own in cli_test).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive_writer.h"
#include "listing_rows.h"
#include "seven_zip_writer.h"

namespace {

std::string bytesOf(const char* text, size_t size)
{
    return std::string(text, size);
}

TEST(ArchiveKind, OnlyTheTwoSignaturesCount)
{
    const struct {
        std::string bytes;
        ArchiveKind kind;
    } cases[] = {
        {bytesOf("PK\3\4\x14\0", 6), ArchiveKind::zip},
        {bytesOf("PK\3\4", 4), ArchiveKind::zip},
        {bytesOf("PK\3", 3), ArchiveKind::none},
        {bytesOf("PK\5\6", 4), ArchiveKind::none},  // an empty zip's end record
        {bytesOf("PK\7\x08PK\3\4", 8), ArchiveKind::none},
        {bytesOf("7z\xBC\xAF\x27\x1C\0\4", 8), ArchiveKind::sevenZip},
        {bytesOf("7z\xBC\xAF\x27\x1C", 6), ArchiveKind::sevenZip},
        {bytesOf("7z\xBC\xAF\x27", 5), ArchiveKind::none},
        {bytesOf("7z\xBC\xAF\x27\x1D", 6), ArchiveKind::none},
        {bytesOf("\x1F\x8B\x08\0", 4), ArchiveKind::none},
        {makeImage(kGood, 512), ArchiveKind::none},  // an ARM branch first
        {"", ArchiveKind::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        EXPECT_EQ(archiveKind(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.kind);
    }
}

// Bytes read, short enough for a failure message: their length and CRC-32.
std::string digest(const std::string& bytes)
{
    return std::to_string(bytes.size()) + " bytes, crc " + std::to_string(crc32Of(bytes));
}

std::string start(const std::string& image)
{
    return digest(image.substr(0, 512));
}

struct Walked {
    std::vector<std::string> names;     // image members, in order
    std::vector<std::string> starts;    // a digest of what was read of each, or its message
    std::string ending;                 // "" at a clean end, else the message
    unsigned long long read = 0;        // bytes of a zip libarchive read or skipped
    unsigned long long decoded = 0;     // what the walk counted as decoded
};

ArchiveKind kindOf(const std::string& path)
{
    std::string start = readFile(path).substr(0, 8);
    return archiveKind(reinterpret_cast<const uint8_t*>(start.data()), start.size());
}

// Where the walk takes an archive from: its file, or a pipe that cat feeds
// (a program of the machine's own, which ends when the walk closes its end).
enum class From { file, pipe };

class ArchiveInputFile {
public:
    ArchiveInputFile(const std::string& path, From from)
        : pipe_(from == From::pipe ? popen(("exec cat '" + path + "'").c_str(), "r") : nullptr),
          fd_(pipe_ != nullptr ? fileno(pipe_) : from == From::file ? open(path.c_str(), O_RDONLY) : -1)
    {
    }
    ~ArchiveInputFile()
    {
        if (pipe_ != nullptr)
            pclose(pipe_);
        else if (fd_ >= 0)
            close(fd_);
    }
    ArchiveInputFile(const ArchiveInputFile&) = delete;
    ArchiveInputFile& operator=(const ArchiveInputFile&) = delete;
    int fd() const { return fd_; }

private:
    FILE* pipe_;
    int fd_;
};

// A case's trace: the format and where it is read from.
std::string inputName(const char* format, From from)
{
    return format + std::string(from == From::pipe ? " on a pipe" : " in a file");
}

// Walks the archive at path, reading up to readSize bytes of each image
// member in one read.
Walked walk(const std::string& path, const ArchiveLimits& limits, size_t readSize = 512, From from = From::file)
{
    Walked result;
    ArchiveWalk walk;
    const char* message = nullptr;
    const ArchiveInputFile file(path, from);
    const ArchiveInput input = {file.fd(), nullptr, 0, nullptr, 0};
    if (!beginArchiveWalk(&walk, &input, kindOf(path), &limits, isWalkedMemberName, &message)) {
        endArchiveWalk(&walk);
        result.ending = message;
        return result;
    }
    const char* name;
    MemberStep step;
    while ((step = nextImageMember(&walk, &name, &message)) == MemberStep::image) {
        result.names.push_back(name);
        std::string buffer(readSize, '\0');
        long got = readMember(&walk, &buffer[0], buffer.size(), &message);
        result.starts.push_back(got < 0 ? std::string(message) : digest(buffer.substr(0, static_cast<size_t>(got))));
    }
    if (step == MemberStep::failed)
        result.ending = message;
    result.read = walk.memberBytes.counted;
    result.decoded = walk.decoded;
    endArchiveWalk(&walk);
    return result;
}

const ArchiveLimits kRoomy = {100, 1 << 30};

// A zip whose central directory lists no member: the walk goes by the local
// headers.
const char kCutSuffix[] = "+cut";

// writeArchive, and a format with kCutSuffix written, then its central
// directory left out, the end record that follows counting no entry.
void writeTestArchive(const std::string& path, std::string format, const std::vector<ArchiveMember>& members)
{
    const size_t cut = format.find(kCutSuffix);
    writeArchive(path, format.substr(0, cut), members);
    if (cut == std::string::npos)
        return;
    const std::string zip = readFile(path);
    const size_t end = zip.rfind(std::string("PK\5\6", 4));
    size_t directory = 0;
    for (size_t i = 4; i-- > 0;)
        directory = directory << 8 | static_cast<uint8_t>(zip[end + 16 + i]);
    writeFile(path, zip.substr(0, directory) + std::string("PK\5\6", 4) + std::string(18, '\0'));
}

const char* const kEveryFormat[] = {"zip-stored",  "zip-deflated",      "zip64",    "zip-streamed",
                                    "zip-infozip", "zip-streamed+cut", "7z-lzma2", "7z-deflate"};

class ArchiveWalkTest : public ::testing::Test {
protected:
    TempDir dir;
};

// Regular files ending in .gba, .agb, .mb or .bin in any case, in archive
// order, each read from its first byte; nothing else.
TEST_F(ArchiveWalkTest, ImageMembersInArchiveOrderInEveryFormat)
{
    const std::string image = makeImage(kGood, 4096, 1);
    const std::string other = makeImage(kGood, 2048, 2);
    const std::vector<ArchiveMember> members = {
        {"readme.txt", "text"},      {"z/Last.GBA", image},  {"game.gba.txt", image},
        {"b.agb", other},            {"game.gb", image},     {"c.Mb", image},
        {"D.BIN", other},            {"gba", image},         {"tiny.gba", "short"},
    };
    for (const char* format : kEveryFormat) {
        SCOPED_TRACE(format);
        const std::string path = dir / (std::string(format) + ".arc");
        writeTestArchive(path, format, members);
        Walked result = walk(path, kRoomy);
        EXPECT_EQ(result.names, (std::vector<std::string>{"z/Last.GBA", "b.agb", "c.Mb", "D.BIN", "tiny.gba"}));
        EXPECT_EQ(result.starts, (std::vector<std::string>{start(image), start(other),
                                                            start(image), start(other), digest("short")}));
        EXPECT_EQ(result.ending, "");
    }
}

// A gzip image and a zip are members the walk stops at in every format; in a
// 7z, whose list counts the image members before the walk, as in a zip.
TEST_F(ArchiveWalkTest, GzipImagesAndZipsAreWalkedInEveryFormat)
{
    const std::string image = makeImage(kGood, 4096, 1);
    const std::string packed = gzipMember(image);
    writeArchive(dir / "inner.zip", "zip-stored", {{"a.gba", image}});
    const std::vector<ArchiveMember> members = {
        {"x.GBA.gz", packed}, {"notes.gz", packed}, {"inner.zip", readFile(dir / "inner.zip")}, {"last.bin", image}};
    for (const char* format : kEveryFormat) {
        SCOPED_TRACE(format);
        const std::string path = dir / (std::string(format) + ".arc");
        writeTestArchive(path, format, members);
        Walked result = walk(path, kRoomy);
        EXPECT_EQ(result.names, (std::vector<std::string>{"x.GBA.gz", "inner.zip/a.gba", "last.bin"}));
        EXPECT_EQ(result.starts, (std::vector<std::string>{start(packed), start(image), start(image)}));
        EXPECT_EQ(result.ending, "");
    }
}

TEST_F(ArchiveWalkTest, WhatEachFaultGives)
{
    const std::string image = makeImage(kGood, 4096, 1);
    writeArchive(dir / "none.zip", "zip-deflated", {{"readme.txt", "text"}, {"game.gb", image}});
    writeArchive(dir / "none.7z", "7z-lzma2", {{"readme.txt", "text"}});
    writeArchive(dir / "locked.zip", "zip-stored", {{"locked.gba", image}, {"open.gba", image}});
    writeArchive(dir / "sealed.zip", "zip-encrypted", {{"a.gba", image}});
    writeArchive(dir / "sealed2.zip", "zip-encrypted", {{"readme.txt", "text"}, {"a.gba", image}});
    writeTestArchive(dir / "sealed2-cut.zip", std::string("zip-encrypted") + kCutSuffix,
                     {{"readme.txt", "text"}, {"a.gba", image}});
    writeFile(dir / "junk.zip", bytesOf("PK\3\4", 4) + std::string(100, 'x'));
    writeFile(dir / "junk.7z", bytesOf("7z\xBC\xAF\x27\x1C", 6) + std::string(100, 'x'));
    writeArchive(dir / "whole.zip", "zip-stored", {{"first.gba", image}, {"second.gba", image}});
    std::string zip = readFile(dir / "whole.zip");
    // The second member's header cut off: the first still lists.
    writeFile(dir / "cut.zip", zip.substr(0, zip.find("second.gba") - 10));

    EXPECT_EQ(walk(dir / "none.zip", kRoomy).ending, kNoImageMessage);
    EXPECT_EQ(walk(dir / "none.7z", kRoomy).ending, kNoImageMessage);
    Walked locked = walk(dir / "locked.zip", kRoomy);
    EXPECT_EQ(locked.starts, (std::vector<std::string>{kEncryptedMessage, start(image)}));
    EXPECT_EQ(locked.ending, "");
    EXPECT_EQ(walk(dir / "sealed.zip", kRoomy).starts, std::vector<std::string>{kEncryptedMessage});
    // Sizes stand after the data here, and encrypted data cannot be read to
    // find them: only the central directory leads on; without it the walk
    // cannot go on.
    Walked sealed2 = walk(dir / "sealed2.zip", kRoomy);
    EXPECT_EQ(sealed2.names, std::vector<std::string>{"a.gba"});
    EXPECT_EQ(sealed2.starts, std::vector<std::string>{kEncryptedMessage});
    EXPECT_EQ(sealed2.ending, "");
    Walked sealed2Cut = walk(dir / "sealed2-cut.zip", kRoomy);
    EXPECT_TRUE(sealed2Cut.names.empty());
    EXPECT_EQ(sealed2Cut.ending, kEncryptedMessage);
    EXPECT_EQ(walk(dir / "junk.zip", kRoomy).ending, "Couldn't read header");
    EXPECT_EQ(walk(dir / "junk.7z", kRoomy).ending, "Couldn't read header");
    EXPECT_EQ(walk(dir / "missing.zip", kRoomy).ending, "Couldn't read header");
    Walked cut = walk(dir / "cut.zip", kRoomy);
    EXPECT_EQ(cut.names, std::vector<std::string>{"first.gba"});
    EXPECT_EQ(cut.ending, kDamagedArchiveMessage);
}

// A zip walked by its central directory: a member whose local header or
// first bytes are damaged costs its own row, and the walk goes on at the
// next member the directory names; an entry of the directory that cannot be
// read ends the walk.
TEST_F(ArchiveWalkTest, ADamagedMemberCostsItsOwnRow)
{
    const std::string images[] = {makeImage(kGood, 4096, 1), makeImage(kGood, 4096, 2), makeImage(kGood, 4096, 3)};
    writeArchive(dir / "three.zip", "zip-deflated",
                 {{"first.gba", images[0]}, {"second.gba", images[1]}, {"third.gba", images[2]}});
    const std::string zip = readFile(dir / "three.zip");
    const size_t local = zip.find("second.gba") - 30;
    const size_t entry = zip.rfind("second.gba") - 46;
    auto changed = [&](size_t at, size_t count) {
        std::string bytes = zip;
        for (size_t i = at; i < at + count; i++)
            bytes[i] = static_cast<char>(bytes[i] ^ 0xA5);
        return bytes;
    };
    const std::vector<std::string> all = {"first.gba", "second.gba", "third.gba"};
    const std::vector<std::string> secondDamaged = {start(images[0]), kDamagedMemberMessage, start(images[2])};
    const struct {
        const char* what;
        std::string bytes;
        Walked walked;
    } cases[] = {
        {"the local header from the name on", changed(local + 30, 100), {all, secondDamaged, ""}},
        // A spanning marker where the signature should be: libarchive would
        // look on to the third member's header and read it in the second's
        // place.
        {"the local header's signature", std::string(zip).replace(local + 2, 2, "\7\x08"), {all, secondDamaged, ""}},
        {"the member's first compressed bytes", changed(local + 30 + 10 + 4, 40), {all, secondDamaged, ""}},
        {"the entry's offset past the directory", changed(entry + 42, 4), {all, secondDamaged, ""}},
        {"the directory's second entry", changed(entry, 2),
         {{"first.gba"}, {start(images[0])}, kDamagedArchiveMessage}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir / "damaged.zip", c.bytes);
        const Walked walked = walk(dir / "damaged.zip", kRoomy);
        EXPECT_EQ(walked.names, c.walked.names);
        EXPECT_EQ(walked.starts, c.walked.starts);
        EXPECT_EQ(walked.ending, c.walked.ending);
    }
}

// Every member counts towards the member bound, images or not.
TEST_F(ArchiveWalkTest, TheMemberBoundOnBothSides)
{
    const std::string image = makeImage(kGood, 1024);
    std::vector<ArchiveMember> members = {{"a.gba", image}, {"b.txt", "x"}, {"c.gba", image}};
    // A 7z archive's list of members is read whole before any member is:
    // one that passes the bound gives no row of its own.
    const struct {
        const char* format;
        std::vector<std::string> overNames;
    } cases[] = {{"zip-deflated", {"a.gba"}}, {"7z-lzma2", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        writeArchive(dir / "three", c.format, members);
        Walked within = walk(dir / "three", {3, 1 << 30});
        EXPECT_EQ(within.names, (std::vector<std::string>{"a.gba", "c.gba"}));
        EXPECT_EQ(within.ending, "");
        Walked over = walk(dir / "three", {2, 1 << 30});
        EXPECT_EQ(over.names, c.overNames);
        EXPECT_EQ(over.ending, kMemberLimitMessage);
    }
}

// What counts towards the decoded-bytes bound: the bytes read, and every
// member the walk must decode through. In a 7z block that is each member
// before an image; in a zip without its central directory, a member whose
// size only its end tells. A zip member of known size, and any member of a
// zip walked by its directory, is passed undecoded.
TEST_F(ArchiveWalkTest, TheDecodedBoundOnBothSides)
{
    const std::string image = makeImage(kGood, 1024);
    const std::vector<ArchiveMember> members = {{"pad.dat", std::string(10000, 'p')}, {"game.gba", image}};
    const Walked listed = {{"game.gba"}, {start(image)}, ""};
    const Walked refused = {{"game.gba"}, {kDecodedLimitMessage}, ""};
    // A zip member whose size only its end tells is read to its end to find
    // the next member: the image is listed, and the walk stops after it.
    const Walked stoppedAfter = {{"game.gba"}, {start(image)}, kDecodedLimitMessage};
    // A compressed zip member read costs libarchive's read-ahead too: in a
    // zip without its central directory each member read, whose method the
    // walk cannot see.
    const struct {
        const char* format;
        unsigned long long fits;  // the least bound that lists the image with no error
        Walked overResult;        // with one byte less
    } cases[] = {
        {"7z-lzma2", 10000 + 512, refused},
        {"7z-deflate", 10000 + 512, refused},
        {"zip-streamed+cut", 10000 + 1024 + 2 * kZipReadAhead, stoppedAfter},
        {"zip-streamed", 512 + kZipReadAhead, refused},
        {"zip-deflated", 512 + kZipReadAhead, refused},
        {"zip-stored", 512, refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        writeTestArchive(dir / "padded", c.format, members);
        Walked within = walk(dir / "padded", {100, c.fits});
        EXPECT_EQ(within.names, listed.names);
        EXPECT_EQ(within.starts, listed.starts);
        EXPECT_EQ(within.ending, listed.ending);
        Walked over = walk(dir / "padded", {100, c.fits - 1});
        EXPECT_EQ(over.names, c.overResult.names);
        EXPECT_EQ(over.starts, c.overResult.starts);
        EXPECT_EQ(over.ending, c.overResult.ending);
    }
}

// Every byte libarchive reads or skips of a zip counts, whatever it decodes:
// past one member, a tail of zero bytes with no header in it is searched
// only as far as the bound, by the central directory or without one. In a
// file, twice its size more is room to search it to its end; on a stream,
// where the tail earns nothing, the bound stays the fixed allowance and what
// the walk handed out of the image (the 512 bytes read).
TEST_F(ArchiveWalkTest, TheReadBoundOnBothSides)
{
    const std::string image = makeImage(kGood, 1024);
    const unsigned long long kTail = 4 << 20;
    const unsigned long long kReadBound = 1 << 20;
    const Walked stopped = {{"game.gba"}, {start(image)}, kReadLimitMessage};
    const struct {
        const char* format;
        From from;
        unsigned long long most;  // the bytes read at the bound
        bool searchedToTheEnd;    // with two bytes more to read for each byte of the file
    } cases[] = {
        {"zip-stored+cut", From::file, kReadBound, true},
        {"zip-streamed+cut", From::file, kReadBound, true},
        {"zip-stored+cut", From::pipe, kReadBound + 512, false},
        {"zip-streamed+cut", From::pipe, kReadBound + 512, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(inputName(c.format, c.from));
        writeTestArchive(dir / "tail.zip", c.format, {{"game.gba", image}});
        const std::string zip = readFile(dir / "tail.zip");
        writeFile(dir / "tail.zip", zip.substr(0, zip.rfind(std::string("PK\5\6", 4))));
        std::filesystem::resize_file(dir / "tail.zip", zip.size() + kTail);
        const Walked over = walk(dir / "tail.zip", {100, 1 << 30, kReadBound}, 512, c.from);
        EXPECT_EQ(over.names, stopped.names);
        EXPECT_EQ(over.starts, stopped.starts);
        EXPECT_EQ(over.ending, stopped.ending);
        EXPECT_EQ(over.read, c.most);
        const Walked scaled = walk(dir / "tail.zip", {100, 1 << 30, kReadBound, 0, 2}, 512, c.from);
        EXPECT_EQ(scaled.ending == kReadLimitMessage, !c.searchedToTheEnd);
        EXPECT_EQ(scaled.read, c.searchedToTheEnd ? zip.size() + kTail : c.most);
        if (c.from == From::pipe)
            continue;
        const Walked within = walk(dir / "tail.zip", {100, 1 << 30, kTail * 2});
        EXPECT_EQ(within.names, stopped.names);
        EXPECT_NE(within.ending, kReadLimitMessage);
        EXPECT_LE(within.read, zip.size() + kTail);
    }
}

// The tool's ratios over small fixed allowances: 64 KiB decoded and 128
// bytes more for each byte of the archive, 128 KiB read and two bytes more
// for each byte of a zip file.
const ArchiveLimits kScaled = {100, 64 << 10, 128 << 10, 128, 2};
// One read takes a whole member of the sizes here.
const size_t kWhole = 16 << 20;

// An image of size bytes, all but its first 512 random: they do not compress.
std::string noiseImage(size_t size, uint32_t seed)
{
    return makeImage(kGood, 512, seed) + randomBytes(size - 512, seed);
}

// A set of images read whole, as sums read them, decodes far more than the
// fixed allowance, within the room its own bytes give: a zip by its central
// directory, or as a stream in a file or on a pipe (where it reads more than
// the fixed allowance too, more than it in one image even, each byte of an
// image earning one more as it is handed out), and a 7z of one solid block.
// The fixed allowance alone stops at the first image.
TEST_F(ArchiveWalkTest, ALegitimateArchiveIsReadWholePastTheFixedAllowance)
{
    std::vector<ArchiveMember> members;
    std::vector<std::string> names;
    std::vector<std::string> wholes;
    for (uint32_t i = 0; i < 8; i++) {
        members.push_back({"g" + std::to_string(i) + ".gba", noiseImage(256 << 10, i + 1)});
        names.push_back(members.back().name);
        wholes.push_back(digest(members.back().bytes));
    }
    const struct {
        const char* format;
        std::vector<From> froms;
    } cases[] = {
        {"zip-deflated", {From::file, From::pipe}},
        {"zip-stored", {From::file, From::pipe}},
        {"zip-streamed+cut", {From::file, From::pipe}},
        {"7z-lzma2", {From::file}},
    };
    for (const auto& c : cases) {
        writeTestArchive(dir / "set", c.format, members);
        for (From from : c.froms) {
            SCOPED_TRACE(inputName(c.format, from));
            const Walked scaled = walk(dir / "set", kScaled, kWhole, from);
            EXPECT_EQ(scaled.names, names);
            EXPECT_EQ(scaled.starts, wholes);
            EXPECT_EQ(scaled.ending, "");
            EXPECT_GE(scaled.decoded, 32 * kScaled.decodedFixed);
            const Walked fixed = walk(dir / "set", {100, kScaled.decodedFixed, kScaled.readFixed}, kWhole, from);
            EXPECT_EQ(fixed.names, std::vector<std::string>{"g0.gba"});
            EXPECT_EQ(fixed.starts, std::vector<std::string>{kDecodedLimitMessage});
            EXPECT_EQ(fixed.ending, "");
        }
    }
}

// A zip bomb: an image's header, then 8 MiB of zero bytes, packed a thousand
// to one or more. Read whole, it passes the room its archive's few KiB give,
// and the walk stops there. Only its header read, it costs nothing more but
// where the walk must decode through it: in a 7z block to reach the next
// image, in a zip without its central directory to find the next member.
TEST_F(ArchiveWalkTest, AZipBombStillStops)
{
    const std::string bomb = makeImage(kGood, 512) + std::string(8 << 20, '\0');
    const std::string image = makeImage(kGood, 1024, 1);
    const std::vector<std::string> both = {"bomb.gba", "after.gba"};
    const struct {
        const char* format;
        From from;
        Walked headers;  // what reading 512 bytes of each image gives
    } cases[] = {
        {"zip-deflated", From::file, {both, {start(bomb), start(image)}, ""}},
        {"zip-deflated", From::pipe, {both, {start(bomb), start(image)}, ""}},
        {"zip-streamed+cut", From::file, {{"bomb.gba"}, {start(bomb)}, kDecodedLimitMessage}},
        {"7z-lzma2", From::file, {{"bomb.gba"}, {start(bomb)}, kDecodedLimitMessage}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(inputName(c.format, c.from));
        writeTestArchive(dir / "bomb", c.format, {{"bomb.gba", bomb}, {"after.gba", image}});
        const Walked whole = walk(dir / "bomb", kScaled, kWhole, c.from);
        EXPECT_EQ(whole.names, std::vector<std::string>{"bomb.gba"});
        EXPECT_EQ(whole.starts, std::vector<std::string>{kDecodedLimitMessage});
        EXPECT_EQ(whole.ending, "");
        const unsigned long long room = kScaled.decodedFixed + 128 * std::filesystem::file_size(dir / "bomb");
        EXPECT_LE(whole.decoded, room + kZipReadAhead + 1);
        const Walked headers = walk(dir / "bomb", kScaled, 512, c.from);
        EXPECT_EQ(headers.names, c.headers.names);
        EXPECT_EQ(headers.starts, c.headers.starts);
        EXPECT_EQ(headers.ending, c.headers.ending);
    }
}

// libarchive inflates a compressed zip member 256 KiB ahead of what it gives:
// 40 members of 256 KiB of zero bytes, a few hundred bytes each packed, cost
// that much each for 512 bytes asked. Counted, they stop the walk within
// the room the archive's bytes give (here 4 MiB and 128 bytes a byte).
TEST_F(ArchiveWalkTest, ManySmallInflatingMembersStillStop)
{
    std::vector<ArchiveMember> members;
    for (int i = 0; i < 40; i++)
        members.push_back({"m" + std::to_string(i) + ".gba", "", 256 << 10});
    writeArchive(dir / "many.zip", "zip-deflated", members);
    const ArchiveLimits limits = {100, 4 << 20, 1 << 30, 128, 2};
    const Walked walked = walk(dir / "many.zip", limits);
    ASSERT_FALSE(walked.starts.empty());
    EXPECT_LT(walked.names.size(), members.size());
    EXPECT_EQ(walked.starts.back(), kDecodedLimitMessage);
    EXPECT_EQ(walked.starts.front(), digest(std::string(512, '\0')));
    EXPECT_EQ(walked.ending, "");
    EXPECT_LE(walked.decoded,
              limits.decodedFixed + 128 * std::filesystem::file_size(dir / "many.zip") + kZipReadAhead + 1);
}

// value into bytes at offset, little-endian, in size bytes.
void putLittleEndian(std::string& bytes, size_t offset, uint64_t value, size_t size)
{
    for (size_t i = 0; i < size; i++)
        bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

// A zip of one member whose central directory names it count times: each
// entry points at the same local header.
std::string withRepeatedEntry(const std::string& zip, size_t count)
{
    const size_t end = zip.rfind(std::string("PK\5\6", 4));
    const size_t entry = zip.rfind(std::string("PK\1\2", 4));
    std::string directory;
    for (size_t i = 0; i < count; i++)
        directory += zip.substr(entry, end - entry);
    std::string record = zip.substr(end);
    putLittleEndian(record, 8, count, 2);
    putLittleEndian(record, 10, count, 2);
    putLittleEndian(record, 12, directory.size(), 4);
    return zip.substr(0, entry) + directory + record;
}

// Entries of a central directory that overlap, all naming one member, make
// libarchive read it again for each: twice the file's size is room to read
// it whole twice, and the third read stops the walk.
TEST_F(ArchiveWalkTest, OverlappingEntriesStopAtTheReadBound)
{
    const std::string image = noiseImage(256 << 10, 9);
    writeArchive(dir / "one.zip", "zip-stored", {{"big.gba", image}});
    writeFile(dir / "many.zip", withRepeatedEntry(readFile(dir / "one.zip"), 50));
    const Walked walked = walk(dir / "many.zip", {100, 1 << 30, 64 << 10, 128, 2}, kWhole);
    EXPECT_EQ(walked.names, std::vector<std::string>(3, "big.gba"));
    EXPECT_EQ(walked.starts, (std::vector<std::string>{digest(image), digest(image), kReadLimitMessage}));
    EXPECT_EQ(walked.ending, "");
    EXPECT_EQ(walked.read, (64 << 10) + 2 * std::filesystem::file_size(dir / "many.zip"));
}

// A nested zip's members count towards the outer archive's member bound, as
// its own would; the bound passed inside it stops the whole walk, its row
// on the nested zip.
TEST_F(ArchiveWalkTest, ANestedZipIsUnderTheOuterBounds)
{
    const std::string image = makeImage(kGood, 1024);
    writeArchive(dir / "inner.zip", "zip-stored", {{"a.gba", image}, {"b.txt", "x"}, {"c.gba", image}});
    writeArchive(dir / "outer.zip", "zip-stored", {{"inner.zip", readFile(dir / "inner.zip")}, {"d.gba", image}});
    const Walked within = walk(dir / "outer.zip", {5, 1 << 30});
    EXPECT_EQ(within.names, (std::vector<std::string>{"inner.zip/a.gba", "inner.zip/c.gba", "d.gba"}));
    EXPECT_EQ(within.ending, "");
    const Walked atOuter = walk(dir / "outer.zip", {4, 1 << 30});
    EXPECT_EQ(atOuter.names, (std::vector<std::string>{"inner.zip/a.gba", "inner.zip/c.gba"}));
    EXPECT_EQ(atOuter.ending, kMemberLimitMessage);
    const Walked inside = walk(dir / "outer.zip", {3, 1 << 30});
    EXPECT_EQ(inside.names, (std::vector<std::string>{"inner.zip/a.gba", "inner.zip"}));
    EXPECT_EQ(inside.starts, (std::vector<std::string>{start(image), kMemberLimitMessage}));
    EXPECT_EQ(inside.ending, "");

    // Decoded: the nested zip's bytes as read from its member, then what its
    // walk decodes (each member read in a stream costs the read-ahead).
    writeArchive(dir / "one.zip", "zip-stored", {{"a.gba", image}});
    const std::string one = readFile(dir / "one.zip");
    writeArchive(dir / "outer.zip", "zip-stored", {{"one.zip", one}, {"d.gba", image}});
    const unsigned long long fits = one.size() + kZipReadAhead + 512 + 512;
    const Walked decoded = walk(dir / "outer.zip", {100, fits});
    EXPECT_EQ(decoded.starts, (std::vector<std::string>{start(image), start(image)}));
    const Walked overDecoded = walk(dir / "outer.zip", {100, fits - 1});
    EXPECT_EQ(overDecoded.starts, (std::vector<std::string>{start(image), kDecodedLimitMessage}));

    // The outer walk's bound passed as it reads the nested zip's bytes, here
    // as the nested walk passes a member of 1 MiB, stops it as its own would.
    const std::string large = makeImage(kGood, 1 << 20);
    writeArchive(dir / "inner.zip", "zip-stored", {{"large.gba", large}, {"a.gba", image}});
    writeArchive(dir / "outer.zip", "zip-stored", {{"inner.zip", readFile(dir / "inner.zip")}, {"d.gba", image}});
    const Walked passing = walk(dir / "outer.zip", {100, 600000});
    EXPECT_EQ(passing.names, (std::vector<std::string>{"inner.zip/large.gba", "inner.zip"}));
    EXPECT_EQ(passing.starts, (std::vector<std::string>{start(large), kDecodedLimitMessage}));
    EXPECT_EQ(passing.ending, "");
}

// A nested zip's bytes are decoded ones of the outer archive, not input: its
// room to decode is what is left of the outer archive's. Here a 7z packs a
// zip of 4 MiB into some 80 KiB: the zip's 4 MiB would give it 512 MiB of
// room, a ratio over the ratio, but the 7z's bytes give some 10 MiB, and its
// bomb of 12 MiB is stopped. (Deflate packs neither the zip's padding, 64
// KiB of random bytes again and again, nor its packed bomb. Its padding is
// read through, on a stream, not handed out: the room to read is ample.)
TEST_F(ArchiveWalkTest, ANestedZipHasNoRoomOfItsOwn)
{
    const std::string block = randomBytes(64 << 10, 5);
    std::string padding;
    for (int i = 0; i < 64; i++)
        padding += block;
    const std::string bomb = makeImage(kGood, 512) + std::string(12 << 20, '\0');
    writeArchive(dir / "inner.zip", "zip-deflated", {{"pad.dat", padding}, {"bomb.gba", bomb}});
    writeArchive(dir / "outer.7z", "7z-lzma2", {{"inner.zip", readFile(dir / "inner.zip")}});
    const ArchiveLimits limits = {100, 64 << 10, 64 << 20, 128, 2};
    ASSERT_LT(limits.decodedFixed + 128 * std::filesystem::file_size(dir / "outer.7z"), 12u << 20);
    const Walked walked = walk(dir / "outer.7z", limits, kWhole);
    EXPECT_EQ(walked.names, std::vector<std::string>{"inner.zip/bomb.gba"});
    EXPECT_EQ(walked.starts, std::vector<std::string>{kDecodedLimitMessage});
    EXPECT_EQ(walked.ending, "");
}

// Reading on past an image decodes it: a second image in the same 7z block
// lies behind the whole of the first.
TEST_F(ArchiveWalkTest, ASecondImageInASolidBlockCostsTheWholeFirst)
{
    const std::string image = makeImage(kGood, 4096);
    writeArchive(dir / "two.7z", "7z-lzma2", {{"a.gba", image}, {"b.gba", image}});
    EXPECT_EQ(walk(dir / "two.7z", {100, 4096 + 512}).starts,
              (std::vector<std::string>{start(image), start(image)}));
    Walked over = walk(dir / "two.7z", {100, 4096 + 511});
    EXPECT_EQ(over.starts, (std::vector<std::string>{start(image), kDecodedLimitMessage}));
    EXPECT_EQ(over.ending, "");
}

}  // namespace

namespace {

// The bound counts bytes decoded, not bytes asked for: a large read of a
// member that ends within the bound gives the whole member.
TEST_F(ArchiveWalkTest, ALargeReadOfAMemberWithinTheBoundGivesIt)
{
    const std::string image = makeImage(kGood, 1024);
    for (const auto& [format, readAhead] : {std::pair<const char*, unsigned long long>{"zip-deflated", kZipReadAhead}, {"7z-lzma2", 0}}) {
        SCOPED_TRACE(format);
        writeArchive(dir / "one", format, {{"game.gba", image}});
        EXPECT_EQ(walk(dir / "one", {100, 1024 + readAhead}, 65536).starts, std::vector<std::string>{digest(image)});
        EXPECT_EQ(walk(dir / "one", {100, 1023 + readAhead}, 65536).starts,
                  std::vector<std::string>{kDecodedLimitMessage});
    }
}

}  // namespace

namespace {

// What libarchive decodes on its own to give a member's header (a 7z
// symbolic link's target) counts towards the decoded-bytes bound, and is
// held to it before libarchive decodes it; to the fixed allowance too.
TEST_F(ArchiveWalkTest, ALinksTargetCountsBeforeItIsDecoded)
{
    const unsigned long linkMode = (0120777ul << 16) | 0x8000;
    writeSevenZip(dir / "link.7z", "{\"members\":[{\"name\":\"link\",\"fill\":[97,5000],\"attributes\":" +
                                       std::to_string(linkMode) +
                                       "},{\"name\":\"game.gba\",\"fill\":[0,1024]}]}");
    const std::string zeros(512, '\0');
    const Walked listed = walk(dir / "link.7z", {100, 5000 + 512});
    EXPECT_EQ(listed.starts, std::vector<std::string>{digest(zeros)});
    EXPECT_EQ(listed.ending, "");
    EXPECT_EQ(listed.decoded, 5000u + 512);
    const Walked refusedImage = walk(dir / "link.7z", {100, 5000 + 511});
    EXPECT_EQ(refusedImage.starts, std::vector<std::string>{kDecodedLimitMessage});
    // Refused before libarchive reads the link's header, and so its target.
    const Walked refusedLink = walk(dir / "link.7z", {100, 4999});
    EXPECT_TRUE(refusedLink.names.empty());
    EXPECT_EQ(refusedLink.ending, kDecodedLimitMessage);
    EXPECT_EQ(refusedLink.decoded, 0u);
    // libarchive holds the target in memory whole: it is held to the fixed
    // allowance, whatever room the archive's bytes give.
    const Walked refusedAtAnySize = walk(dir / "link.7z", {100, 4999, 512 << 20, 128, 2});
    EXPECT_TRUE(refusedAtAnySize.names.empty());
    EXPECT_EQ(refusedAtAnySize.ending, kDecodedLimitMessage);
    EXPECT_EQ(walk(dir / "link.7z", {100, 5000, 512 << 20, 128, 2}).starts, std::vector<std::string>{digest(zeros)});
}

// A 7z archive whose list of members is encrypted is not walked.
TEST_F(ArchiveWalkTest, AnEncryptedListIsSaidSo)
{
    writeEncryptedSevenZip(dir / "sealed.7z", "game.gba", makeImage(kGood, 1024));
    const Walked sealed = walk(dir / "sealed.7z", kRoomy);
    EXPECT_TRUE(sealed.names.empty());
    EXPECT_EQ(sealed.ending, kEncryptedArchiveMessage);
}

}  // namespace
