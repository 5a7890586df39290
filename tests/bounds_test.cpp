// The edges of what -s reads, end to end on the built binary: the 64 MiB
// bound on both sides (files, pipes, gzip images, archive members), the
// 192-byte header with and without -s, member sums across the piece sizes,
// what a regular file past the bound costs (as strace shows it), and the
// progress line on a terminal and nowhere else.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "emulator.h"
#include "image_writer.h"
#include "raw_terminal.h"
#include "run_tool.h"

extern char** environ;

namespace {

const std::string kBinary = VELDRAM_BINARY;
// The emulator's command words on a cross build; none on a native one.
const char* const kEmulator[] = {VELDRAM_EMULATOR nullptr};

constexpr size_t kBound = size_t{64} << 20;
const char kTooLarge[] = "\"Image larger than 64 MiB\"";
const char kCantRead[] = "\"Couldn't read header\"";

const ImageFields kFields = {"BOUNDS", "ABDE", "01", 0x00, 0x00, 0x01};

// --- Records -------------------------------------------------------------

// Size, CRC32 and SHA-1 of bytes fed in pieces, computed here with zlib and
// libcrypto, not by the code under test; large images are fed as a header
// and zero bytes, never held whole.
class IndependentSums {
public:
    IndependentSums() : sha1_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(sha1_, EVP_sha1(), nullptr); }
    ~IndependentSums() { EVP_MD_CTX_free(sha1_); }
    IndependentSums(const IndependentSums&) = delete;
    IndependentSums& operator=(const IndependentSums&) = delete;

    IndependentSums& add(const std::string& bytes)
    {
        size_ += bytes.size();
        crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
        EVP_DigestUpdate(sha1_, bytes.data(), bytes.size());
        return *this;
    }
    IndependentSums& addZeros(size_t count)
    {
        static const std::string zeros(size_t{1} << 20, '\0');
        for (; count > 0; count -= std::min(count, zeros.size()))
            add(count >= zeros.size() ? zeros : zeros.substr(0, count));
        return *this;
    }
    // What a record says of them.
    std::string fields()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        EVP_DigestFinal_ex(sha1_, digest, &length);
        char text[2 * EVP_MAX_MD_SIZE + 1] = "";
        for (unsigned i = 0; i < length; i++)
            snprintf(text + 2 * i, 3, "%02x", digest[i]);
        char crc[9];
        snprintf(crc, sizeof crc, "%08lx", crc_);
        return ",\"size\":" + std::to_string(size_) + ",\"crc32\":\"" + crc + "\",\"sha1\":\"" + text +
               "\",\"save\":null";
    }
    uLong crc() const { return crc_; }

private:
    EVP_MD_CTX* sha1_;
    size_t size_ = 0;
    uLong crc_ = crc32(0, nullptr, 0);
};

std::string sumsOf(const std::string& image)
{
    return IndependentSums().add(image).fields();
}

const std::string kNoSums = ",\"size\":null,\"crc32\":null,\"sha1\":null,\"save\":null";
const std::string kNoHeader =
    ",\"title\":null,\"game_code\":null,\"maker_code\":null,\"maker\":null,\"region\":null,\"unit_code\":null,"
    "\"device_type\":null,\"version\":null,\"complement\":null,\"computed_complement\":null,"
    "\"complement_ok\":null,\"fixed_byte_ok\":null,\"logo_ok\":null";

// The header fields of a record of an image made from kFields.
std::string headerOf(const std::string& image)
{
    const std::string complement = std::to_string(headerComplement(image));
    return ",\"title\":\"BOUNDS\",\"game_code\":\"ABDE\",\"maker_code\":\"01\",\"maker\":\"Nintendo (1)\","
           "\"region\":\"USA\",\"unit_code\":0,\"device_type\":0,\"version\":1,\"complement\":" +
           complement + ",\"computed_complement\":" + complement +
           ",\"complement_ok\":true,\"fixed_byte_ok\":true,\"logo_ok\":false";
}

// A whole record: fields is the header's and the sums' part, error the JSON
// value of the error field.
std::string record(const std::string& file, const std::string& fields, const std::string& error = "null",
                   const std::string& member = "")
{
    const std::string memberField = member.empty() ? "null" : "\"" + member + "\"";
    return "{\"file\":\"" + file + "\",\"file_hex\":null,\"member\":" + memberField + ",\"member_hex\":null" +
           fields + ",\"error\":" + error + "}\n";
}

// --- Table rows ------------------------------------------------------------

const std::string V = "\xB3";

std::string headerRow(const std::string& name, const std::string& notes = "")
{
    return V + padded(name, 20) + V + " BOUNDS           " + V + " ABDE/01 " + V + " 00 " + V + " 00 " + V +
           " 01 " + V + notes + "\n";
}

std::string failedRow(const std::string& name, const std::string& message)
{
    return V + padded(name, 20) + V + " " + padded(message, 44) + " " + V + "\n";
}

std::string crcNote(const std::string& image)
{
    char note[24];
    snprintf(note, sizeof note, " [CRC32 %08lX]", IndependentSums().add(image).crc());
    return note;
}

// The rows of a table: what lies between the three opening lines, after the
// echo lines, and the closing line.
std::string tableRows(const std::string& out, size_t echoLines)
{
    size_t start = 0;
    for (size_t line = 0; line < echoLines + 3; line++) {
        start = out.find('\n', start);
        if (start == std::string::npos)
            return "no table in: " + out;
        start++;
    }
    const size_t closing = out.rfind('\n', out.size() - 2) + 1;
    return closing > start ? out.substr(start, closing - start) : "";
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
            command.replace(command.find("{tool}"), 6, shellCommandFor(kBinary));
        RunResult result = script ? runTool("/bin/bash", {"-c", command}, dir, StdoutTo::file, 120)
                                  : runTool(kBinary, c.args, dir, StdoutTo::file, 120);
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

// Runs a Python program in dir, for what the test's own writers do not make.
void runPython(const std::string& program, const std::string& dir)
{
    const RunResult made = runTool(VELDRAM_PYTHON3, {"-c", program}, dir, StdoutTo::file, 120);
    ASSERT_EQ(made.status, 0) << made.err;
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
                  record("at.gba", summed) + record("over.gba", refused, kTooLarge)},
                 {"standard input on a pipe, 64 MiB", {"cat at.gba | {tool} -js /dev/stdin"},
                  record("/dev/stdin", summed)},
                 {"standard input on a pipe, one byte more", {"cat over.gba | {tool} -js /dev/stdin"},
                  record("/dev/stdin", refused, kTooLarge)},
                 {"process substitutions", {"{tool} -js <(cat at.gba) <(cat over.gba)"},
                  record("/dev/fd/N", summed) + record("/dev/fd/N", refused, kTooLarge)},
                 {"gzip images", {"-js", "at.gba.gz", "over.gba.gz"},
                  record("at.gba.gz", summed) + record("over.gba.gz", refused, kTooLarge)},
                 {"a gzip image on a pipe", {"cat at.gba.gz | {tool} -js /dev/stdin"}, record("/dev/stdin", summed)},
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
               record("bound.zip", headerOf(header) + sparseImageSums(header, kBound), "null", "at.gba") +
                   record("bound.zip", headerOf(header) + kNoSums, kTooLarge, "over.gba")}},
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
        sumsRecords += header ? record(name, headerOf(just192) + sumsOf(just192))
                              : record(name, kNoHeader + kNoSums, kCantRead);
        headerRecords += header ? record(name, headerOf(just192)) : record(name, kNoHeader, kCantRead);
        sumsRows += header ? headerRow(name, crcNote(just192)) : failedRow(name, "Couldn't read header");
        headerRows += header ? headerRow(name) : failedRow(name, "Couldn't read header");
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
            records += record(name, headerOf(member.bytes) + sumsOf(member.bytes), "null", member.name);
        cases.push_back({format, {"-js", name}, records});
    }
    runCases(cases, dir.path);
}

// --- What a large file costs -------------------------------------------------

// The bytes strace saw read from path while the tool ran with args in dir.
long bytesReadFrom(const std::string& path, const std::vector<std::string>& args, const std::string& dir,
                   RunResult* run)
{
    TempDir logs;
    // LeakSanitizer cannot work under ptrace: off, in a sanitizer build.
    std::vector<std::string> traced = {"-f", "-qq", "-e", "trace=read,readv,pread64,preadv,preadv2", "-e",
                                       "signal=none", "-s", "0", "-E", "ASAN_OPTIONS=detect_leaks=0",
                                       "-P", path, "-o", logs / "log"};
    // On a cross build the emulator runs the program and makes its reads.
    for (const char* const* word = kEmulator; *word != nullptr; word++)
        traced.push_back(*word);
    traced.push_back(kBinary);
    traced.insert(traced.end(), args.begin(), args.end());
    *run = runTool(VELDRAM_STRACE, traced, dir, StdoutTo::file, 60);
    const std::string log = readFile(logs / "log");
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
        {"records", {"-js", "huge.gba"}, record("huge.gba", headerOf(header) + kNoSums, kTooLarge)},
        {"the table", {"-s", "huge.gba"}, failedRow("huge.gba", "Image larger than 64 MiB")},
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

// --- The progress line ----------------------------------------------------------

enum class ErrorsTo { terminal, pipe, file };

// The tool running while the test feeds it: standard output into a file,
// standard error onto a raw pseudo-terminal, a pipe or a file.
class LiveRun {
public:
    LiveRun(const std::vector<std::string>& args, const std::string& dir, ErrorsTo target);
    ~LiveRun();
    LiveRun(const LiveRun&) = delete;
    LiveRun& operator=(const LiveRun&) = delete;
    // Takes what standard error gives for about milliseconds.
    void watch(int milliseconds);
    // Waits for the end, killing the tool after secondsLimit.
    RunResult finish(int secondsLimit);
    const std::string& errors() const { return errors_; }

private:
    TempDir capture_;
    pid_t pid_ = -1;
    int errorsEnd_ = -1;  // the test's end of the terminal or the pipe
    std::string errors_;
};

LiveRun::LiveRun(const std::vector<std::string>& args, const std::string& dir, ErrorsTo target)
{
    int toolsEnd = -1;
    if (target == ErrorsTo::terminal && !openRawTerminal(&errorsEnd_, &toolsEnd))
        throw std::runtime_error("no pseudo-terminal");
    int ends[2];
    if (target == ErrorsTo::pipe) {
        if (pipe(ends) != 0)
            throw std::runtime_error("pipe failed");
        errorsEnd_ = ends[0];
        toolsEnd = ends[1];
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (capture_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (target == ErrorsTo::file) {
        posix_spawn_file_actions_addopen(&actions, 2, (capture_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    } else {
        posix_spawn_file_actions_adddup2(&actions, toolsEnd, 2);
        posix_spawn_file_actions_addclose(&actions, toolsEnd);
        posix_spawn_file_actions_addclose(&actions, errorsEnd_);
    }
    // Through the shell, so that a cross build's emulator runs the tool.
    std::string command = "exec " + shellCommandFor(kBinary);
    for (const std::string& arg : args)
        command += " '" + arg + "'";
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (toolsEnd >= 0)
        close(toolsEnd);
    if (spawned != 0)
        throw std::runtime_error("posix_spawn failed");
}

LiveRun::~LiveRun()
{
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (errorsEnd_ >= 0)
        close(errorsEnd_);
}

void LiveRun::watch(int milliseconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
        struct pollfd ready = {errorsEnd_, POLLIN, 0};
        // Into a file: only the wait.
        const int polled = errorsEnd_ >= 0 ? poll(&ready, 1, static_cast<int>(left)) : 0;
        if (polled <= 0) {
            if (errorsEnd_ < 0)
                usleep(static_cast<useconds_t>(left) * 1000);
            continue;
        }
        char buffer[4096];
        const ssize_t got = read(errorsEnd_, buffer, sizeof buffer);
        if (got > 0)
            errors_.append(buffer, static_cast<size_t>(got));
        else  // the end of the channel (EIO from a terminal): only the wait
            usleep(static_cast<useconds_t>(left) * 1000);
    }
}

RunResult LiveRun::finish(int secondsLimit)
{
    RunResult result;
    int status = 0;
    for (int waited = 0; waitpid(pid_, &status, WNOHANG) == 0; waited++) {
        if (waited == secondsLimit * 100) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            result.timedOut = true;
            break;
        }
        watch(10);
    }
    pid_ = -1;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    char buffer[4096];
    // At the end a terminal gives EIO, a pipe 0.
    for (ssize_t got; errorsEnd_ >= 0 && (got = read(errorsEnd_, buffer, sizeof buffer)) > 0;)
        errors_.append(buffer, static_cast<size_t>(got));
    result.err = errorsEnd_ >= 0 ? errors_ : readFile(capture_ / "err");
    result.out = readFile(capture_ / "out");
    return result;
}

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
    std::string crcNote() const;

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

std::string SlowImage::crcNote() const
{
    char note[24];
    snprintf(note, sizeof note, " [CRC32 %08lX]", crc_);
    return note;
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
// the archive done, however late that comes; no line is required early.
TEST(ProgressLine, OnATerminalItCountsArgumentsNotRows)
{
    TempDir dir;
    std::vector<ArchiveMember> members;
    for (const char* name : {"a.gba", "b.gba", "c.gba"})
        members.push_back({name, makeImage(kFields, 4096, static_cast<uint32_t>(name[0]))});
    writeArchive(dir / "three.zip", "zip-deflated", members);
    const std::string header = makeImage(kFields, 512);
    SlowImage slow(dir / "slow.gba", header);
    LiveRun run({"-s", "three.zip", "slow.gba"}, dir.path, ErrorsTo::terminal);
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
        rows += headerRow("three.zip/" + member.name, crcNote(member.bytes));
    EXPECT_EQ(tableRows(result.out, 4), rows + headerRow("slow.gba", slow.crcNote()));
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.timedOut);
}

// Into a file or a pipe, standard error gets no progress line, however long
// the run: the FIFO keeps it going for over a second after the tool began to
// read it (and so had started counting).
TEST(ProgressLine, NotShownWithoutATerminal)
{
    const std::string header = makeImage(kFields, 512);
    for (ErrorsTo target : {ErrorsTo::file, ErrorsTo::pipe}) {
        SCOPED_TRACE(target == ErrorsTo::file ? "a file" : "a pipe");
        TempDir dir;
        SlowImage slow(dir / "slow.gba", header);
        LiveRun run({"-s", "slow.gba"}, dir.path, target);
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
        EXPECT_EQ(tableRows(result.out, 3), headerRow("slow.gba", slow.crcNote()));
        EXPECT_EQ(result.status, 0);
        EXPECT_FALSE(result.timedOut);
    }
}

}  // namespace
