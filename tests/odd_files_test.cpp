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
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "listing_rows.h"

namespace {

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
    // A run that waited for a writer would be killed: no status 0.
    expectRun(args, dir.path,
              echo(args) + kHtmlOpening + htmlGoodRow("a.gba") + htmlErrorRow("z.gba", kCantRead) +
                  htmlGoodRow("b.gba") + kHtmlClosing);
}

TEST_F(OddFiles, ATerminalGivesAnErrorRow)
{
    int controller;
    int terminal;
    ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(symlink(ttyname(terminal), (dir / "tty.gba").c_str()), 0);
    const std::vector<std::string> args = {"-h", "a.gba", "tty.gba", "b.gba"};
    expectRun(args, dir.path,
              echo(args) + kHtmlOpening + htmlGoodRow("a.gba") + htmlErrorRow("tty.gba", kCantRead) +
                  htmlGoodRow("b.gba") + kHtmlClosing);
    close(terminal);
    close(controller);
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
    expectRun(args, dir.path, echo(args) + kHtmlOpening + htmlGoodRow("f.gba") + kHtmlClosing);
    close(writer);
}

// A pipe on standard input, and one that bash hands over as /dev/fd/3.
TEST_F(OddFiles, PipesStillListTheirImage)
{
    const struct {
        const char* script;
        std::string file;
        const char* link;
    } cases[] = {
        {"cat a.gba | {tool} -h /dev/stdin", "/dev/stdin", "stdin"},
        {"{tool} -h /dev/fd/3 3< <(zcat good.gba.gz)", "/dev/fd/3", "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const std::string script = replaced(c.script, "{tool}", shellCommandFor(kVeldramBinary));
        RunResult result = runTool("/bin/bash", {"-c", script}, dir.path, StdoutTo::file, 10);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.out, echo({"-h", c.file}) + kHtmlOpening + htmlGoodRow(c.link) + kHtmlClosing);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
    }
}

// What the tool asks of one image, as strace shows it: the size of every
// read and what it got.
std::vector<std::string> readsOf(const TempDir& dir, const std::string& name)
{
    std::istringstream log(straceOf({"-qq", "-e", "trace=openat,read,close", "-s", "0"}, {name}, dir.path));
    std::string line;
    std::string fd;
    std::vector<std::string> reads;
    const std::regex opened("^openat\\(AT_FDCWD, \"" + name + "\", .*\\) = ([0-9]+)$");
    std::smatch match;
    while (std::getline(log, line)) {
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
    writeFile(dir / "plain.gba", makeImage(kGood, 4096));
    writeFile(dir / "stored.gba.gz", storedGzipMember(makeImage(kGood, 4096), {}).bytes);
    // A plain image: 256 bytes, then 512.
    EXPECT_EQ(readsOf(dir, "plain.gba"), (std::vector<std::string>{"256->256", "512->512"}));
    // A gzip image: 256 bytes at a time until 512 bytes are out, here 10 +
    // 5 + 512 bytes of header, block header and data.
    EXPECT_EQ(readsOf(dir, "stored.gba.gz"), (std::vector<std::string>{"256->256", "256->256", "256->256"}));
}

}  // namespace
