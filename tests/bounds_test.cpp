// The edges of what -s reads, end to end on the built binary: the 64 MiB
// bound on both sides (files, pipes, gzip images, archive members), the
// 192-byte header with and without -s, member sums across the piece sizes,
// a large set of images summed whole from an archive,
// what a regular file past the bound costs (as strace shows it), and the
// progress line on a terminal and nowhere else.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "listing_rows.h"
#include "seven_zip_writer.h"

namespace {

constexpr size_t kBound = size_t{64} << 20;
const char kTooLarge[] = "\"Image larger than 64 MiB\"";
const std::string kCantReadError = "\"" + kCantRead + "\"";

const ImageFields kFields = {"BOUNDS", "ABDE", "01", 0x00, 0x00, 0x01};

// --- Records -------------------------------------------------------------

// The header fields of a record of an image made from kFields.
std::string headerOf(const std::string& image)
{
    const std::string complement = std::to_string(headerComplement(image));
    return ",\"title\":\"BOUNDS\",\"game_code\":\"ABDE\",\"maker_code\":\"01\",\"maker\":\"Nintendo (1)\","
           "\"region\":\"USA\",\"unit_code\":0,\"device_type\":0,\"version\":1,\"complement\":" +
           complement + ",\"computed_complement\":" + complement +
           ",\"complement_ok\":true,\"fixed_byte_ok\":true,\"logo_ok\":false";
}

struct Case {
    const char* label;
    std::vector<std::string> args;  // the tool's, or one bash script that runs {tool}
    std::string out;
};

// Runs each case (through bash when its only word is a script) and compares
// standard output byte for byte; /dev/fd/N names are shown as /dev/fd/N.
void runCases(const std::vector<Case>& cases, const std::string& dir, bool table = false)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const bool script = c.args.size() == 1 && c.args[0].find("{tool}") != std::string::npos;
        std::string command = c.args[0];
        if (script)
            command.replace(command.find("{tool}"), 6, shellCommandFor(kVeldramBinary));
        RunResult result = script ? runTool("/bin/bash", {"-c", command}, dir, StdoutTo::file, 120)
                                  : runTool(kVeldramBinary, c.args, dir, StdoutTo::file, 120);
        const std::string out = std::regex_replace(result.out, std::regex("/dev/fd/[0-9]+"), "/dev/fd/N");
        EXPECT_EQ(table ? tableRows(out, c.args.size() + 1) : out, c.out);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
        EXPECT_FALSE(result.timedOut);
    }
}

// A file of size bytes: the image's first 512 bytes, then zero bytes left
// as a hole, then one last byte of 0x5A, so that a read one byte short
// changes every sum. Returns the 512 bytes.
std::string writeSparseImage(const std::string& path, size_t size)
{
    const std::string header = makeImage(kFields, 512);
    writeFile(path, header);
    std::filesystem::resize_file(path, size - 1);
    FILE* file = fopen(path.c_str(), "ab");
    if (file == nullptr || fputc(0x5A, file) == EOF || fclose(file) != 0)
        ADD_FAILURE() << "could not finish " << path;
    return header;
}

// The sums of what writeSparseImage wrote.
std::string sparseImageSums(const std::string& header, size_t size)
{
    return IndependentSums().add(header).addZeros(size - header.size() - 1).add("\x5A").fields();
}

// --- The 64 MiB bound ---------------------------------------------------------

// at.gba of exactly 64 MiB and over.gba of one byte more, both with the
// header that this returns.
std::string writeBothSides(const TempDir& dir)
{
    writeSparseImage(dir / "over.gba", kBound + 1);
    return writeSparseImage(dir / "at.gba", kBound);
}

// Exactly 64 MiB is summed, one byte more is refused: from a regular file,
// on a pipe (whose size nobody can ask), from a process substitution, and
// inflated from gzip.
TEST(SixtyFourMiB, ImagesOfExactlyTheBoundAreSummedOneByteMoreIsNot)
{
    TempDir dir;
    const std::string header = writeBothSides(dir);
    runPython("import gzip, shutil\n"
              "for name in ('at.gba', 'over.gba'):\n"
              "    with open(name, 'rb') as plain, gzip.open(name + '.gz', 'wb', 1) as packed:\n"
              "        shutil.copyfileobj(plain, packed)\n",
              dir.path);
    const std::string summed = headerOf(header) + sparseImageSums(header, kBound);
    const std::string refused = headerOf(header) + kNoSums;
    runCases({
                 {"regular files", {"-js", "at.gba", "over.gba"},
                  jsonRecord("at.gba", summed) + jsonRecord("over.gba", refused, kTooLarge)},
                 {"standard input on a pipe, 64 MiB", {"cat at.gba | {tool} -js /dev/stdin"},
                  jsonRecord("/dev/stdin", summed)},
                 {"standard input on a pipe, one byte more", {"cat over.gba | {tool} -js /dev/stdin"},
                  jsonRecord("/dev/stdin", refused, kTooLarge)},
                 {"process substitutions", {"{tool} -js <(cat at.gba) <(cat over.gba)"},
                  jsonRecord("/dev/fd/N", summed) + jsonRecord("/dev/fd/N", refused, kTooLarge)},
                 {"gzip images", {"-js", "at.gba.gz", "over.gba.gz"},
                  jsonRecord("at.gba.gz", summed) + jsonRecord("over.gba.gz", refused, kTooLarge)},
                 {"a gzip image on a pipe", {"cat at.gba.gz | {tool} -js /dev/stdin"}, jsonRecord("/dev/stdin", summed)},
             },
             dir.path);
}

// An archive member is held to the same bound, counted in decoded bytes.
TEST(SixtyFourMiB, MembersOfExactlyTheBoundAreSummedOneByteMoreIsNot)
{
    TempDir dir;
    const std::string header = writeBothSides(dir);
    runPython("import zipfile\n"
              "with zipfile.ZipFile('bound.zip', 'w', zipfile.ZIP_DEFLATED) as archive:\n"
              "    archive.write('at.gba'); archive.write('over.gba')\n",
              dir.path);
    runCases({{"a zip archive", {"-js", "bound.zip"},
               jsonRecord("bound.zip", headerOf(header) + sparseImageSums(header, kBound), "null", "at.gba") +
                   jsonRecord("bound.zip", headerOf(header) + kNoSums, kTooLarge, "over.gba")}},
             dir.path);
}

// --- The 192-byte header -------------------------------------------------------

// 191 bytes are no header and 192 are, with -s as without it, plain and
// gzip; with -s the sums are of exactly those bytes.
TEST(HeaderRule, OneHundredNinetyTwoBytesMakeAHeaderWithAndWithoutSums)
{
    TempDir dir;
    const std::string image = makeImage(kFields, 1024);
    const std::string short191 = image.substr(0, 191);
    const std::string just192 = image.substr(0, 192);
    writeFile(dir / "191.gba", short191);
    writeFile(dir / "192.gba", just192);
    writeFile(dir / "191.gba.gz", gzipMember(short191));
    writeFile(dir / "192.gba.gz", gzipMember(just192));
    const std::vector<std::string> files = {"191.gba", "192.gba", "191.gba.gz", "192.gba.gz"};
    auto withOption = [&files](const char* option) {
        std::vector<std::string> args = files;
        if (option != nullptr)
            args.insert(args.begin(), option);
        return args;
    };
    std::string sumsRecords;
    std::string headerRecords;
    std::string sumsRows;
    std::string headerRows;
    for (const std::string& name : files) {
        const bool header = name.compare(0, 3, "192") == 0;
        sumsRecords += header ? jsonRecord(name, headerOf(just192) + sumFields(just192))
                              : jsonRecord(name, kNoHeader + kNoSums, kCantReadError);
        headerRecords += header ? jsonRecord(name, headerOf(just192)) : jsonRecord(name, kNoHeader, kCantReadError);
        sumsRows += header ? imageRow(name, kFields, crcNote(just192)) : errorRow(name, kCantRead);
        headerRows += header ? imageRow(name, kFields) : errorRow(name, kCantRead);
    }
    runCases({{"-js", withOption("-js"), sumsRecords}, {"-j", withOption("-j"), headerRecords}}, dir.path);
    runCases({{"-s", withOption("-s"), sumsRows}, {"no option", withOption(nullptr), headerRows}}, dir.path, true);
}

// --- Sums of archive members ----------------------------------------------------

// Every member's sums equal those of its bytes, on both sides of the 512
// bytes first read for the header and of the 256 KiB pieces after it.
TEST(MemberSums, EqualAnIndependentComputationAtEverySize)
{
    TempDir dir;
    const size_t sizes[] = {192, 511, 512, 513, 70000, 262144, 262656, 300000};
    std::vector<ArchiveMember> members;
    for (size_t size : sizes)
        members.push_back({"m" + std::to_string(size) + ".gba", makeImage(kFields, size, static_cast<uint32_t>(size))});
    std::vector<Case> cases;
    for (const char* format : {"zip-stored", "zip-deflated", "7z-lzma2"}) {
        const std::string name = std::string(format) + (format[0] == '7' ? ".7z" : ".zip");
        writeArchive(dir / name, format, members);
        std::string records;
        for (const ArchiveMember& member : members)
            records += jsonRecord(name, headerOf(member.bytes) + sumFields(member.bytes), "null", member.name);
        cases.push_back({format, {"-js", name}, records});
    }
    runCases(cases, dir.path);
}

// --- What a large archive may decode ---------------------------------------------

// A set of 40 images of 8 MiB, 320 MiB in all, in a zip and in one solid 7z
// block, both stored (quick to write): with -s every image is read whole,
// far past the 256 MiB an archive may decode whatever its size, within the
// 128 bytes more that each of its bytes gives. From a file and, a zip, on a
// pipe. Each image's first 512 bytes are its own; the random rest all share.
TEST(LargeArchives, EveryImageOfALargeSetIsSummed)
{
    TempDir dir;
    const std::string rest = randomBytes((8 << 20) - 512, 8);
    std::string members;
    std::string zipRecords;
    std::string sevenZipRecords;
    std::string pipeRecords;
    std::string zipRows;
    for (uint32_t i = 0; i < 40; i++) {
        const std::string name = (i < 10 ? "g0" : "g") + std::to_string(i) + ".gba";
        const std::string image = makeImage(kFields, 512, i) + rest;
        writeFile(dir / name, image);
        const std::string fields = headerOf(image) + sumFields(image);
        zipRecords += jsonRecord("set.zip", fields, "null", name);
        sevenZipRecords += jsonRecord("set.7z", fields, "null", name);
        pipeRecords += jsonRecord("/dev/stdin", fields, "null", name);
        zipRows += imageRow("set.zip/" + name, kFields, crcNote(image));
        members += std::string(i > 0 ? "," : "") + "{\"name\":\"" + name + "\",\"file\":\"" + dir / name + "\"}";
    }
    runPython("import glob, zipfile\n"
              "with zipfile.ZipFile('set.zip', 'w') as archive:\n"
              "    for name in sorted(glob.glob('g*.gba')): archive.write(name)\n",
              dir.path);
    writeSevenZip(dir / "set.7z", "{\"data\":\"copy\",\"members\":[" + members + "]}");
    runCases({{"-js", {"-js", "set.zip", "set.7z"}, zipRecords + sevenZipRecords},
              {"a zip on a pipe", {"cat set.zip | {tool} -js /dev/stdin"}, pipeRecords}},
             dir.path);
    runCases({{"-s", {"-s", "set.zip"}, zipRows}}, dir.path, true);
}

// --- What a 7z archive's list of members costs ------------------------------------

#ifndef VELDRAM_NO_MEMORY_LIMIT
// Each archive is listed with the memory the tool may ask for held to 128
// MiB (prlimit). A 7z list of members is read whole: one of a few
// kilobytes that declares millions of members or streams, or a symbolic
// link of more than the 256 MiB that may be decoded, once cost gigabytes;
// now it gives its row at once. Both sides of the member bound, and a link
// within the bound, are listed under the same limit.
TEST(SevenZipLists, HostileListsAreRefusedWithinAMemoryLimit)
{
    TempDir dir;
    const std::string image = makeImage(kFields, 1024);
    writeFile(dir / "image", image);
    const std::string game = "{\"name\":\"game.gba\",\"file\":\"" + dir / "image" + "\"}";
    auto link = [](unsigned long long size) {
        return "{\"name\":\"link\",\"fill\":[97," + std::to_string(size) +
               "],\"attributes\":" + std::to_string((0120777ul << 16) | 0x8000) + "}";
    };
    writeSevenZip(dir / "members.7z", "{\"emptyMembers\":10000000}");
    writeSevenZip(dir / "10000.7z", "{\"emptyMembers\":9999,\"members\":[" + game + "]}");
    writeSevenZip(dir / "10001.7z", "{\"emptyMembers\":10000,\"members\":[" + game + "]}");
    writeSevenZip(dir / "streams.7z", "{\"header\":\"plain\",\"unpackStreams\":99999999,\"members\":[" + game + "]}");
    writeSevenZip(dir / "link.7z", "{\"members\":[" + link((256ull << 20) + 1) + "," + game + "]}");
    writeSevenZip(dir / "shortlink.7z", "{\"members\":[" + link(1000) + "," + game + "]}");
    writeEncryptedSevenZip(dir / "sealed.7z", "game.gba", image);
    const std::string limited = "prlimit --as=134217728 {tool} ";
    runCases({{"ten million empty members", {limited + "members.7z"},
               errorRow("members.7z", "Stopped: too many members")},
              {"10,000 members", {limited + "10000.7z"}, imageRow("10000.7z/game.gba", kFields)},
              {"10,001 members", {limited + "10001.7z"}, errorRow("10001.7z", "Stopped: too many members")},
              {"99,999,999 unpack streams", {limited + "streams.7z"},
               errorRow("streams.7z", "Stopped: too many members")},
              {"a link of 256 MiB and a byte", {limited + "link.7z"},
               errorRow("link.7z", "Stopped: too much to decode")},
              {"a link of 1000 bytes", {limited + "shortlink.7z"}, imageRow("shortlink.7z/game.gba", kFields)},
              {"an encrypted list", {limited + "sealed.7z"}, errorRow("sealed.7z", "Encrypted archive")}},
             dir.path, true);
}
#endif

// --- What a large file costs -------------------------------------------------

// The bytes strace saw read from path while the tool ran with args in dir.
long bytesReadFrom(const std::string& path, const std::vector<std::string>& args, const std::string& dir,
                   RunResult* run)
{
    const std::string log = straceOf({"-f", "-qq", "-e", "trace=read,readv,pread64,preadv,preadv2", "-e",
                                      "signal=none", "-s", "0", "-P", path},
                                     args, dir, run);
    long total = 0;
    // Only what a call returned: "read(3, ..., 256) = 256".
    std::smatch match;
    const std::regex returned("\\) += ([0-9]+)");
    for (auto at = log.cbegin(); std::regex_search(at, log.cend(), match, returned); at = match.suffix().first)
        total += std::stol(match[1]);
    return total;
}

// With -s, a regular file past the bound is refused on its size: only its
// header is read, not 64 MiB of it.
TEST(LargeFiles, AFileOverTheBoundCostsOnlyItsHeader)
{
    // Part of the set-up, like the compiler: a missing strace fails here.
    ASSERT_STRNE(VELDRAM_STRACE, "") << "strace is not installed";
    TempDir dir;
    const std::string header = writeSparseImage(dir / "huge.gba", (size_t{65} << 20) + 1);
    const Case cases[] = {
        {"records", {"-js", "huge.gba"}, jsonRecord("huge.gba", headerOf(header) + kNoSums, kTooLarge)},
        {"the table: the header, and why there are no sums",
         {"-s", "huge.gba"}, imageRow("huge.gba", kFields, " [Image larger than 64 MiB]")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RunResult run;
        const long read = bytesReadFrom(dir / "huge.gba", c.args, dir.path, &run);
        EXPECT_EQ(c.args[0] == "-js" ? run.out : tableRows(run.out, c.args.size() + 1), c.out);
        EXPECT_EQ(run.status, 0) << run.err;
        // The header's reads (256 and 512 bytes today), never the image.
        EXPECT_GE(read, 192);
        EXPECT_LE(read, 4096);
    }
}

// --- Archives on a pipe -----------------------------------------------------------

// A zip on a pipe is read as one stream by its local headers, the bytes the
// tool took to tell what it is first, and its members summed through it; a
// 7z, which cannot be read without seeking, gives its error row.
TEST(ArchivesOnAPipe, AZipIsReadAsAStreamA7zIsNot)
{
    TempDir dir;
    const std::string small = makeImage(kFields, 200, 1);
    const std::string large = makeImage(kFields, 300000, 2);
    const std::vector<ArchiveMember> members = {{"small.gba", small}, {"notes.txt", std::string(5000, 'n')},
                                                {"large.gba", large}};
    std::string records;
    for (const ArchiveMember& member : {members[0], members[2]})
        records += jsonRecord("/dev/stdin", headerOf(member.bytes) + sumFields(member.bytes), "null", member.name);
    std::vector<Case> cases;
    for (const char* format : {"zip-stored", "zip-deflated", "zip-streamed", "zip-bsdtar"}) {
        writeArchive(dir / format, format, members);
        cases.push_back({format, {std::string("cat ") + format + " | {tool} -js /dev/stdin"}, records});
    }
    writeArchive(dir / "7z", "7z-lzma2", members);
    const std::string needsSeeking = "\"Archive needs a seekable file\"";
    cases.push_back({"a 7z on a pipe", {"cat 7z | {tool} -j /dev/stdin"},
                     jsonRecord("/dev/stdin", kNoHeader, needsSeeking)});
    cases.push_back({"process substitutions, the 7z from a file",
                     {"{tool} -j <(cat zip-deflated) <(cat 7z) 7z"},
                     jsonRecord("/dev/fd/N", headerOf(small), "null", "small.gba") +
                         jsonRecord("/dev/fd/N", headerOf(large), "null", "large.gba") +
                         jsonRecord("/dev/fd/N", kNoHeader, needsSeeking) +
                         jsonRecord("7z", headerOf(small), "null", "small.gba") +
                         jsonRecord("7z", headerOf(large), "null", "large.gba")});
    runCases(cases, dir.path);
}

// --- The progress line ----------------------------------------------------------

// A FIFO holding an image that the test writes a little at a time, never
// waiting on the reader: its header first, then zero bytes.
class SlowImage {
public:
    SlowImage(const std::string& path, const std::string& header);
    ~SlowImage() { end(); }
    SlowImage(const SlowImage&) = delete;
    SlowImage& operator=(const SlowImage&) = delete;
    // Writes up to most more bytes, as many as the FIFO takes now.
    void feed(size_t most);
    // The writer goes: the tool reads the end of the image.
    void end();
    size_t fed() const { return fed_; }
    // Whether the tool has taken some of it: the FIFO cannot hold all that was fed.
    bool taken() const { return fed_ > holds_; }
    std::string crcNote() const { return crcNoteOf(crc_); }

private:
    int fd_;
    size_t fed_ = 0;
    size_t holds_;
    uLong crc_;
};

SlowImage::SlowImage(const std::string& path, const std::string& header) : crc_(crc32(0, nullptr, 0))
{
    // Read and write: the open neither waits for a reader nor leaves the
    // FIFO without a writer before the tool opens it; not inherited, so
    // that closing it here is the end of the image.
    if (mkfifo(path.c_str(), 0600) != 0 || (fd_ = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) < 0)
        throw std::runtime_error("no FIFO at " + path);
    holds_ = static_cast<size_t>(fcntl(fd_, F_GETPIPE_SZ));
    if (write(fd_, header.data(), header.size()) != static_cast<ssize_t>(header.size()))
        throw std::runtime_error("the FIFO took no header");
    fed_ = header.size();
    crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(header.data()), header.size());
}

void SlowImage::feed(size_t most)
{
    static const std::vector<Bytef> zeros(size_t{1} << 20);
    const ssize_t put = write(fd_, zeros.data(), std::min(most, zeros.size()));
    if (put <= 0)
        return;
    fed_ += static_cast<size_t>(put);
    crc_ = crc32_z(crc_, zeros.data(), static_cast<size_t>(put));
}

void SlowImage::end()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

struct ProgressLine {
    int done;
    int files;
    long mebibytes;
};

// Every progress line drawn, in order.
std::vector<ProgressLine> progressLines(const std::string& errors)
{
    std::vector<ProgressLine> lines;
    const std::regex line("\rveldram: ([0-9]+) of ([0-9]+) files, ([0-9]+) MiB read");
    for (std::sregex_iterator at(errors.begin(), errors.end(), line), end; at != end; ++at)
        lines.push_back({std::stoi((*at)[1]), std::stoi((*at)[2]), std::stol((*at)[3])});
    return lines;
}

bool showsAFileDone(const std::string& errors)
{
    const std::vector<ProgressLine> lines = progressLines(errors);
    return std::any_of(lines.begin(), lines.end(), [](const ProgressLine& line) { return line.done > 0; });
}

// Fed 64 KiB at a time, a little more than 2 MiB a second: long enough for
// the line to come however loaded the machine, short of the 64 MiB bound.
constexpr size_t kFeedStep = 64 << 10;
constexpr int kFeedPause = 25;  // milliseconds
constexpr size_t kFeedMost = size_t{48} << 20;
constexpr auto kGenerousLimit = std::chrono::seconds(120);

// The line counts the arguments, not the rows: an archive of three images
// and a FIFO are two files. The FIFO keeps the run going until a line shows
// the archive done, however late that comes; no line is required early. On
// one thread the reader counts the bytes as it reads them; on workers they
// count them and the writer shows them.
void expectProgressCountingArguments(const std::vector<std::string>& options)
{
    TempDir dir;
    std::vector<ArchiveMember> members;
    for (const char* name : {"a.gba", "b.gba", "c.gba"})
        members.push_back({name, makeImage(kFields, 4096, static_cast<uint32_t>(name[0]))});
    writeArchive(dir / "three.zip", "zip-deflated", members);
    const std::string header = makeImage(kFields, 512);
    SlowImage slow(dir / "slow.gba", header);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"three.zip", "slow.gba"});
    ToolRun run(kVeldramBinary, args, dir.path, StdoutTo::file, StdoutTo::terminal);
    const auto limit = std::chrono::steady_clock::now() + kGenerousLimit;
    while (!showsAFileDone(run.errors()) && slow.fed() < kFeedMost && std::chrono::steady_clock::now() < limit) {
        slow.feed(kFeedStep);
        run.watch(kFeedPause);
    }
    const std::vector<ProgressLine> whileFed = progressLines(run.errors());
    slow.end();
    const RunResult result = run.finish(60);

    ASSERT_FALSE(whileFed.empty()) << "no progress line after " << slow.fed() << " bytes";
    // The archive is done, the FIFO is not: one of two, never three of two.
    EXPECT_EQ(whileFed.back().done, 1);
    const std::vector<ProgressLine> lines = progressLines(result.err);
    int done = 0;
    for (const ProgressLine& line : lines) {
        EXPECT_EQ(line.files, 2);
        EXPECT_GE(line.done, done);
        EXPECT_LE(line.done, 2);
        EXPECT_LE(line.mebibytes, static_cast<long>(slow.fed() >> 20) + 1);
        done = line.done;
    }
    // Nothing else on standard error but the blanks that clear the line.
    EXPECT_EQ(std::regex_replace(result.err, std::regex("\rveldram: [^\r]*|[\r ]"), ""), "");
    std::string rows;
    for (const ArchiveMember& member : members)
        rows += imageRow("three.zip/" + member.name, kFields, crcNote(member.bytes));
    EXPECT_EQ(tableRows(result.out, args.size() + 1), rows + imageRow("slow.gba", kFields, slow.crcNote()));
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.timedOut);
}

TEST(ProgressLine, OnATerminalItCountsArgumentsNotRows)
{
    for (const std::vector<std::string>& options : {std::vector<std::string>{"-s", "-t", "1"}, {"-s", "-t", "2"}}) {
        SCOPED_TRACE(options.back());
        expectProgressCountingArguments(options);
    }
}

// Into a file or a pipe, standard error gets no progress line, however long
// the run: the FIFO keeps it going for over a second after the tool began to
// read it (and so had started counting).
TEST(ProgressLine, NotShownWithoutATerminal)
{
    const std::string header = makeImage(kFields, 512);
    for (StdoutTo target : {StdoutTo::file, StdoutTo::pipe}) {
        SCOPED_TRACE(target == StdoutTo::file ? "a file" : "a pipe");
        TempDir dir;
        SlowImage slow(dir / "slow.gba", header);
        ToolRun run(kVeldramBinary, {"-s", "slow.gba"}, dir.path, StdoutTo::file, target);
        const auto limit = std::chrono::steady_clock::now() + kGenerousLimit;
        while (!slow.taken() && std::chrono::steady_clock::now() < limit) {
            slow.feed(kFeedStep);
            run.watch(kFeedPause);
        }
        ASSERT_TRUE(slow.taken()) << "the tool never read the FIFO";
        const auto begun = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - begun < std::chrono::milliseconds(1200)) {
            slow.feed(kFeedStep);
            run.watch(kFeedPause);
        }
        slow.end();
        const RunResult result = run.finish(60);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(tableRows(result.out, 3), imageRow("slow.gba", kFields, slow.crcNote()));
        EXPECT_EQ(result.status, 0);
        EXPECT_FALSE(result.timedOut);
    }
}

}  // namespace
