// Runs the built binary on images made here and compares every byte it writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "image_writer.h"
#include "run_tool.h"

namespace {

const std::string kBinary = VELDRAM_BINARY;

// With VELDRAM_WINDOWS_EXE set, the same cases run against veldram.exe under
// Wine, where every newline is written as a carriage return and a line feed.
const char* const kWindowsExe = getenv("VELDRAM_WINDOWS_EXE");

bool onWindows()
{
    return kWindowsExe != nullptr;
}

RunResult runVeldram(const std::vector<std::string>& args, const std::string& dir,
                     StdoutTo target = StdoutTo::file)
{
    if (!onWindows())
        return runTool(kBinary, args, dir, target);
    const char* wine = getenv("VELDRAM_WINE");
    std::vector<std::string> wineArgs = {kWindowsExe};
    wineArgs.insert(wineArgs.end(), args.begin(), args.end());
    return runTool(wine != nullptr ? wine : "/usr/bin/wine", wineArgs, dir, target);
}

// Argument 0 as the tool shows it: Wine puts the Unix root at drive Z:.
std::string programPath()
{
    if (!onWindows())
        return fullPath(kBinary);
    std::string path = "Z:" + fullPath(kWindowsExe);
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

std::string lineEnds(std::string text)
{
    if (onWindows())
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
            text.replace(at, 1, "\r\n");
    return text;
}

const std::string V = "\xB3";

std::string rule(char left, char tee, char right)
{
    std::string line(1, left);
    const int widths[] = {20, 18, 9, 4, 4, 4};
    for (int i = 0; i < 6; i++) {
        line += std::string(widths[i], '\xC4');
        line += i < 5 ? tee : right;
    }
    return line + "\n";
}

const std::string kOpening = rule('\xDA', '\xC2', '\xBF') +
                             V + " File               " + V + " Name             " + V + " IDs     " +
                             V + " UC " + V + " DT " + V + " VE " + V + "\n" +
                             rule('\xC3', '\xC5', '\xB4');
const std::string kClosing = rule('\xC0', '\xC1', '\xD9');

// A data row up to its last frame byte; the test appends the suffix.
std::string dataRow(const std::string& name, const std::string& title, const std::string& ids,
                    const char* unit, const char* device, const char* version)
{
    return V + padded(name, 20) + V + " " + padded(title, 16) + " " + V + " " + ids + " " + V +
           " " + unit + " " + V + " " + device + " " + V + " " + version + " " + V;
}

std::string errorRow(const std::string& name, const std::string& message)
{
    return V + padded(name, 20) + V + " " + padded(message, 44) + " " + V + "\n";
}

const std::string kGoodRow = dataRow("good.gba", "HELLO WORLD", "AHWE/01", "00", "00", "01");
const std::string kBadRow = dataRow("bad.gba", "BROKEN CMP", "ABCP/52", "00", "80", "02");
const std::string kCantOpen = "Couldn't open file";
const std::string kCantRead = "Couldn't read header";

const ImageFields kGood = {"HELLO WORLD", "AHWE", "01", 0x00, 0x00, 0x01};
const ImageFields kBad = {"BROKEN CMP", "ABCP", "52", 0x00, 0x80, 0x02, 0x00};  // right: 0x91
const ImageFields kPacked = {"PACKED", "APKP", "8C", 0x00, 0x00, 0x03};
const ImageFields kSplit = {"TWO MEMBERS", "ATWE", "0A", 0x00, 0x00, 0x00};
const ImageFields kTwelve = {"TWELVECHARSX", "AXXE", "ZZ", 0x01, 0x02, 0xFF};
const ImageFields kHostile = {"<i>&\"</i>", "<&\">", "&<", 0x00, 0x00, 0x00};
const std::string kHostileName = "a\"b <&>#?%.gba";
// What open-source toolchains leave: no title, no game code, maker 01.
const ImageFields kHomebrew = {"", std::string(4, '\0'), "01", 0x00, 0x00, 0x00};

// Japanese, accented Latin with a blank, Greek, and an emoji outside the
// Basic Multilingual Plane (a surrogate pair in UTF-16).
const std::string kNamesInEveryScript[] = {"ポケモン.gba", "Pokémon Rubí.gba", "Ελληνικά.gba", "🎮.gba"};

std::string twelveRow(const std::string& name)
{
    return dataRow(name, "TWELVECHARSX", "AXXE/ZZ", "01", "02", "FF") + "\n";
}

std::string goodRow(const std::string& name)
{
    return dataRow(name, "HELLO WORLD", "AHWE/01", "00", "00", "01") + "\n";
}

const std::string kEveryScriptRows = goodRow("ポケモン.gba") + goodRow("Pokémon Rubí.gba") +
                                     goodRow("Ελληνικά.gba") + goodRow("🎮.gba");

class Listing : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir;
        std::string good = makeImage(kGood);
        std::string packed = makeImage(kPacked, 4096);
        std::string split = makeImage(kSplit, 2048);
        writeFile(*dir / "good.gba", good);
        writeFile(*dir / "bad.gba", makeImage(kBad));
        writeFile(*dir / "packed.gba", packed);
        writeFile(*dir / "packed.gba.gz", gzipMember(packed));
        writeFile(*dir / "split.gba.gz", gzipMember(split.substr(0, 300)) + gzipMember(split.substr(300)));
        writeFile(*dir / "cut.gba.gz", gzipMember(makeImage(kGood, 4096)).substr(0, 200));
        // Every size around the two that matter: 192 bytes hold every
        // listed field, 512 are asked for.
        for (size_t size : {191, 192, 511, 512}) {
            const std::string image = makeImage(kTwelve, size);
            writeFile(*dir / ("plain" + std::to_string(size) + ".gba"), image);
            writeFile(*dir / ("packed" + std::to_string(size) + ".gba.gz"), gzipMember(image));
        }
        const StoredMember stored = storedGzipMember(makeImage(kTwelve, 4096), {});
        writeFile(*dir / "cut300.gba.gz", stored.bytes.substr(0, stored.blockHeaders[0] + 5 + 300));
        writeFile(*dir / "tiny.gba", makeImage(kHomebrew, 300));
        writeFile(*dir / "empty.gba", "");
        writeFile(*dir / "homebrew.gba", makeImage(kHomebrew, 2048));
        writeFile(*dir / kHostileName, makeImage(kHostile));
        writeFile(*dir / "back\\slash.gba", good);
        writeFile(*dir / "twenty_byte_name.gba", good);
        writeFile(*dir / "a_twenty_five_byte_nm.gba", good);
        mkdir((*dir / "folder").c_str(), 0755);
        mkdir((*dir / "sub").c_str(), 0755);
        writeFile(*dir / "sub/good.gba", good);
        // For wildcards under Wine, where a dot file is hidden.
        mkdir((*dir / "wild").c_str(), 0755);
        writeFile(*dir / "wild/one.gba", good);
        writeFile(*dir / "wild/.hidden.gba", good);
        writeFile(*dir / "wild/notes.txt", "");
        mkdir((*dir / "wild/sub.gba").c_str(), 0755);
        writeFile(*dir / "-p", "");
        // Names no ANSI code page holds all of, and one the old ANSI
        // start-up took "ポケ.gba" to match.
        for (const std::string& name : kNamesInEveryScript)
            writeFile(*dir / name, good);
        writeFile(*dir / "ab.gba", good);
        mkdir((*dir / "kana").c_str(), 0755);
        writeFile(*dir / "kana/ゲーム.gba", good);
    }
    static void TearDownTestSuite() { delete dir; }

    static TempDir* dir;
};

TempDir* Listing::dir = nullptr;

std::string echo(const std::vector<std::string>& args)
{
    std::string lines = "ARGV0]=" + programPath() + "\n";
    for (size_t i = 0; i < args.size(); i++)
        lines += "ARGV" + std::to_string(i + 1) + "]=" + args[i] + "\n";
    return lines;
}

// "{0}" in an expected message stands for the program's full path.
std::string withProgram(std::string text)
{
    const std::string program = programPath();
    for (size_t at = text.find("{0}"); at != std::string::npos; at = text.find("{0}", at + program.size()))
        text.replace(at, 3, program);
    return text;
}

enum class Where { everywhere, posix, windows };

struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string body;  // stdout after the argument echo
    std::string err;
    int status;
    Where where = Where::everywhere;
    // The arguments as the echo lines show them (after wildcard expansion,
    // with entities in HTML), where they differ from args.
    std::vector<std::string> echoed = {};
};

const std::string kRed = "\x1B[31m";
const std::string kMagenta = "\x1B[35m";
const std::string kReset = "\x1B[0m";

const std::string kHtmlOpening = "<PRE><HR><B>Name              IDs      UC  DT  VE </B><HR>\n";
const std::string kHtmlClosing = "<HR>\n</PRE>\n";
const std::string kHtmlGoodBadMissing =
    kHtmlOpening + "<A HREF=\"good.gba\">HELLO WORLD     </A>  AHWE/01  00  00  01 \n" +
    "<A HREF=\"bad.gba\">BROKEN CMP      </A>  ABCP/52  00  80  02 <I> [Real CMP = 91]</I>\n" +
    "<A HREF=\"missing.gba\"><I> Couldn't open file" + std::string(26, ' ') + " </I></A>\n" + kHtmlClosing;

const Case kCases[] = {
    {"no arguments: usage and status 1", {}, "", kUsage, 1},
    {"options only: an empty table", {"-p"}, kOpening + kClosing, "", 0},
    {"after --, words that begin with '-' are files; -- itself is echoed only",
     {"-p", "--", "-p", "bad.gba", "--", "--help"},
     kOpening + errorRow("-p", kCantRead) + kBadRow + " [by Activision][Real CMP = 91]\n" +
         errorRow("--", kCantOpen) + errorRow("--help", kCantOpen) + kClosing,
     "", 0},
    {"-h after -- is a file name, not the HTML option",
     {"--", "-h"}, kOpening + errorRow("-h", kCantOpen) + kClosing, "", 0},
    {"a good image has no notes", {"good.gba"}, kOpening + kGoodRow + "\n" + kClosing, "", 0},
    {"a wrong complement shows the computed one",
     {"bad.gba"}, kOpening + kBadRow + " [Real CMP = 91]\n" + kClosing, "", 0},
    {"the maker note comes before the complement note",
     {"-p", "bad.gba"}, kOpening + kBadRow + " [by Activision][Real CMP = 91]\n" + kClosing, "", 0},
    {"options after the files still apply to them",
     {"bad.gba", "-p"}, kOpening + kBadRow + " [by Activision][Real CMP = 91]\n" + kClosing, "", 0},
    {"a gzip image lists like its plain form",
     {"-p", "packed.gba.gz", "packed.gba"},
     kOpening +
         dataRow("packed.gba.gz", "PACKED", "APKP/8C", "00", "00", "03") + " [by Bullet-Proof Software]\n" +
         dataRow("packed.gba", "PACKED", "APKP/8C", "00", "00", "03") + " [by Bullet-Proof Software]\n" +
         kClosing,
     "", 0},
    {"two gzip members are read as one stream",
     {"-p", "split.gba.gz"},
     kOpening + dataRow("split.gba.gz", "TWO MEMBERS", "ATWE/0A", "00", "00", "00") + " [by Jaleco]\n" +
         kClosing,
     "", 0},
    {"gzip data cut short before 512 bytes", {"cut.gba.gz"},
     kOpening + errorRow("cut.gba.gz", kCantRead) + kClosing, "", 0},
    {"192 bytes make a header, plain or gzip, cut-off gzip too; fewer do not",
     {"plain191.gba", "plain192.gba", "plain511.gba", "plain512.gba", "packed191.gba.gz", "packed192.gba.gz",
      "packed511.gba.gz", "packed512.gba.gz", "cut300.gba.gz", "tiny.gba", "empty.gba"},
     kOpening + errorRow("plain191.gba", kCantRead) + twelveRow("plain192.gba") + twelveRow("plain511.gba") +
         twelveRow("plain512.gba") + errorRow("packed191.gba.gz", kCantRead) + twelveRow("packed192.gba.gz") +
         twelveRow("packed511.gba.gz") + twelveRow("packed512.gba.gz") + twelveRow("cut300.gba.gz") +
         dataRow("tiny.gba", "", std::string(4, '\0') + "/01", "00", "00", "00") + "\n" +
         errorRow("empty.gba", kCantRead) + kClosing,
     "", 0},
    {"a short image after a long one shows only its own bytes",
     {"packed.gba", "tiny.gba"},
     kOpening + dataRow("packed.gba", "PACKED", "APKP/8C", "00", "00", "03") + "\n" +
         dataRow("tiny.gba", "", std::string(4, '\0') + "/01", "00", "00", "00") + "\n" + kClosing,
     "", 0},
    {"missing file, directory and empty argument",
     {"missing.gba", "folder", ""},
     kOpening + errorRow("missing.gba", kCantOpen) + errorRow("folder", kCantRead) + errorRow("", kCantOpen) +
         kClosing,
     "", 0, Where::posix},
    {"Windows cannot open a directory",
     {"missing.gba", "folder", ""},
     kOpening + errorRow("missing.gba", kCantOpen) + errorRow("folder", kCantOpen) + errorRow("", kCantOpen) +
         kClosing,
     "", 0, Where::windows},
    {"a homebrew image writes its zero bytes",
     {"-p", "homebrew.gba"},
     kOpening + dataRow("homebrew.gba", "", std::string(4, '\0') + "/01", "00", "00", "00") +
         " [by Nintendo (1)]\n" + kClosing,
     "", 0},
    {"the name is what follows the last slash or backslash",
     {"sub/good.gba", "back\\slash.gba", "sub/"},
     kOpening + dataRow("good.gba", "HELLO WORLD", "AHWE/01", "00", "00", "01") + "\n" +
         dataRow("slash.gba", "HELLO WORLD", "AHWE/01", "00", "00", "01") + "\n" + errorRow("", kCantRead) +
         kClosing,
     "", 0, Where::posix},
    {"on Windows a backslash separates folders too",
     {"sub/good.gba", "sub\\good.gba", "sub/"},
     kOpening + kGoodRow + "\n" + kGoodRow + "\n" + errorRow("", kCantOpen) + kClosing, "", 0, Where::windows},
    {"long names push their row to the right",
     {"twenty_byte_name.gba", "a_twenty_five_byte_nm.gba"},
     kOpening + V + "twenty_byte_name.gba" + V + " HELLO WORLD      " + V + " AHWE/01 " + V + " 00 " + V +
         " 00 " + V + " 01 " + V + "\n" + V + "a_twenty_five_byte_nm.gba" + V + " HELLO WORLD      " + V +
         " AHWE/01 " + V + " 00 " + V + " 00 " + V + " 01 " + V + "\n" + kClosing,
     "", 0},
    {"the same file twice gives two rows",
     {"good.gba", "good.gba"}, kOpening + kGoodRow + "\n" + kGoodRow + "\n" + kClosing, "", 0},
    {"unknown option letters are reported one by one, an unknown long word whole; only a word -- ends the "
     "options",
     {"-x.gba", "---", "-", "-A", "-cf", "--verbose", "good.gba"},
     kOpening + kGoodRow + "\n" + kClosing,
     "{0}: Unknown option -x\n{0}: Unknown option -.\n{0}: Unknown option -g\n{0}: Unknown option -b\n"
     "{0}: Unknown option ---\n{0}: Unknown option -A\n{0}: Unknown option --verbose\n",
     0},
    {"ANSI colours the notes magenta and the error message red",
     {"-a", "bad.gba", "missing.gba", "good.gba"},
     kOpening + kBadRow + kMagenta + " [Real CMP = 91]" + kReset + "\n" + V + padded("missing.gba", 20) + V +
         kRed + " " + padded(kCantOpen, 44) + " " + kReset + V + "\n" + kGoodRow + "\n" + kClosing,
     "", 0},
    {"ANSI with no notes and no errors is the plain table", {"-a", "good.gba"},
     kOpening + kGoodRow + "\n" + kClosing, "", 0},
    {"plain and ANSI write header bytes and names raw",
     {"-a", kHostileName},
     kOpening + dataRow("a\"b <&>#?%.gba", "<i>&\"</i>", "<&\">/&<", "00", "00", "00") + "\n" + kClosing, "",
     0, Where::posix},
    {"HTML with no files is the opening and the two closing lines", {"-h"}, kHtmlOpening + kHtmlClosing, "", 0},
    {"HTML rows, notes and error rows", {"-h", "good.gba", "bad.gba", "missing.gba"}, kHtmlGoodBadMissing, "", 0},
    {"-ah gives HTML without escapes", {"-ah", "good.gba", "bad.gba", "missing.gba"}, kHtmlGoodBadMissing, "", 0},
    {"-h then -a gives HTML without escapes",
     {"-h", "good.gba", "-a", "bad.gba", "missing.gba"}, kHtmlGoodBadMissing, "", 0},
    {"HTML links to the base name and shows the maker",
     {"-hp", "sub/good.gba", "folder"},
     kHtmlOpening + "<A HREF=\"good.gba\">HELLO WORLD     </A>  AHWE/01  00  00  01 <I> [by Nintendo (1)]</I>\n" +
         "<A HREF=\"folder\"><I> Couldn't read header" + std::string(24, ' ') + " </I></A>\n" + kHtmlClosing,
     "", 0, Where::posix},
    {"HTML encodes the link target and escapes header text and the echo",
     {"-h", kHostileName, "x\"<&>.gba"},
     kHtmlOpening + "<A HREF=\"a%22b%20%3C%26%3E%23%3F%25.gba\">&lt;i&gt;&amp;&quot;&lt;/i&gt;       </A>  " +
         "&lt;&amp;&quot;&gt;/&amp;&lt;  00  00  00 \n" + "<A HREF=\"x%22%3C%26%3E.gba\"><I> " +
         padded(kCantOpen, 44) + " </I></A>\n" + kHtmlClosing,
     "", 0, Where::posix, {"-h", "a&quot;b &lt;&amp;&gt;#?%.gba", "x&quot;&lt;&amp;&gt;.gba"}},
    {"an h among other option letters makes the echo HTML too",
     {"<b>", "-pxh"},
     kHtmlOpening + "<A HREF=\"%3Cb%3E\"><I> " + padded(kCantOpen, 44) + " </I></A>\n" + kHtmlClosing,
     "{0}: Unknown option -x\n", 0, Where::everywhere, {"&lt;b&gt;", "-pxh"}},
    {"without -h the echo is raw", {"-p", "<b>"}, kOpening + errorRow("<b>", kCantOpen) + kClosing, "", 0},
    {"a wildcard lists the visible files it matches, with the pattern's folder",
     {"wild/*.gba", "wild\\*.gba", "-h"},
     kHtmlOpening + "<A HREF=\"one.gba\">HELLO WORLD     </A>  AHWE/01  00  00  01 \n" +
         "<A HREF=\"one.gba\">HELLO WORLD     </A>  AHWE/01  00  00  01 \n" + kHtmlClosing,
     "", 0, Where::windows, {"wild/one.gba", "wild\\one.gba", "-h"}},
    {"a pattern that matches nothing stays; one whose matches are all skipped goes",
     {"nothing*.gba", "wild/.h*", "wild/sub*"},
     kOpening + errorRow("nothing*.gba", kCantOpen) + kClosing, "", 0, Where::windows, {"nothing*.gba"}},
    {"a quoted pattern is not expanded; an option pattern is",
     {"wild/one *.gba", "-?"},
     kOpening + errorRow("one *.gba", kCantOpen) + kClosing, "", 0, Where::windows, {"wild/one *.gba", "-p"}},
    {"names in any script are echoed and shown as UTF-8, and opened",
     {kNamesInEveryScript[0], kNamesInEveryScript[1], kNamesInEveryScript[2], kNamesInEveryScript[3]},
     kOpening + kEveryScriptRows + kClosing, "", 0},
    {"a missing name in Japanese is echoed as typed and nothing else is listed",
     {"ポケ.gba"}, kOpening + errorRow("ポケ.gba", kCantOpen) + kClosing, "", 0},
    {"HTML links to a name in any script by its UTF-8 bytes",
     {"-h", "ポケモン.gba"},
     kHtmlOpening + "<A HREF=\"%E3%83%9D%E3%82%B1%E3%83%A2%E3%83%B3.gba\">HELLO WORLD     </A>  AHWE/01  00  00  01 \n" +
         kHtmlClosing,
     "", 0},
    {"patterns in any script match names in any script",
     {"ポ*.gba", "*í.gba", "Ελ*", "*🎮*", "kana/*"},
     kOpening + kEveryScriptRows + goodRow("ゲーム.gba") + kClosing, "", 0, Where::windows,
     {"ポケモン.gba", "Pokémon Rubí.gba", "Ελληνικά.gba", "🎮.gba", "kana/ゲーム.gba"}},
    {"HTML shows the zero bytes of a homebrew image as question marks: a NUL is a parse error in a page",
     {"-h", "homebrew.gba"},
     kHtmlOpening + "<A HREF=\"homebrew.gba\">" + std::string(16, ' ') + "</A>  " + std::string(4, '?') +
         "/01  00  00  00 \n" + kHtmlClosing,
     "", 0},
};

TEST_F(Listing, WritesEveryByteAsDocumented)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.label);
        if (c.where == (onWindows() ? Where::posix : Where::windows))
            continue;
        RunResult result = runVeldram(c.args, dir->path);
        EXPECT_EQ(result.out, lineEnds(echo(c.echoed.empty() ? c.args : c.echoed) + c.body));
        EXPECT_EQ(result.err, lineEnds(withProgram(c.err)));
        EXPECT_EQ(result.status, c.status);
    }
}

// Reads the whole stream through zlib's gz reader: false when it reports an
// error, so that a damaged fixture is known to be damaged.
bool wholeStreamReads(const std::string& path)
{
    gzFile file = gzopen(path.c_str(), "rb");
    char buffer[4096];
    int got;
    while ((got = gzread(file, buffer, sizeof buffer)) > 0) {
    }
    int error;
    gzerror(file, &error);
    gzclose(file);
    return got == 0 && error == Z_OK;
}

std::string damagedAt(StoredMember member, size_t at, char byte)
{
    member.bytes[at] = byte;
    return member.bytes;
}

// Damage placed exactly: only damage that reaches into the first 512
// decompressed bytes may cost a header.
const std::string kHelp = std::string(
    "VELDRAM .GBA File Processor v.1.1 by Oskenby\n"
    "  This program will transparently uncompress GZIPped files.\n"
    "Usage: {0} [-acfhjps] [--] files...\n"
    "  -a - Use ANSI escape sequences for colors\n"
    "  -c - Check CMP\n"
    "  -f - Fix CMP\n"
    "  -h - Output results in HTML format\n"
    "  -p - Show supposed producer\n"
    "  -j - Write one JSON record per image instead of the listing\n"
    "  -s - Read whole images: size, CRC32, SHA-1 and save type\n"
    "  -- - End of options: every later word is a file name\n"
    "  --help - Show this text\n"
    "  --version - Show the version\n");

// Information asked for is no listing: no echo, nothing listed, status 0.
TEST_F(Listing, HelpAndVersionBeforeAnyDoubleDash)
{
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--help"}, kHelp},
        {{"--version"}, "veldram 1.1\n"},
        {{"-p", "good.gba", "--version", "--help"}, "veldram 1.1\n"},
        {{"good.gba", "--help", "--", "--version"}, kHelp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        RunResult result = runVeldram(c.args, dir->path);
        EXPECT_EQ(result.out, lineEnds(withProgram(c.out)));
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
    }
}

TEST_F(Listing, GzipDamageAfterTheHeaderNeverMatters)
{
    const std::string image = makeImage(kGood, 8192);
    auto blockAt = [&](size_t start, size_t size = 8192) { return storedGzipMember(image.substr(0, size), {start}); };
    const char kReservedType = 0x06;  // block type 3 does not exist
    const StoredMember whole4k = storedGzipMember(image.substr(0, 4096), {});
    const StoredMember whole612 = storedGzipMember(image.substr(0, 612), {});
    std::string deflated = gzipMember(makeImage(kGood, 65536), 9);
    for (size_t i = deflated.size() * 3 / 4; i < deflated.size() * 3 / 4 + 16; i++)
        deflated[i] = static_cast<char>(deflated[i] ^ 0x5A);

    const struct {
        const char* name;
        std::string bytes;
        bool listed;
    } cases[] = {
        {"block100.gz", damagedAt(blockAt(100), blockAt(100).blockHeaders[1], kReservedType), false},
        {"block500.gz", damagedAt(blockAt(500), blockAt(500).blockHeaders[1], kReservedType), false},
        {"lengths500.gz", damagedAt(blockAt(500), blockAt(500).blockHeaders[1] + 3, 0), false},
        {"block600.gz", damagedAt(blockAt(600), blockAt(600).blockHeaders[1], kReservedType), true},
        {"block1000.gz", damagedAt(blockAt(1000), blockAt(1000).blockHeaders[1], kReservedType), true},
        {"lengths1000.gz", damagedAt(blockAt(1000), blockAt(1000).blockHeaders[1] + 3, 0), true},
        {"block5000.gz", damagedAt(blockAt(5000), blockAt(5000).blockHeaders[1], kReservedType), true},
        {"crc4k.gz", damagedAt(whole4k, whole4k.trailer, static_cast<char>(whole4k.bytes[whole4k.trailer] ^ 1)),
         true},
        {"length612.gz",
         damagedAt(whole612, whole612.trailer + 4, static_cast<char>(whole612.bytes[whole612.trailer + 4] ^ 1)),
         true},
        {"cut800.gz", whole4k.bytes.substr(0, whole4k.blockHeaders[0] + 5 + 800), true},
        {"cut400.gz", whole4k.bytes.substr(0, whole4k.blockHeaders[0] + 5 + 400), true},
        {"cut191.gz", whole4k.bytes.substr(0, whole4k.blockHeaders[0] + 5 + 191), false},
        {"deep.gz", deflated, true},
    };

    TempDir damaged;
    std::vector<std::string> args;
    std::string body = kOpening;
    for (const auto& c : cases) {
        writeFile(damaged / c.name, c.bytes);
        EXPECT_FALSE(wholeStreamReads(damaged / c.name)) << c.name << " is not damaged";
        args.push_back(c.name);
        body += c.listed ? dataRow(c.name, "HELLO WORLD", "AHWE/01", "00", "00", "01") + "\n"
                         : errorRow(c.name, kCantRead);
    }
    RunResult result = runVeldram(args, damaged.path);
    EXPECT_EQ(result.out, lineEnds(echo(args) + body + kClosing));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

// Bytes from outside that a terminal would obey: a title that retitles the
// window, a game code that clears the screen, a name with ESC, BEL and a tab.
const ImageFields kTerminalHostile = {"\x1B]2;owned\x07", "\x1B[2J", "\n\x7F", 0x00, 0x00, 0x00};
const std::string kTerminalHostileName = "a\x1B]0;t\x07\t.gba";

// As a terminal that is not UTF-8 is shown text from outside: C0, DEL and
// the C1 bytes 0x80 to 0x9F as '?'.
std::string masked(std::string text)
{
    for (char& c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || (byte >= 0x7F && byte <= 0x9F))
            c = '?';
    }
    return text;
}

// As an HTML page, wherever it goes, shows text from outside: C0 and DEL as
// '?'.
std::string maskedInPage(std::string text)
{
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return text;
}

// The same runs on a terminal and into pipes: only a terminal gets '?' for
// the control bytes of names, titles, codes, option letters and argument 0;
// the program's own bytes (frame, colours, line ends) are unchanged.
TEST_F(Listing, OnATerminalControlBytesFromOutsideShowAsQuestionMarks)
{
    if (onWindows())
        GTEST_SKIP() << "no pseudo-terminal under Wine";
    TempDir run;
    writeFile(run / kTerminalHostileName, makeImage(kTerminalHostile));
    writeFile(run / "homebrew.gba", makeImage(kHomebrew));
    // Every punctuation byte a link keeps, and the bytes at each edge of the
    // masked and the percent-encoded ranges.
    const std::string edges = "b-._~!$'()*+,;=@\x1F\x20\x7E\x7F\x80\x9F\xA0\xFF.gba";
    writeFile(run / edges, makeImage(kGood));
    const std::string bin = run / "bin\x1B[2J\x07";
    std::filesystem::create_directory(bin);
    std::filesystem::copy_file(kBinary, bin + "/veldram");
    const std::string program = fullPath(bin + "/veldram");

    const std::string name = kTerminalHostileName;
    const std::string shownName = "a?]0;t??.gba";
    const std::string title = "\x1B]2;owned\x07";
    const std::string ids = std::string("\x1B[2J/\n\x7F");
    const std::string homebrewIds = std::string(4, '\0') + "/01";
    const std::string missing = "gone\x1B[K.gba";
    auto usageWith = [](const std::string& path) {
        std::string text = kUsage;
        return text.replace(text.find("{0}"), 3, path);
    };
    struct {
        const char* label;
        std::vector<std::string> args;
        bool terminal;
        std::string out;  // after the echo
        std::string err;
    } runs[] = {
        {"plain table on a terminal", {"-\x1Bx", name, "homebrew.gba"}, true,
         kOpening + dataRow(shownName, "?]2;owned?", "?[2J/??", "00", "00", "00") + "\n" +
             dataRow("homebrew.gba", "", std::string(4, '?') + "/01", "00", "00", "00") + "\n" + kClosing,
         masked(program) + ": Unknown option -?\n" + masked(program) + ": Unknown option -x\n"},
        {"plain table into pipes", {"-\x1Bx", name, "homebrew.gba"}, false,
         kOpening + dataRow(name, title, ids, "00", "00", "00") + "\n" +
             dataRow("homebrew.gba", "", homebrewIds, "00", "00", "00") + "\n" + kClosing,
         program + ": Unknown option -\x1B\n" + program + ": Unknown option -x\n"},
        {"ANSI keeps its own colours on a terminal", {"-a", name, missing}, true,
         kOpening + dataRow(shownName, "?]2;owned?", "?[2J/??", "00", "00", "00") + "\n" + V +
             padded("gone?[K.gba", 20) + V + kRed + " " + padded(kCantOpen, 44) + " " + kReset + V + "\n" + kClosing,
         ""},
        {"ANSI into pipes", {"-a", name, missing}, false,
         kOpening + dataRow(name, title, ids, "00", "00", "00") + "\n" + V + padded(missing, 20) + V + kRed + " " +
             padded(kCantOpen, 44) + " " + kReset + V + "\n" + kClosing,
         ""},
        {"HTML on a terminal: the link still leads to the real name", {"-h", name, "homebrew.gba"}, true,
         kHtmlOpening + "<A HREF=\"a%1B%5D0;t%07%09.gba\">?]2;owned?      </A>  ?[2J/??  00  00  00 \n" +
             "<A HREF=\"homebrew.gba\">" + std::string(16, ' ') + "</A>  " + std::string(4, '?') + "/01  00  00  00 \n" + kHtmlClosing,
         ""},
        {"HTML into pipes: control bytes from outside are question marks wherever the page goes",
         {"-h", name, "homebrew.gba"}, false,
         kHtmlOpening + "<A HREF=\"a%1B%5D0;t%07%09.gba\">?]2;owned?      </A>  ?[2J/??  00  00  00 \n" +
             "<A HREF=\"homebrew.gba\">" + std::string(16, ' ') + "</A>  " + std::string(4, '?') +
             "/01  00  00  00 \n" + kHtmlClosing,
         ""},
        {"edge bytes on a terminal", {edges}, true,
         kOpening + goodRow("b-._~!$'()*+,;=@? ~???\xA0\xFF.gba") + kClosing, ""},
        {"edge bytes in a link", {"-h", edges}, false,
         kHtmlOpening + "<A HREF=\"b-._~!$'()*+,;=@%1F%20~%7F%80%9F%A0%FF.gba\">HELLO WORLD     </A>  AHWE/01  00  00  01 \n" +
             kHtmlClosing,
         ""},
        {"usage on a terminal", {}, true, "", usageWith(masked(program))},
        {"usage into pipes", {}, false, "", usageWith(program)},
    };

    for (const auto& r : runs) {
        SCOPED_TRACE(r.label);
        // A terminal whose character set is not UTF-8; the UTF-8 form has tests of its own.
        RunResult result = runTool(bin + "/veldram", r.args, run.path, r.terminal ? StdoutTo::terminal : StdoutTo::pipe,
                                   60, {"LC_ALL=C"});
        // An HTML page masks C0 controls and DEL in the echo too, into pipes as well.
        const bool html = !r.args.empty() && r.args[0] == "-h";
        auto shown = [&](const std::string& text) {
            return r.terminal ? masked(text) : html ? maskedInPage(text) : text;
        };
        std::string echo = "ARGV0]=" + shown(program) + "\n";
        for (size_t i = 0; i < r.args.size(); i++)
            echo += "ARGV" + std::to_string(i + 1) + "]=" + shown(r.args[i]) + "\n";
        EXPECT_EQ(result.out, echo + r.out);
        EXPECT_EQ(result.err, r.err);
        EXPECT_EQ(result.status, r.args.empty() ? 1 : 0);
    }
}

TEST_F(Listing, FrameAndErrorRowWidths)
{
    EXPECT_EQ(kOpening.size(), 3 * 67u);
    EXPECT_EQ(kGoodRow.size(), 66u);
    EXPECT_EQ(errorRow("x", kCantOpen).size(), 70u);
    EXPECT_EQ(errorRow("x", kCantOpen).substr(22), " Couldn't open file" + std::string(27, ' ') + V + "\n");
}

TEST_F(Listing, AFailedWriteIsReportedWithStatus1)
{
    if (onWindows())
        GTEST_SKIP() << "Wine gives no /dev/full";
    // Rows enough to fill the output buffer twice over, then a FIFO that has
    // a writer but never gets a byte: reading it would wait for ever, so a
    // run that goes on after the failed write times out.
    TempDir run;
    writeFile(run / "good.gba", makeImage(kGood));
    ASSERT_EQ(mkfifo((run / "silent.gba").c_str(), 0600), 0);
    const int silentWriter = open((run / "silent.gba").c_str(), O_RDWR);
    ASSERT_GE(silentWriter, 0);
    std::vector<std::string> manyRows(2000, "good.gba");
    manyRows.push_back("silent.gba");
    const std::vector<std::string> runs[] = {
        {"good.gba"},
        manyRows,  // fails while rows are written
        std::vector<std::string>(2000, std::string(40, 'x') + ".gba"),  // fails in the echo
        {},                                                              // fails after the usage text
    };
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(args.size());
        RunResult result = runTool(kBinary, args, run.path, StdoutTo::devFull, 10);
        EXPECT_FALSE(result.timedOut);
        std::string usage = args.empty() ? kUsage : "";
        EXPECT_EQ(result.err, withProgram(usage + "{0}: Couldn't write output: No space left on device\n"));
        EXPECT_EQ(result.status, 1);
    }
    close(silentWriter);
}

TEST_F(Listing, AClosedPipeEndsTheRunBySigpipe)
{
    if (onWindows())
        GTEST_SKIP() << "no SIGPIPE on Windows";
    RunResult result = runTool(kBinary, {"good.gba"}, dir->path, StdoutTo::closedPipe);
    EXPECT_EQ(result.signal, SIGPIPE);
    EXPECT_EQ(result.err, "");
}

struct FileState {
    std::string bytes;
    struct timespec modified;
    bool operator==(const FileState& other) const
    {
        return bytes == other.bytes && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

std::map<std::string, FileState> snapshot(const std::string& folder)
{
    std::map<std::string, FileState> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat info;
        lstat(entry.path().c_str(), &info);
        files[entry.path().string()] = {entry.is_regular_file() ? readFile(entry.path().string()) : "",
                                        info.st_mtim};
    }
    return files;
}

TEST_F(Listing, NeverWritesToAnImage)
{
    const std::map<std::string, FileState> before = snapshot(dir->path);
    std::vector<std::string> images;
    for (const auto& file : before)
        images.push_back(file.first.substr(dir->path.size() + 1));
    for (const char* options : {"-p", "-ap", "-hp", "-cf"}) {
        std::vector<std::string> args = images;
        args.insert(args.begin(), options);
        EXPECT_EQ(runVeldram(args, dir->path).status, 0);
    }
    EXPECT_TRUE(snapshot(dir->path) == before);
}

}  // namespace

namespace {

// Archives made here with Python's zipfile and bsdtar; each image member is
// listed as "archive/member", and an HTML link leads to the archive.
class Archives : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir;
        const std::string good = makeImage(kGood, 4096);
        const std::string bad = makeImage(kBad, 2048);
        writeArchive(*dir / "stored.zip", "zip-stored", {{"good.gba", good}});
        writeArchive(*dir / "deflated.zip", "zip-deflated", {{"Game (USA).gba", good}});
        writeArchive(*dir / "zip64.zip", "zip64", {{"big.GBA", bad}});
        writeArchive(*dir / "several.zip", "zip-deflated",
                     {{"readme.txt", "text"}, {"one/good.agb", good}, {"bad.bin", bad}, {"notes.gba.txt", good},
                      {"short.mb", good.substr(0, 192)}, {"tiny.mb", good.substr(0, 191)}});
        writeArchive(*dir / "none.zip", "zip-deflated", {{"readme.txt", "text"}});
        writeArchive(*dir / "locked.zip", "zip-stored", {{"locked.gba", good}, {"open.gba", bad}});
        writeArchive(*dir / "sealed.zip", "zip-encrypted", {{"sealed.gba", good}});
        writeArchive(*dir / "hostile.zip", "zip-stored", {{"a\x1B]0;t\x07<&>\".gba", good}});
        writeArchive(*dir / "lzma2.7z", "7z-lzma2", {{"good.gba", good}});
        writeArchive(*dir / "ポケモン.zip", "zip-deflated", {{"Pokémon Rubí.gba", good}});
        writeArchive(*dir / "ゲーム.7z", "7z-lzma2", {{"ゲーム/Ελληνικά.gba", good}});
        writeArchive(*dir / "solid.7z", "7z-lzma2",
                     {{"readme.txt", std::string(100000, 'r')}, {"a/good.gba", good}, {"bad.gba", bad}});
        writeFile(*dir / "junk.zip", std::string("PK\3\4", 4) + std::string(200, 'x'));
        writeFile(*dir / "plain.gba", good);
        writeFile(*dir / "packed.gba.gz", gzipMember(good));

        // A stored member's bytes after its first 512 changed: only its
        // CRC-32, never checked, disagrees. The same in a deflated member's
        // first block fails the read.
        std::string zip = readFile(*dir / "stored.zip");
        const size_t data = zip.find("good.gba") + strlen("good.gba");
        zip[data + 1000] = static_cast<char>(zip[data + 1000] ^ 0xFF);
        writeFile(*dir / "late-damage.zip", zip);
        zip = readFile(*dir / "deflated.zip");
        const size_t deflated = zip.find("Game (USA).gba") + strlen("Game (USA).gba");
        for (size_t i = deflated + 4; i < deflated + 64; i++)
            zip[i] = static_cast<char>(zip[i] ^ 0x5A);
        writeFile(*dir / "early-damage.zip", zip);
    }
    static void TearDownTestSuite() { delete dir; }

    static TempDir* dir;
};

TempDir* Archives::dir = nullptr;

const std::string kGoodIds = "AHWE/01";

std::string memberRow(const std::string& name)
{
    return dataRow(name, "HELLO WORLD", kGoodIds, "00", "00", "01") + "\n";
}

std::string badMemberRow(const std::string& name)
{
    return dataRow(name, "BROKEN CMP", "ABCP/52", "00", "80", "02") + " [Real CMP = 91]\n";
}

TEST_F(Archives, EveryImageMemberIsListed)
{
    const Case cases[] = {
        {"stored, deflated and zip64 members",
         {"stored.zip", "deflated.zip", "zip64.zip"},
         kOpening + memberRow("stored.zip/good.gba") + memberRow("deflated.zip/Game (USA).gba") +
             badMemberRow("zip64.zip/big.GBA") + kClosing,
         "", 0},
        {"image members in archive order, their paths whole; 192 bytes make a header, 191 do not",
         {"several.zip"},
         kOpening + memberRow("several.zip/one/good.agb") + badMemberRow("several.zip/bad.bin") +
             memberRow("several.zip/short.mb") + errorRow("several.zip/tiny.mb", kCantRead) + kClosing,
         "", 0},
        {"an archive without an image member, and one the library cannot open",
         {"none.zip", "junk.zip"},
         kOpening + errorRow("none.zip", "No image in archive") + errorRow("junk.zip", kCantRead) + kClosing, "", 0},
        {"an encrypted member gets its own row and the walk goes on",
         {"locked.zip", "sealed.zip"},
         kOpening + errorRow("locked.zip/locked.gba", "Encrypted member") + badMemberRow("locked.zip/open.gba") +
             errorRow("sealed.zip/sealed.gba", "Encrypted member") + kClosing,
         "", 0},
        {"damage after the first 512 bytes does not matter; in them it does",
         {"late-damage.zip", "early-damage.zip"},
         kOpening + memberRow("late-damage.zip/good.gba") +
             errorRow("early-damage.zip/Game (USA).gba", "Damaged member") + kClosing,
         "", 0},
        {"7z: LZMA2, and images behind another member in one solid block",
         {"lzma2.7z", "solid.7z"},
         kOpening + memberRow("lzma2.7z/good.gba") + memberRow("solid.7z/a/good.gba") +
             badMemberRow("solid.7z/bad.gba") + kClosing,
         "", 0},
        {"archive and member names in any script",
         {"ポケモン.zip", "ゲーム.7z"},
         kOpening + memberRow("ポケモン.zip/Pokémon Rubí.gba") + memberRow("ゲーム.7z/ゲーム/Ελληνικά.gba") + kClosing,
         "", 0},
        {"a member's name keeps its bytes in a file",
         {"hostile.zip"}, kOpening + memberRow("hostile.zip/a\x1B]0;t\x07<&>\".gba") + kClosing, "", 0},
        {"HTML links every row to the archive",
         {"-h", "hostile.zip", "none.zip", "solid.7z"},
         kHtmlOpening + "<A HREF=\"hostile.zip\">HELLO WORLD     </A>  AHWE/01  00  00  01 \n" +
             "<A HREF=\"none.zip\"><I> " + padded("No image in archive", 44) + " </I></A>\n" +
             "<A HREF=\"solid.7z\">HELLO WORLD     </A>  AHWE/01  00  00  01 \n" +
             "<A HREF=\"solid.7z\">BROKEN CMP      </A>  ABCP/52  00  80  02 <I> [Real CMP = 91]</I>\n" +
             kHtmlClosing,
         "", 0},
        {"archives among plain and gzip images",
         {"-p", "deflated.zip", "lzma2.7z", "plain.gba", "packed.gba.gz"},
         kOpening + dataRow("deflated.zip/Game (USA).gba", "HELLO WORLD", kGoodIds, "00", "00", "01") +
             " [by Nintendo (1)]\n" + dataRow("lzma2.7z/good.gba", "HELLO WORLD", kGoodIds, "00", "00", "01") +
             " [by Nintendo (1)]\n" + dataRow("plain.gba", "HELLO WORLD", kGoodIds, "00", "00", "01") +
             " [by Nintendo (1)]\n" + dataRow("packed.gba.gz", "HELLO WORLD", kGoodIds, "00", "00", "01") +
             " [by Nintendo (1)]\n" + kClosing,
         "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RunResult result = runVeldram(c.args, dir->path);
        EXPECT_EQ(result.out, lineEnds(echo(c.args) + c.body));
        EXPECT_EQ(result.err, lineEnds(withProgram(c.err)));
        EXPECT_EQ(result.status, c.status);
    }
}

// On a terminal a member's name is masked like a file's.
TEST_F(Archives, OnATerminalAMembersControlBytesShowAsQuestionMarks)
{
    if (onWindows())
        GTEST_SKIP() << "no pseudo-terminal under Wine";
    RunResult result = runTool(kBinary, {"hostile.zip"}, dir->path, StdoutTo::terminal);
    EXPECT_NE(result.out.find("hostile.zip/a?]0;t?<&>\".gba"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find('\x1B'), std::string::npos);
}

// The tool's own bounds, each on both sides: 10,000 members looked at, and
// 256 MiB decoded to reach and read the images.
TEST_F(Archives, TheBoundsOnBothSides)
{
    TempDir bounds;
    const std::string good = makeImage(kGood, 1024);
    auto manyMembers = [&](unsigned long count) {
        return std::vector<ArchiveMember>{{"", "", 0, count - 1}, {"last.gba", good}};
    };
    writeArchive(bounds / "10000.zip", "zip-stored", manyMembers(10000));
    writeArchive(bounds / "10001.zip", "zip-stored", manyMembers(10001));
    const unsigned long long kBound = 256ULL * 1024 * 1024;
    writeArchive(bounds / "fits.7z", "7z-deflate", {{"pad.dat", "", kBound - 512}, {"last.gba", good}});
    writeArchive(bounds / "over.7z", "7z-deflate", {{"pad.dat", "", kBound - 511}, {"last.gba", good}});

    const std::vector<std::string> args = {"10000.zip", "10001.zip", "fits.7z", "over.7z"};
    RunResult result = runVeldram(args, bounds.path);
    EXPECT_EQ(result.out, lineEnds(echo(args) + kOpening + memberRow("10000.zip/last.gba") +
                                   errorRow("10001.zip", "Stopped: too many members") +
                                   memberRow("fits.7z/last.gba") +
                                   errorRow("over.7z/last.gba", "Stopped: too much to decode") + kClosing));
    EXPECT_EQ(result.status, 0);
}

}  // namespace

namespace {

// Whether a run of veldram over these words opens the library: what only
// some runs need is loaded when they need it (Linux; Windows links it all).
bool runOpensLibrary(const TempDir& dir, const std::vector<std::string>& words, const std::string& library)
{
    TempDir traces;
    // Through the emulator on a cross build, whose opening of the library
    // strace sees as the program's own; LeakSanitizer cannot trace a program
    // that strace already traces.
    std::string command = "exec /usr/bin/strace -f -e trace=openat -o '" + traces / "log" +
                          "' -E ASAN_OPTIONS=detect_leaks=0 " + shellCommandFor(kBinary);
    for (const std::string& word : words)
        command += " " + word;
    RunResult result = runTool("/bin/sh", {"-c", command}, dir.path);
    EXPECT_EQ(result.status, 0);
    return readFile(traces / "log").find(library) != std::string::npos;
}

// Only a file's own first bytes make it an archive: a gzip-compressed zip is
// inflated and read as an image, one row, the same with -s as without it.
TEST_F(Archives, AGzipCompressedArchiveIsOneImage)
{
    TempDir run;
    const std::string zip = readFile(*dir / "deflated.zip");
    writeFile(run / "pack.zip.gz", gzipMember(zip));
    const std::string before = lineEnds(echo({"pack.zip.gz"}) + kOpening);
    const std::string after = lineEnds(kClosing);
    const std::string out = runVeldram({"pack.zip.gz"}, run.path).out;
    ASSERT_EQ(out.rfind(before, 0), 0u) << out;
    ASSERT_GE(out.size(), before.size() + after.size());
    ASSERT_EQ(out.substr(out.size() - after.size()), after) << out;
    const std::string row = out.substr(before.size(), out.size() - before.size() - after.size());
    EXPECT_EQ(row.rfind(V + padded("pack.zip.gz", 20) + V + " ", 0), 0u) << row;
    EXPECT_EQ(row.find("Couldn't"), std::string::npos) << row;

    // With -s the same row, its notes ending in the CRC-32 of the zip's bytes.
    const std::string lineEnd = lineEnds("\n");
    std::string summedRow = row.substr(0, row.size() - lineEnd.size());
    if (summedRow.substr(summedRow.size() - V.size()) == V)
        summedRow += " ";
    const uLong zipCrc = crc32(0, reinterpret_cast<const Bytef*>(zip.data()), static_cast<uInt>(zip.size()));
    char crc[32];
    snprintf(crc, sizeof crc, "[CRC32 %08lX]", zipCrc);
    EXPECT_EQ(runVeldram({"-s", "pack.zip.gz"}, run.path).out,
              lineEnds(echo({"-s", "pack.zip.gz"}) + kOpening) + summedRow + crc + lineEnd + after);

    // The records agree on every header field; only the sums are added.
    const std::string record = runVeldram({"-j", "pack.zip.gz"}, run.path).out;
    std::string summed = runVeldram({"-js", "pack.zip.gz"}, run.path).out;
    const size_t from = summed.find(",\"size\":" + std::to_string(zip.size()) + ",\"crc32\":\"");
    const size_t to = summed.find(",\"error\":");
    ASSERT_NE(from, std::string::npos) << summed;
    ASSERT_NE(to, std::string::npos) << summed;
    summed.erase(from, to - from);
    EXPECT_EQ(summed, record);
    EXPECT_NE(record.find("\"error\":null"), std::string::npos) << record;
}

// Plain and gzip images cost nothing for archives: libarchive is loaded only
// when an archive is met.
TEST_F(Archives, OnlyAnArchiveLoadsLibarchive)
{
    if (onWindows())
        GTEST_SKIP() << "veldram.exe links libarchive statically";
    ASSERT_EQ(access("/usr/bin/strace", X_OK), 0) << "strace is needed (Debian package strace)";
    EXPECT_FALSE(runOpensLibrary(*dir, {"plain.gba", "packed.gba.gz", "missing.gba"}, "libarchive.so"));
    EXPECT_TRUE(runOpensLibrary(*dir, {"plain.gba", "deflated.zip"}, "libarchive.so"));
}

// libcrypto's start-up costs every run it is linked into: only sums load it.
TEST_F(Archives, OnlySumsLoadLibcrypto)
{
    if (onWindows())
        GTEST_SKIP() << "veldram.exe takes SHA-1 from Windows itself";
    ASSERT_EQ(access("/usr/bin/strace", X_OK), 0) << "strace is needed (Debian package strace)";
    EXPECT_FALSE(runOpensLibrary(*dir, {"-p", "plain.gba", "packed.gba.gz", "deflated.zip"}, "libcrypto.so"));
    EXPECT_TRUE(runOpensLibrary(*dir, {"-s", "plain.gba"}, "libcrypto.so"));
}

}  // namespace
