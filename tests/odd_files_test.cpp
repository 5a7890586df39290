// Files that are no image and could stall a run: a FIFO without a writer and
// a terminal give an error row, the images around them still list; a pipe,
// a process substitution and a FIFO with a writer still list their image.
// And what is read of an image, as strace shows it.
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "image_writer.h"
#include "run_tool.h"

namespace {

const std::string kBinary = VELDRAM_BINARY;
const ImageFields kGood = {"HELLO WORLD", "AHWE", "01", 0x00, 0x00, 0x01};

const std::string kHtmlOpening = "<PRE><HR><B>Name              IDs      UC  DT  VE </B><HR>\n";
const std::string kHtmlClosing = "<HR>\n</PRE>\n";

std::string goodRow(const std::string& name)
{
    return "<A HREF=\"" + name + "\">HELLO WORLD     </A>  AHWE/01  00  00  01 \n";
}

std::string cantReadRow(const std::string& name)
{
    return "<A HREF=\"" + name + "\"><I> Couldn't read header" + std::string(24, ' ') + " </I></A>\n";
}

std::string echo(const std::vector<std::string>& args)
{
    std::string lines = "ARGV0]=" + fullPath(kBinary) + "\n";
    for (size_t i = 0; i < args.size(); i++)
        lines += "ARGV" + std::to_string(i + 1) + "]=" + args[i] + "\n";
    return lines;
}

class OddFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeFile(dir / "a.gba", makeImage(kGood));
        writeFile(dir / "b.gba", makeImage(kGood));
        writeFile(dir / "good.gba.gz", gzipMember(makeImage(kGood, 4096)));
    }
    TempDir dir;
};

TEST_F(OddFiles, AFifoWithoutAWriterGivesAnErrorRowBetweenTwoGoodOnes)
{
    ASSERT_EQ(mkfifo((dir / "z.gba").c_str(), 0600), 0);
    const std::vector<std::string> args = {"-h", "a.gba", "z.gba", "b.gba"};
    RunResult result = runTool(kBinary, args, dir.path, StdoutTo::file, 10);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, echo(args) + kHtmlOpening + goodRow("a.gba") + cantReadRow("z.gba") + goodRow("b.gba") +
                              kHtmlClosing);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

TEST_F(OddFiles, ATerminalGivesAnErrorRow)
{
    int controller;
    int terminal;
    ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(symlink(ttyname(terminal), (dir / "tty.gba").c_str()), 0);
    const std::vector<std::string> args = {"-h", "a.gba", "tty.gba", "b.gba"};
    RunResult result = runTool(kBinary, args, dir.path, StdoutTo::file, 10);
    close(terminal);
    close(controller);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, echo(args) + kHtmlOpening + goodRow("a.gba") + cantReadRow("tty.gba") +
                              goodRow("b.gba") + kHtmlClosing);
    EXPECT_EQ(result.status, 0);
}

TEST_F(OddFiles, AFifoWithAWriterListsItsImage)
{
    ASSERT_EQ(mkfifo((dir / "f.gba").c_str(), 0600), 0);
    // Held open for writing, and the image already in it: a writer is there
    // whenever the tool opens it.
    int writer = open((dir / "f.gba").c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    const std::string image = makeImage(kGood);
    ASSERT_EQ(write(writer, image.data(), image.size()), static_cast<ssize_t>(image.size()));
    const std::vector<std::string> args = {"-h", "f.gba"};
    RunResult result = runTool(kBinary, args, dir.path, StdoutTo::file, 10);
    close(writer);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, echo(args) + kHtmlOpening + goodRow("f.gba") + kHtmlClosing);
}

TEST_F(OddFiles, PipesStillListTheirImage)
{
    const struct {
        const char* script;
        const char* row;
    } cases[] = {
        {"cat a.gba | {tool} -h /dev/stdin", "stdin"},
        {"{tool} -h <(zcat good.gba.gz)", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        std::string script = c.script;
        script.replace(script.find("{tool}"), 6, shellCommandFor(kBinary));
        RunResult result = runTool("/bin/bash", {"-c", script}, dir.path, StdoutTo::file, 10);
        EXPECT_FALSE(result.timedOut);
        EXPECT_NE(result.out.find("\">HELLO WORLD     </A>  AHWE/01  00  00  01 \n"), std::string::npos)
            << result.out;
        if (c.row != nullptr) {
            EXPECT_NE(result.out.find(goodRow(c.row)), std::string::npos) << result.out;
        }
        EXPECT_EQ(result.out.find("Couldn't"), std::string::npos) << result.out;
    }
}

// What the tool asks of one image, as strace shows it: the size of every
// read and what it got.
std::vector<std::string> readsOf(const TempDir& dir, const std::string& name)
{
    const std::string log = dir / "strace.log";
    // LeakSanitizer cannot work under ptrace: off, in a sanitizer build.
    // Through the shell, so that a cross build's emulator runs the tool.
    const std::string command = std::string("exec '") + VELDRAM_STRACE +
                                "' -qq -e trace=openat,read,close -s 0 -o '" + log +
                                "' -E ASAN_OPTIONS=detect_leaks=0 " + shellCommandFor(kBinary) + " '" + name + "'";
    RunResult result = runTool("/bin/bash", {"-c", command}, dir.path, StdoutTo::file, 30);
    EXPECT_EQ(result.status, 0) << result.err;
    std::ifstream in(log);
    std::string line;
    std::string fd;
    std::vector<std::string> reads;
    const std::regex opened("^openat\\(AT_FDCWD, \"" + name + "\", .*\\) = ([0-9]+)$");
    std::smatch match;
    while (std::getline(in, line)) {
        if (fd.empty() && std::regex_match(line, match, opened))
            fd = match[1];
        else if (!fd.empty() &&
                 std::regex_match(line, match, std::regex("^read\\(" + fd + ", .*, ([0-9]+)\\) += ([0-9-]+)$")))
            reads.push_back(match[1].str() + "->" + match[2].str());
        else if (!fd.empty() && line.rfind("close(" + fd + ")", 0) == 0)
            break;
    }
    return reads;
}

TEST_F(OddFiles, StraceShowsTheDocumentedReads)
{
    // Part of the set-up, like the compiler: a missing strace fails here.
    ASSERT_STRNE(VELDRAM_STRACE, "") << "strace is not installed";
    writeFile(dir / "plain.gba", makeImage(kGood, 4096));
    writeFile(dir / "stored.gba.gz", storedGzipMember(makeImage(kGood, 4096), {}).bytes);
    // A plain image: 256 bytes, then 512.
    EXPECT_EQ(readsOf(dir, "plain.gba"), (std::vector<std::string>{"256->256", "512->512"}));
    // A gzip image: 256 bytes at a time until 512 bytes are out, here 10 +
    // 5 + 512 bytes of header, block header and data.
    EXPECT_EQ(readsOf(dir, "stored.gba.gz"), (std::vector<std::string>{"256->256", "256->256", "256->256"}));
}

}  // namespace
