// -s on worker threads, end to end on the built binary: the same bytes on
// one thread as on many, in every style, over every kind of file; -t and its
// mistakes; a failed write stopping the workers; and the bound on the files
// read ahead of the rows written.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "archive_writer.h"
#include "emulator.h"
#include "listing_rows.h"

extern char** environ;

namespace {

// Files of every kind, a large one first and another in the middle, so that
// the files read alongside them are done long before they are: written in
// the order they are done, the rows would come out of order.
const std::vector<std::string> kMixedFiles = {
    "big.gba.gz", "good.gba", "bad.gba", "packed.gba.gz", "late-damage.gba.gz", "cut.gba.gz", "tiny.gba",
    "missing.gba", "many.zip", "solid.7z", "large.gba", "none.zip", "junk.zip", "big.gba", "good.gba", "bad.gba",
    // Opened by the system's own form of the name on Windows.
    "ポケモン.gba"};

// Rows and records the files give: one each, and more for the archives.
constexpr size_t kManyMembers = 20;
constexpr size_t kSolidImages = 3;
const std::string kGoodRow = dataRow("good.gba", "HELLO WORLD", "AHWE/01", "00", "00", "01");
const size_t kRowsOfMixedFiles = kMixedFiles.size() - 2 + kManyMembers + kSolidImages;

class Threads : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir;
        const std::string good = makeImage(kGood, 4096);
        const std::string big = makeImage(kGood, size_t{16} << 20, 7);
        writeFile(*dir / "big.gba.gz", gzipMember(big, 1));
        writeFile(*dir / "big.gba", big);
        writeFile(*dir / "good.gba", good);
        writeFile(*dir / "bad.gba", makeImage(kBad, 2048));
        writeFile(*dir / "ポケモン.gba", good);
        writeFile(*dir / "packed.gba.gz", gzipMember(good));
        std::string damaged = gzipMember(makeImage(kGood, 65536), 9);
        for (size_t i = damaged.size() * 3 / 4; i < damaged.size() * 3 / 4 + 16; i++)
            damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
        writeFile(*dir / "late-damage.gba.gz", damaged);
        writeFile(*dir / "cut.gba.gz", gzipMember(good).substr(0, 100));
        writeFile(*dir / "tiny.gba", good.substr(0, 100));
        // More image members than a file may hold waiting for the writer.
        std::vector<ArchiveMember> members;
        for (size_t i = 0; i < kManyMembers; i++) {
            members.push_back({"m" + std::to_string(i) + ".gba", makeImage(i % 2 ? kGood : kBad, 2048, i)});
            members.push_back({"m" + std::to_string(i) + ".txt", "text"});
        }
        writeArchive(*dir / "many.zip", "zip-deflated", members);
        writeArchive(*dir / "solid.7z", "7z-lzma2",
                     {{"a/good.gba", good}, {"readme.txt", "text"}, {"bad.gba", makeImage(kBad)}, {"c.gba", good}});
        writeArchive(*dir / "none.zip", "zip-deflated", {{"readme.txt", "text"}});
        writeFile(*dir / "junk.zip", std::string("PK\3\4", 4) + std::string(200, 'x'));
        // Past the 64 MiB bound without a byte written after the header.
        writeFile(*dir / "large.gba", good);
        EXPECT_EQ(truncate((*dir / "large.gba").c_str(), (off_t{64} << 20) + 1), 0);
        // A tree for -r: the same files again, linked.
        for (const char* folder : {"tree", "tree/a", "tree/a/b", "tree/c"})
            mkdir((*dir / folder).c_str(), 0755);
        for (const auto& linked : std::vector<std::pair<std::string, std::string>>{
                 {"big.gba.gz", "tree/a/b/big.gba.gz"}, {"good.gba", "tree/a/b/good.gba"},
                 {"many.zip", "tree/a/many.zip"}, {"late-damage.gba.gz", "tree/a/late.gba.gz"},
                 {"bad.gba", "tree/c/bad.gba"}, {"solid.7z", "tree/c/solid.7z"}, {"big.gba", "tree/c/big.gba"},
                 {"tiny.gba", "tree/tiny.gba"}, {"none.zip", "tree/none.zip"}})
            EXPECT_EQ(link((*dir / linked.first).c_str(), (*dir / linked.second).c_str()), 0);
    }
    static void TearDownTestSuite() { delete dir; }

    static TempDir* dir;
};

TempDir* Threads::dir = nullptr;

std::vector<std::string> withOptions(std::vector<std::string> options, const std::vector<std::string>& files)
{
    options.insert(options.end(), files.begin(), files.end());
    return options;
}

size_t linesIn(const std::string& text)
{
    return linesOf(text).size();
}

// The same files through -r: folders walked give their files in walk order,
// each read by one thread, among arguments that are files.
const std::vector<std::string> kWalkedFiles = {"tree", "good.gba", "tree/a/", "missing", "tree/c/big.gba", "tree"};

// Every style gives the same bytes, standard error and status on 2, 3 and 8
// threads as on one: fewer threads than files in flight, and more.
TEST_F(Threads, EveryStyleGivesTheSameBytesOnAnyNumberOfThreads)
{
    const struct {
        const char* option;
        size_t otherLines;  // the echo and the frame
    } styles[] = {{"-s", kMixedFiles.size() + 1 + 3 + 3 + 1}, {"-as", kMixedFiles.size() + 1 + 3 + 3 + 1},
                  {"-hps", kMixedFiles.size() + 1 + 3 + 1 + 2}, {"-js", 0}};
    for (const auto& style : styles) {
        for (const bool walked : {false, true}) {
            SCOPED_TRACE(std::string(style.option) + (walked ? " -r" : ""));
            const std::vector<std::string> files = walked ? kWalkedFiles : kMixedFiles;
            const std::string option = walked ? style.option + std::string("r") : style.option;
            const RunResult one = runVeldram(withOptions({option, "-t", "1"}, files), dir->path);
            if (!walked) {
                EXPECT_EQ(linesIn(one.out), kRowsOfMixedFiles + style.otherLines);
            }
            EXPECT_EQ(one.status, 0);
            for (const char* threads : {"2", "3", "8"}) {
                SCOPED_TRACE(threads);
                const RunResult many = runVeldram(withOptions({option, "-t", threads}, files), dir->path);
                // The echo shows the number of threads; all that follows it is the same.
                EXPECT_EQ(replaced(many.out, "ARGV3]=" + std::string(threads), "ARGV3]=1"), one.out);
                EXPECT_EQ(many.err, one.err);
                EXPECT_EQ(many.status, one.status);
            }
        }
    }
}

// Standard input named twice, or a FIFO: the first to read it takes its
// bytes, on any number of threads, and the one after it finds its end.
TEST_F(Threads, ArgumentsThatShareTheirInputAreReadInTurn)
{
    const struct {
        const char* script;
        std::vector<std::string> args;
    } cases[] = {
        {"{tool} < big.gba", {"-", "good.gba", "-", "bad.gba"}},
        {"cat big.gba.gz | {tool}", {"-", "good.gba", "/dev/stdin", "-"}},
        // cat holds the FIFO open before the tool starts (a FIFO opened with no
        // writer yet reads as empty), and is its only writer once the shell
        // lets go of it.
        {"rm -f fifo && mkfifo fifo && exec 3<>fifo && { cat big.gba >&3 & } && exec 3>&- && {tool}",
         {"fifo", "good.gba", "fifo", "bad.gba"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const RunResult one = runFed(c.script, withOptions({"-js", "-t", "1"}, c.args), dir->path);
        ASSERT_EQ(linesIn(one.out), 4u);
        EXPECT_NE(linesOf(one.out)[0].find("\"error\":null"), std::string::npos);
        EXPECT_NE(one.out.find("Couldn't read header"), std::string::npos);
        const RunResult many = runFed(c.script, withOptions({"-js", "-t", "8"}, c.args), dir->path);
        EXPECT_EQ(many.out, one.out);
        EXPECT_EQ(many.status, 0);
    }
}

// The default is a thread for each CPU: the same bytes again.
TEST_F(Threads, TheDefaultGivesTheSameBytes)
{
    const RunResult one = runVeldram(withOptions({"-qs", "-t", "1"}, kMixedFiles), dir->path);
    const RunResult every = runVeldram(withOptions({"-qs"}, kMixedFiles), dir->path);
    EXPECT_EQ(every.out, one.out);
    EXPECT_EQ(every.err, one.err);
    EXPECT_EQ(every.status, 0);
}

// -t takes the next word, and only as the last letter of its word. Anything
// else is refused before a byte is written, the echo included.
TEST_F(Threads, MistakesInMinusTAreRefusedBeforeAnythingIsWritten)
{
    const std::string kNeedsNumber = "{0}: Option -t needs a number of threads from 1 to 256\n";
    const std::string kMustEnd = "{0}: Option -t must end its word, its number following as the next word\n";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-t"}, kNeedsNumber},
        {{"good.gba", "-st"}, kNeedsNumber},
        {{"-t", "0", "good.gba"}, kNeedsNumber},
        {{"-t", "257", "good.gba"}, kNeedsNumber},
        {{"-t", "99999999999999999999", "good.gba"}, kNeedsNumber},
        {{"-t", "four", "good.gba"}, kNeedsNumber},
        {{"-t", "-4", "good.gba"}, kNeedsNumber},
        {{"-t", "+4", "good.gba"}, kNeedsNumber},
        {{"-t", "4x", "good.gba"}, kNeedsNumber},
        {{"-t", "", "good.gba"}, kNeedsNumber},
        {{"-t", "-s", "good.gba"}, kNeedsNumber},
        {{"-t", "--", "good.gba"}, kNeedsNumber},
        {{"-t", "--help"}, kNeedsNumber},
        {{"-ts", "4", "good.gba"}, kMustEnd},
        {{"-t4", "good.gba"}, kMustEnd},
        {{"-pt", "x", "-ts", "4"}, kNeedsNumber},
        {{"-x", "-ts", "4", "-t", "x"}, kMustEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[0] + " " + c.args[1] : c.args[0]);
        expectRun(c.args, dir->path, "", c.err, 1);
    }
}

// The number is echoed and names no file; without -s it changes nothing,
// after -- it is a file name.
TEST_F(Threads, TheNumberIsEchoedAndNamesNoFile)
{
    const std::string rows = kOpening + kGoodRow + "\n" + kClosing;
    const struct {
        std::vector<std::string> args;
        std::string body;
    } cases[] = {
        {{"-t", "4", "good.gba"}, rows},
        {{"good.gba", "-ct", "1"}, rows},
        {{"-t", "256", "good.gba", "-t", "3"}, rows},
        {{"-t", "007", "good.gba"}, rows},
        {{"-t", "2"}, kOpening + kClosing},
        {{"--", "-t", "2"}, kOpening + errorRow("-t", kCantOpen) + errorRow("2", kCantOpen) + kClosing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        expectRun(c.args, dir->path, echo(c.args) + c.body);
    }
    const std::string image = readFile(dir->path + "/good.gba");
    char crc[24];
    snprintf(crc, sizeof crc, " [CRC32 %08lX]\n", crc32(0, reinterpret_cast<const Bytef*>(image.data()),
                                                         static_cast<uInt>(image.size())));
    expectRun({"-st", "4", "good.gba"}, dir->path,
              echo({"-st", "4", "good.gba"}) + kOpening + kGoodRow + crc + kClosing);
}

// A failed write stops the run at once, with the message and status 1: the
// workers take no more files. The silent FIFO at the end would keep a run
// that read on waiting for ever.
TEST_F(Threads, AFailedWriteStopsTheWorkers)
{
    TempDir run;
    writeFile(run / "good.gba", makeImage(kGood));
    ASSERT_EQ(mkfifo((run / "silent.gba").c_str(), 0600), 0);
    const int silentWriter = open((run / "silent.gba").c_str(), O_RDWR);
    ASSERT_GE(silentWriter, 0);
    std::vector<std::string> args(2000, "good.gba");
    args.push_back("silent.gba");
    for (const char* options : {"-s", "-js"}) {
        SCOPED_TRACE(options);
        const RunResult result = runTool(kVeldramBinary, withOptions({options, "-t", "8"}, args), run.path,
                                         StdoutTo::devFull, 20);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.err, withProgram("{0}: Couldn't write output: No space left on device\n"));
        EXPECT_EQ(result.status, 1);
    }
    const RunResult closed = runTool(kVeldramBinary, withOptions({"-js", "-t", "8"}, args), run.path,
                                     StdoutTo::closedPipe, 20);
    EXPECT_EQ(closed.signal, SIGPIPE);
    EXPECT_EQ(closed.err, "");
    close(silentWriter);
}

#ifndef VELDRAM_NO_PROCESS_LIMIT
// Where the system gives no thread (a limit on the processes of a user, which
// root is not held to: the run is made as nobody), the main thread reads the
// files itself, and where it gives fewer, fewer read them.
TEST_F(Threads, FewerThreadsThanAskedForReadTheSame)
{
    TempDir run;
    ASSERT_EQ(chmod(run.path.c_str(), 0755), 0);
    for (const char* name : {"big.gba.gz", "good.gba", "many.zip", "bad.gba"})
        writeFile(run / name, readFile(dir->path + "/" + name));
    const std::vector<std::string> files = {"big.gba.gz", "good.gba", "many.zip", "bad.gba", "missing.gba"};
    const RunResult one = runVeldram(withOptions({"-js", "-t", "1"}, files), run.path);
    const std::string asNobody = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    for (const char* processes : {"1", "3"}) {
        SCOPED_TRACE(processes);
        const RunResult limited =
            runFed("ulimit -u " + std::string(processes) + "; exec " + asNobody + "{tool}",
                   withOptions({"-js", "-t", "8"}, files), run.path);
        EXPECT_EQ(limited.out, one.out);
        EXPECT_EQ(limited.err, "");
        EXPECT_EQ(limited.status, 0);
    }
}
#endif

// Whether the process has path open.
bool holdsOpen(pid_t pid, const std::string& path)
{
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* folder = opendir(fds.c_str());
    bool found = false;
    for (dirent* entry; folder != nullptr && !found && (entry = readdir(folder)) != nullptr;) {
        char target[PATH_MAX];
        const ssize_t length = readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target);
        found = length > 0 && std::string(target, static_cast<size_t>(length)) == path;
    }
    if (folder != nullptr)
        closedir(folder);
    return found;
}

// While the rows cannot be written (standard output is a pipe nobody reads),
// the workers read no further ahead than their bound: the last file, a FIFO
// that holds a reader for ever, is never opened. Then the pipe is read and
// the run ends as usual.
TEST_F(Threads, FilesReadAheadOfTheRowsAreBounded)
{
    TempDir run;
    writeFile(run / "good.gba", makeImage(kGood));
    const std::string late = fullPath(run.path) + "/late.gba";
    ASSERT_EQ(mkfifo(late.c_str(), 0600), 0);
    // Not inherited: the tool's own descriptors are the ones looked at.
    const int lateWriter = open(late.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lateWriter, 0);
    std::vector<std::string> args = {"-js", "-t", "2"};
    args.insert(args.end(), 1000, "good.gba");
    args.push_back("late.gba");
    std::vector<std::string> words = commandFor(kVeldramBinary);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);

    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, run.path.c_str());
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);

    const int capacity = fcntl(out[0], F_GETPIPE_SZ);
    int held = 0;
    for (int waited = 0; waited < 6000 && held <= capacity - PIPE_BUF; waited++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ioctl(out[0], FIONREAD, &held);
    }
    // Full, or short of room for one more write: the writer waits on it.
    // (Whatever comes, the pipe is read to its end below, so that the tool
    // never outlives the test.)
    EXPECT_GT(held, capacity - PIPE_BUF);
    // Unbounded, two workers read the other 800-odd small files in far less.
    bool opened = false;
    for (int waited = 0; waited < 200 && !opened; waited++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        opened = holdsOpen(pid, late);
    }
    EXPECT_FALSE(opened) << "the FIFO after 1000 files was opened while no row could be written";

    close(lateWriter);
    std::string records;
    char buffer[65536];
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;)
        records.append(buffer, static_cast<size_t>(got));
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::vector<std::string> lines = linesOf(records);
    ASSERT_EQ(lines.size(), 1001u);
    EXPECT_NE(lines.back().find("\"error\":\"Couldn't read header\""), std::string::npos);
}

}  // namespace
