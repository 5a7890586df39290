// Runs the built binary on images made here and compares every byte it writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "listing_rows.h"
#include "raw_terminal.h"

namespace {

const std::string kBadRow = dataRow("bad.gba", "BROKEN CMP", "ABCP/52", "00", "80", "02");
const std::string kGoodRow = dataRow("good.gba", "HELLO WORLD", "AHWE/01", "00", "00", "01");

const ImageFields kPacked = {"PACKED", "APKP", "8C", 0x00, 0x00, 0x03};
const ImageFields kSplit = {"TWO MEMBERS", "ATWE", "0A", 0x00, 0x00, 0x00};
const ImageFields kTwelve = {"TWELVECHARSX", "AXXE", "ZZ", 0x01, 0x02, 0xFF};
const ImageFields kHostile = {"<i>&\"</i>", "<&\">", "&<", 0x00, 0x00, 0x00};
const std::string kHostileName = "a\"b <&>#?%.gba";

// Japanese, accented Latin with a blank, Greek, and an emoji outside the
// Basic Multilingual Plane (a surrogate pair in UTF-16).
const std::string kNamesInEveryScript[] = {"ポケモン.gba", "Pokémon Rubí.gba", "Ελληνικά.gba", "🎮.gba"};

std::string twelveRow(const std::string& name)
{
    return dataRow(name, "TWELVECHARSX", "AXXE/ZZ", "01", "02", "FF") + "\n";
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

struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string body;  // stdout after the argument echo
    std::string err;
    int status;
    // The arguments as the echo lines show them (after wildcard expansion,
    // with entities in HTML), where they differ from args.
    std::vector<std::string> echoed = {};
};

const std::string kHtmlGoodBadMissing =
    kHtmlOpening + htmlGoodRow("good.gba") +
    "<A HREF=\"bad.gba\">BROKEN CMP      </A>  ABCP/52  00  80  02 <I> [Real CMP = 91]</I>\n" +
    htmlErrorRow("missing.gba", kCantOpen) + kHtmlClosing;

// An HTML error row with no link: the row's text alone.
std::string unlinkedError(const std::string& message)
{
    return "<I> " + padded(message, 44) + " </I>\n";
}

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
    {"a homebrew image writes its zero bytes",
     {"-p", "homebrew.gba"},
     kOpening + dataRow("homebrew.gba", "", std::string(4, '\0') + "/01", "00", "00", "00") +
         " [by Nintendo (1)]\n" + kClosing,
     "", 0},
    {"long names push their row to the right",
     {"twenty_byte_name.gba", "a_twenty_five_byte_nm.gba"},
     kOpening + kBar + "twenty_byte_name.gba" + kBar + " HELLO WORLD      " + kBar + " AHWE/01 " + kBar + " 00 " +
         kBar + " 00 " + kBar + " 01 " + kBar + "\n" + kBar + "a_twenty_five_byte_nm.gba" + kBar +
         " HELLO WORLD      " + kBar + " AHWE/01 " + kBar + " 00 " + kBar + " 00 " + kBar + " 01 " + kBar + "\n" +
         kClosing,
     "", 0},
    {"the same file twice gives two rows",
     {"good.gba", "good.gba"}, kOpening + kGoodRow + "\n" + kGoodRow + "\n" + kClosing, "", 0},
    {"unknown option letters are reported one by one, an unknown long word whole; only a word -- ends the "
     "options",
     {"-x.gba", "---", "-A", "-cf", "--verbose", "good.gba"},
     kOpening + kGoodRow + "\n" + kClosing,
     "{0}: Unknown option -x\n{0}: Unknown option -.\n{0}: Unknown option -g\n{0}: Unknown option -b\n"
     "{0}: Unknown option ---\n{0}: Unknown option -A\n{0}: Unknown option --verbose\n",
     0},
    {"ANSI colours the notes magenta and the error message red",
     {"-a", "bad.gba", "missing.gba", "good.gba"},
     kOpening + kBadRow + kMagenta + " [Real CMP = 91]" + kReset + "\n" + errorRow("missing.gba", kCantOpen, true) +
         kGoodRow + "\n" + kClosing,
     "", 0},
    {"ANSI with no notes and no errors is the plain table", {"-a", "good.gba"},
     kOpening + kGoodRow + "\n" + kClosing, "", 0},
    {"missing file, folder and empty argument: none can be opened as an image",
     {"missing.gba", "folder", "", "sub/", "."},
     kOpening + errorRow("missing.gba", kCantOpen) + errorRow("folder", kCantOpen) + errorRow("", kCantOpen) +
         errorRow("", kCantOpen) + errorRow(".", kCantOpen) + kClosing,
     "", 0},
    {"HTML links to the base name and shows the maker",
     {"-hp", "sub/good.gba", "folder"},
     kHtmlOpening + htmlDataRow("good.gba", "HELLO WORLD", "AHWE/01", "00", "00", "01") +
         "<I> [by Nintendo (1)]</I>\n" + htmlErrorRow("folder", kCantOpen) + kHtmlClosing,
     "", 0},
    {"a row that leaves no name to link to has no link: its text alone",
     {"-h", "sub/", "sub/.", "sub/..", ".", "..", "", "sub/good.gba/.."},
     kHtmlOpening + unlinkedError(kCantOpen) + unlinkedError(kCantOpen) + unlinkedError(kCantOpen) +
         unlinkedError(kCantOpen) + unlinkedError(kCantOpen) + unlinkedError(kCantOpen) + unlinkedError(kCantOpen) +
         kHtmlClosing,
     "", 0},
    {"HTML with no files is the opening and the two closing lines", {"-h"}, kHtmlOpening + kHtmlClosing, "", 0},
    {"HTML rows, notes and error rows", {"-h", "good.gba", "bad.gba", "missing.gba"}, kHtmlGoodBadMissing, "", 0},
    {"-ah gives HTML without escapes", {"-ah", "good.gba", "bad.gba", "missing.gba"}, kHtmlGoodBadMissing, "", 0},
    {"-h then -a gives HTML without escapes",
     {"-h", "good.gba", "-a", "bad.gba", "missing.gba"}, kHtmlGoodBadMissing, "", 0},
    {"an h among other option letters makes the echo HTML too",
     {"<b>", "-pxh"},
     kHtmlOpening + htmlErrorRow("%3Cb%3E", kCantOpen) + kHtmlClosing,
     "{0}: Unknown option -x\n", 0, {"&lt;b&gt;", "-pxh"}},
    {"without -h the echo is raw", {"-p", "<b>"}, kOpening + errorRow("<b>", kCantOpen) + kClosing, "", 0},
    {"names in any script are echoed and shown as UTF-8, and opened",
     {kNamesInEveryScript[0], kNamesInEveryScript[1], kNamesInEveryScript[2], kNamesInEveryScript[3]},
     kOpening + kEveryScriptRows + kClosing, "", 0},
    {"a missing name in Japanese is echoed as typed and nothing else is listed",
     {"ポケ.gba"}, kOpening + errorRow("ポケ.gba", kCantOpen) + kClosing, "", 0},
    {"HTML links to a name in any script by its UTF-8 bytes",
     {"-h", "ポケモン.gba"},
     kHtmlOpening + htmlGoodRow("%E3%83%9D%E3%82%B1%E3%83%A2%E3%83%B3.gba") + kHtmlClosing,
     "", 0},
    {"HTML shows the zero bytes of a homebrew image as question marks: a NUL is a parse error in a page",
     {"-h", "homebrew.gba"},
     kHtmlOpening + "<A HREF=\"homebrew.gba\">" + std::string(16, ' ') + "</A>  " + std::string(4, '?') +
         "/01  00  00  00 \n" + kHtmlClosing,
     "", 0},
};

// Where a backslash is part of a name, and a name may hold quotes, angle
// brackets and question marks.
const Case kLinuxCases[] = {
    {"the name is what follows the last slash or backslash",
     {"sub/good.gba", "back\\slash.gba"},
     kOpening + goodRow("good.gba") + goodRow("slash.gba") + kClosing, "", 0},
    {"where the base name is empty, . or .., the name after the last slash is the link",
     {"-h", "sub/x\\..", "y\\", "sub/z\\."},
     kHtmlOpening + htmlErrorRow("x%5C..", kCantOpen) + htmlErrorRow("y%5C", kCantOpen) +
         htmlErrorRow("z%5C.", kCantOpen) + kHtmlClosing,
     "", 0},
    {"plain and ANSI write header bytes and names raw",
     {"-a", kHostileName},
     kOpening + dataRow("a\"b <&>#?%.gba", "<i>&\"</i>", "<&\">/&<", "00", "00", "00") + "\n" + kClosing, "",
     0},
    {"HTML encodes the link target and escapes header text and the echo",
     {"-h", kHostileName, "x\"<&>.gba"},
     kHtmlOpening + "<A HREF=\"a%22b%20%3C%26%3E%23%3F%25.gba\">&lt;i&gt;&amp;&quot;&lt;/i&gt;       </A>  " +
         "&lt;&amp;&quot;&gt;/&amp;&lt;  00  00  00 \n" + htmlErrorRow("x%22%3C%26%3E.gba", kCantOpen) + kHtmlClosing,
     "", 0, {"-h", "a&quot;b &lt;&amp;&gt;#?%.gba", "x&quot;&lt;&amp;&gt;.gba"}},
};

// Where a backslash separates folders, and the start-up code expands
// wildcards.
const Case kWindowsCases[] = {
    {"a backslash separates folders too",
     {"sub/good.gba", "sub\\good.gba", "sub\\"},
     kOpening + kGoodRow + "\n" + kGoodRow + "\n" + errorRow("", kCantOpen) + kClosing, "", 0},
    {"x\\.. names a folder: no file to link to",
     {"-h", "sub\\..", "sub\\", "sub\\.", "sub/good.gba\\.."},
     kHtmlOpening + unlinkedError(kCantOpen) + unlinkedError(kCantOpen) + unlinkedError(kCantOpen) +
         unlinkedError(kCantOpen) + kHtmlClosing,
     "", 0},
    {"a wildcard lists the visible files it matches, with the pattern's folder",
     {"wild/*.gba", "wild\\*.gba", "-h"},
     kHtmlOpening + htmlGoodRow("one.gba") + htmlGoodRow("one.gba") + kHtmlClosing,
     "", 0, {"wild/one.gba", "wild\\one.gba", "-h"}},
    {"a pattern that matches nothing stays; one whose matches are all skipped goes",
     {"nothing*.gba", "wild/.h*", "wild/sub*"},
     kOpening + errorRow("nothing*.gba", kCantOpen) + kClosing, "", 0, {"nothing*.gba"}},
    {"a quoted pattern is not expanded; an option pattern is",
     {"wild/one *.gba", "-?"},
     kOpening + errorRow("one *.gba", kCantOpen) + kClosing, "", 0, {"wild/one *.gba", "-p"}},
    {"patterns in any script match names in any script",
     {"ポ*.gba", "*í.gba", "Ελ*", "*🎮*", "kana/*"},
     kOpening + kEveryScriptRows + goodRow("ゲーム.gba") + kClosing, "", 0,
     {"ポケモン.gba", "Pokémon Rubí.gba", "Ελληνικά.gba", "🎮.gba", "kana/ゲーム.gba"}},
};

void expectEveryByte(const Case& c, const std::string& dir)
{
    SCOPED_TRACE(c.label);
    expectRun(c.args, dir, echo(c.echoed.empty() ? c.args : c.echoed) + c.body, c.err, c.status);
}

TEST_F(Listing, WritesEveryByteAsDocumented)
{
    for (const Case& c : kCases)
        expectEveryByte(c, dir->path);
}

TEST_F(Listing, LinuxFoldersAndNames)
{
    for (const Case& c : kLinuxCases)
        expectEveryByte(c, dir->path);
}

TEST_F(Listing, WindowsFoldersNamesAndWildcards)
{
    for (const Case& c : kWindowsCases)
        expectEveryByte(c, dir->path);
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
// veldram's own text: true of what it does; the usage text written without
// arguments stays as it always was.
const std::string kHelp = std::string(
    "VELDRAM .GBA File Processor v.1.1 by Oskenby\n"
    "  Lists the headers of plain and gzip-compressed images, and of images inside .zip and .7z\n"
    "  archives; a file named - is standard input, and -r walks folders.\n"
    "Usage: {0} [-acdfhjmpqrsu] [-t N] [--] files...\n"
    "  -a - Use ANSI escape sequences for colors\n"
    "  -c - Accepted and ignored: every complement is checked anyway\n"
    "  -f - Accepted and ignored: no image is ever written\n"
    "  -h - Output results in HTML format\n"
    "  -p - Show supposed producer\n"
    "  -j - Write one JSON record per image instead of the listing\n"
    "  -s - Read whole images: size, CRC32, SHA-1 and save type\n"
    "  -t N - With -s, read images on N threads, 1 to 256 (default: one per CPU)\n"
    "  -u - Write the UTF-8 form of the table into files and pipes too\n"
    "  -q - Write no echo lines\n"
    "  -r - Walk folders: list every image file below them\n"
    "  -d - Name each image from the DAT file in the next word (implies -s)\n"
    "  -m - With -d, list the DAT's games that no image matched\n"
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
    for (const auto& c : cases)
        expectRun(c.args, dir->path, withProgram(c.out));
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
        body += c.listed ? goodRow(c.name) : errorRow(c.name, kCantRead);
    }
    expectRun(args, damaged.path, echo(args) + body + kClosing);
}

// Bytes from outside that a terminal would obey: a title that retitles the
// window, a game code that clears the screen, a name with ESC, BEL and a tab.
const ImageFields kTerminalHostile = {"\x1B]2;owned\x07", "\x1B[2J", "\n\x7F", 0x00, 0x00, 0x00};
const std::string kTerminalHostileName = "a\x1B]0;t\x07\t.gba";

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
    TempDir run;
    writeFile(run / kTerminalHostileName, makeImage(kTerminalHostile));
    writeFile(run / "homebrew.gba", makeImage(kHomebrew));
    // Every punctuation byte a link keeps, and the bytes at each edge of the
    // masked and the percent-encoded ranges.
    const std::string edges = "b-._~!$'()*+,;=@\x1F\x20\x7E\x7F\x80\x9F\xA0\xFF.gba";
    writeFile(run / edges, makeImage(kGood));
    const std::string bin = run / "bin\x1B[2J\x07";
    std::filesystem::create_directory(bin);
    std::filesystem::copy_file(kVeldramBinary, bin + "/veldram");
    const std::string program = fullPath(bin + "/veldram");

    const std::string name = kTerminalHostileName;
    const std::string shownName = "a?]0;t??.gba";
    const std::string title = "\x1B]2;owned\x07";
    const std::string ids = std::string("\x1B[2J/\n\x7F");
    const std::string homebrewIds = std::string(4, '\0') + "/01";
    const std::string missing = "gone\x1B[K.gba";
    auto usageWith = [](const std::string& path) { return replaced(kUsage, "{0}", path); };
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
         kOpening + dataRow(shownName, "?]2;owned?", "?[2J/??", "00", "00", "00") + "\n" +
             errorRow("gone?[K.gba", kCantOpen, true) + kClosing,
         ""},
        {"ANSI into pipes", {"-a", name, missing}, false,
         kOpening + dataRow(name, title, ids, "00", "00", "00") + "\n" + errorRow(missing, kCantOpen, true) + kClosing,
         ""},
        {"HTML on a terminal: the link still leads to the real name", {"-h", name, "homebrew.gba"}, true,
         kHtmlOpening + htmlDataRow("a%1B%5D0;t%07%09.gba", "?]2;owned?", "?[2J/??", "00", "00", "00") + "\n" +
             htmlDataRow("homebrew.gba", "", std::string(4, '?') + "/01", "00", "00", "00") + "\n" + kHtmlClosing,
         ""},
        {"HTML into pipes: control bytes from outside are question marks wherever the page goes",
         {"-h", name, "homebrew.gba"}, false,
         kHtmlOpening + htmlDataRow("a%1B%5D0;t%07%09.gba", "?]2;owned?", "?[2J/??", "00", "00", "00") + "\n" +
             htmlDataRow("homebrew.gba", "", std::string(4, '?') + "/01", "00", "00", "00") + "\n" + kHtmlClosing,
         ""},
        {"edge bytes on a terminal", {edges}, true,
         kOpening + goodRow("b-._~!$'()*+,;=@? ~???\xA0\xFF.gba") + kClosing, ""},
        {"edge bytes in a link", {"-h", edges}, false,
         kHtmlOpening + htmlGoodRow("b-._~!$'()*+,;=@%1F%20~%7F%80%9F%A0%FF.gba") + kHtmlClosing, ""},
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

// The widths the expected rows here are made with, taken from what the
// binary writes: the frame and a data row are 66 bytes wide with their bars
// in the same columns; an error row is 69, its message field from byte 22.
TEST_F(Listing, FrameAndErrorRowWidths)
{
    const std::vector<std::string> args = {"good.gba", "missing.gba"};
    const std::vector<size_t> tableBars = {0, 21, 40, 50, 55, 60, 65};
    const struct {
        const char* line;
        size_t width;
        std::vector<size_t> bars;
    } lines[] = {
        {"top rule", 66, tableBars},    {"column names", 66, tableBars}, {"rule below them", 66, tableBars},
        {"data row", 66, tableBars},    {"error row", 69, {0, 21, 68}},  {"bottom rule", 66, tableBars},
    };
    RunResult result = runVeldram(args, dir->path);
    std::vector<std::string> written = linesOf(result.out);
    ASSERT_EQ(written.size(), args.size() + 1 + std::size(lines)) << result.out;
    written.erase(written.begin(), written.begin() + args.size() + 1);
    for (size_t i = 0; i < written.size(); i++) {
        SCOPED_TRACE(lines[i].line);
        EXPECT_EQ(written[i].size(), lines[i].width) << written[i];
        for (size_t column = 0; column < written[i].size(); column++) {
            const bool bar = std::find(lines[i].bars.begin(), lines[i].bars.end(), column) != lines[i].bars.end();
            EXPECT_EQ(strchr("\xB3\xC2\xC3\xC5\xB4\xDA\xBF\xC0\xC1\xD9", written[i][column]) != nullptr, bar)
                << "column " << column << " of " << written[i];
        }
    }
    EXPECT_EQ(written[4].substr(22), " Couldn't open file" + std::string(27, ' ') + kBar);
}

TEST_F(Listing, AFailedWriteIsReportedWithStatus1)
{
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
        RunResult result = runTool(kVeldramBinary, args, run.path, StdoutTo::devFull, 10);
        EXPECT_FALSE(result.timedOut);
        std::string usage = args.empty() ? kUsage : "";
        EXPECT_EQ(result.err, withProgram(usage + "{0}: Couldn't write output: No space left on device\n"));
        EXPECT_EQ(result.status, 1);
    }
    close(silentWriter);
}

TEST_F(Listing, AClosedPipeEndsTheRunBySigpipe)
{
    RunResult result = runTool(kVeldramBinary, {"good.gba"}, dir->path, StdoutTo::closedPipe);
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
        writeZipsOfEveryName(good);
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

    // Names as other programs store them, and a zip of 120 images in five
    // folders, as Info-ZIP's zip -r writes it, with 400 bytes from the 61st
    // image's name on in its local header changed.
    static void writeZipsOfEveryName(const std::string& good)
    {
        writeArchive(*dir / "infozip.zip", "zip-infozip",
                     {{"Homebrew/", ""}, {"Homebrew/Démos ポケモン/", ""}, {kInfoZipName, good}});
        std::vector<ArchiveMember> names = {{"\xFF\xFE.gba", good}, {"dir\\x.gba", good}, {"a\x1B\\b.gba", good},
                                            {"D\x82mo.gba", good}};
        for (ArchiveMember& member : names)
            member.utf8Flag = member.name[0] == '\xFF' ? 1 : 0;
        writeArchive(*dir / "names.zip", "zip-stored", names);
        writeArchive(*dir / "not-utf8.zip", "zip-stored", {names[0]});
        std::vector<ArchiveMember> folders;
        for (int folder = 0; folder < 5; folder++) {
            folders.push_back({"f" + std::to_string(folder) + "/", ""});
            for (int image = folder * 24; image < folder * 24 + 24; image++)
                folders.push_back({imageIn120(image), makeImage(kGood, 4096, static_cast<uint32_t>(image))});
        }
        writeArchive(*dir / "120.zip", "zip-infozip", folders);
        std::string zip = readFile(*dir / "120.zip");
        const size_t name = zip.find(imageIn120(60));
        for (size_t i = name; i < name + 400; i++)
            zip[i] = static_cast<char>(zip[i] ^ 0xFF);
        writeFile(*dir / "damaged120.zip", zip);
    }

    static std::string imageIn120(int image)
    {
        return "f" + std::to_string(image / 24) + "/img" + std::to_string(image) + ".gba";
    }

    static TempDir* dir;
    static const std::string kInfoZipName;
};

TempDir* Archives::dir = nullptr;
const std::string Archives::kInfoZipName = "Homebrew/Démos ポケモン/Snake (Europe) (Ünï).gba";

const std::string kGoodIds = "AHWE/01";


std::string badMemberRow(const std::string& name)
{
    return dataRow(name, "BROKEN CMP", "ABCP/52", "00", "80", "02") + " [Real CMP = 91]\n";
}

TEST_F(Archives, EveryImageMemberIsListed)
{
    const Case cases[] = {
        {"stored, deflated and zip64 members",
         {"stored.zip", "deflated.zip", "zip64.zip"},
         kOpening + goodRow("stored.zip/good.gba") + goodRow("deflated.zip/Game (USA).gba") +
             badMemberRow("zip64.zip/big.GBA") + kClosing,
         "", 0},
        {"image members in archive order, their paths whole; 192 bytes make a header, 191 do not",
         {"several.zip"},
         kOpening + goodRow("several.zip/one/good.agb") + badMemberRow("several.zip/bad.bin") +
             goodRow("several.zip/short.mb") + errorRow("several.zip/tiny.mb", kCantRead) + kClosing,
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
         kOpening + goodRow("late-damage.zip/good.gba") +
             errorRow("early-damage.zip/Game (USA).gba", "Damaged member") + kClosing,
         "", 0},
        {"7z: LZMA2, and images behind another member in one solid block",
         {"lzma2.7z", "solid.7z"},
         kOpening + goodRow("lzma2.7z/good.gba") + goodRow("solid.7z/a/good.gba") +
             badMemberRow("solid.7z/bad.gba") + kClosing,
         "", 0},
        {"archive and member names in any script",
         {"ポケモン.zip", "ゲーム.7z"},
         kOpening + goodRow("ポケモン.zip/Pokémon Rubí.gba") + goodRow("ゲーム.7z/ゲーム/Ελληνικά.gba") + kClosing,
         "", 0},
        {"a member's name keeps its bytes in a file",
         {"hostile.zip"}, kOpening + goodRow("hostile.zip/a\x1B]0;t\x07<&>\".gba") + kClosing, "", 0},
        {"HTML links every row to the archive",
         {"-h", "hostile.zip", "none.zip", "solid.7z"},
         kHtmlOpening + htmlGoodRow("hostile.zip") +
             htmlErrorRow("none.zip", "No image in archive") +
             htmlGoodRow("solid.7z") +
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
    for (const Case& c : cases)
        expectEveryByte(c, dir->path);
}

// A zip is walked by its central directory: names read the same on every
// platform, a name flagged UTF-8 that is not still gets its row, and a
// damaged member costs only its own.
TEST_F(Archives, ZipsWalkedByTheirCentralDirectory)
{
    std::string damaged120;
    for (int image = 0; image < 120; image++)
        damaged120 += image == 60 ? errorRow("damaged120.zip/" + imageIn120(image), "Damaged member")
                                  : goodRow("damaged120.zip/" + imageIn120(image));
    const Case cases[] = {
        {"Info-ZIP's UTF-8 names, stored without the UTF-8 flag",
         {"infozip.zip"}, kOpening + goodRow("infozip.zip/" + kInfoZipName) + kClosing, "", 0},
        {"one damaged member of 120: the other 119 are listed",
         {"damaged120.zip"}, kOpening + damaged120 + kClosing, "", 0},
        {"a name flagged UTF-8 that is not, alone and with others; a backslash as a slash; code page 437",
         {"not-utf8.zip", "names.zip"},
         kOpening + goodRow("not-utf8.zip/\xFF\xFE.gba") + goodRow("names.zip/\xFF\xFE.gba") +
             goodRow("names.zip/dir/x.gba") + goodRow("names.zip/a\x1B/b.gba") + goodRow("names.zip/Démo.gba") +
             kClosing,
         "", 0},
    };
    for (const Case& c : cases)
        expectEveryByte(c, dir->path);
}

// On a terminal a member's name is masked like a file's.
TEST_F(Archives, OnATerminalAMembersControlBytesShowAsQuestionMarks)
{
    RunResult result = runVeldram({"hostile.zip"}, dir->path, StdoutTo::terminal, 60, {"LC_ALL=C"});
    EXPECT_EQ(result.out, echo({"hostile.zip"}) + kOpening + goodRow("hostile.zip/a?]0;t?<&>\".gba") + kClosing);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

// The tool's own bounds, each on both sides: 10,000 members looked at, and
// 256 MiB decoded to reach and read the images plus 128 bytes for each byte
// of the archive. The 7z holds 300 MiB of zero bytes before its image, a
// few hundred KiB packed; zero bytes after its end make the file as large as
// reaching the image needs, and one byte less.
TEST_F(Archives, TheBoundsOnBothSides)
{
    TempDir bounds;
    const std::string good = makeImage(kGood, 1024);
    auto manyMembers = [&](unsigned long count) {
        return std::vector<ArchiveMember>{{"", "", 0, count - 1}, {"last.gba", good}};
    };
    writeArchive(bounds / "10000.zip", "zip-stored", manyMembers(10000));
    writeArchive(bounds / "10001.zip", "zip-stored", manyMembers(10001));
    const unsigned long long kPad = 300ULL << 20;
    const unsigned long long kFitting = (kPad + 512 - (256ULL << 20)) / 128;
    writeArchive(bounds / "fits.7z", "7z-deflate", {{"pad.dat", "", kPad}, {"last.gba", good}});
    ASSERT_LT(std::filesystem::file_size(bounds / "fits.7z"), kFitting - 1);
    std::filesystem::resize_file(bounds / "fits.7z", kFitting);
    std::filesystem::copy_file(bounds / "fits.7z", bounds / "over.7z");
    std::filesystem::resize_file(bounds / "over.7z", kFitting - 1);

    const std::vector<std::string> args = {"10000.zip", "10001.zip", "fits.7z", "over.7z"};
    expectRun(args, bounds.path,
              echo(args) + kOpening + goodRow("10000.zip/last.gba") +
                  errorRow("10001.zip", "Stopped: too many members") + goodRow("fits.7z/last.gba") +
                  errorRow("over.7z/last.gba", "Stopped: too much to decode") + kClosing);
}

// A member named as an image and ".gz" is a gzip-compressed image: it is
// inflated as a file is, with -s summed as the image; damage before its
// header costs its row. Another ".gz" member is no image.
TEST_F(Archives, AGzipImageMemberIsInflated)
{
    TempDir run;
    const std::string good = makeImage(kGood, 4096);
    const std::string bad = makeImage(kBad, 1024);
    const std::string packed = gzipMember(good);
    const std::vector<ArchiveMember> members = {{"packed.gba.gz", packed},
                                                {"notes.txt.gz", gzipMember("notes")},
                                                {"BAD.AGB.GZ", gzipMember(bad)},
                                                {"cut.gba.gz", packed.substr(0, 20)},
                                                {"plain.mb.gz", good}};
    writeArchive(run / "gz.zip", "zip-deflated", members);
    writeArchive(run / "gz.7z", "7z-lzma2", members);
    auto rows = [&](const std::string& archive, const std::string& goodNote, const std::string& badNote) {
        return dataRow(archive + "/packed.gba.gz", "HELLO WORLD", kGoodIds, "00", "00", "01") + goodNote + "\n" +
               dataRow(archive + "/BAD.AGB.GZ", "BROKEN CMP", "ABCP/52", "00", "80", "02") + " [Real CMP = 91]" +
               badNote + "\n" + errorRow(archive + "/cut.gba.gz", kCantRead) +
               dataRow(archive + "/plain.mb.gz", "HELLO WORLD", kGoodIds, "00", "00", "01") + goodNote + "\n";
    };
    const Case cases[] = {
        {"zip and 7z", {"gz.zip", "gz.7z"}, kOpening + rows("gz.zip", "", "") + rows("gz.7z", "", "") + kClosing, "", 0},
        {"summed as the images", {"-s", "gz.zip"},
         kOpening + rows("gz.zip", crcNote(good), crcNote(bad, false)) + kClosing, "", 0},
    };
    for (const Case& c : cases)
        expectEveryByte(c, run.path);
}

// A .zip member is read as a stream, one level deep, its image members
// named after it; a zip without an image, or one that cannot be opened,
// gives the member's own row. A .7z member, which cannot be read without
// seeking, and an archive inside the nested zip give error rows; the walk
// goes on after each.
TEST_F(Archives, AZipInsideAnArchiveIsWalkedOneLevelDeep)
{
    TempDir run;
    const std::string good = makeImage(kGood, 4096);
    writeArchive(run / "deep.zip", "zip-stored", {{"deep.gba", good}});
    writeArchive(run / "inner.zip", "zip-streamed",
                 {{"x.gba", good}, {"deep.zip", readFile(run / "deep.zip")}, {"z.7z", "7z"}, {"y.GBA.gz", gzipMember(good)}});
    writeArchive(run / "empty.zip", "zip-deflated", {{"readme.txt", "text"}});
    writeArchive(run / "solid.7z", "7z-lzma2", {{"a.gba", good}});
    const std::vector<ArchiveMember> members = {{"a.gba", good},
                                                {"in/inner.zip", readFile(run / "inner.zip")},
                                                {"empty.zip", readFile(run / "empty.zip")},
                                                {"junk.zip", std::string("PK\3\4", 4) + std::string(200, 'x')},
                                                {"b.7z", readFile(run / "solid.7z")},
                                                {"c.gba", good}};
    writeArchive(run / "outer.zip", "zip-deflated", members);
    writeArchive(run / "outer.7z", "7z-lzma2", members);
    auto rows = [](const std::string& outer) {
        return goodRow(outer + "/a.gba") + goodRow(outer + "/in/inner.zip/x.gba") +
               errorRow(outer + "/in/inner.zip/deep.zip", "Archive nested too deep") +
               errorRow(outer + "/in/inner.zip/z.7z", "Archive nested too deep") +
               goodRow(outer + "/in/inner.zip/y.GBA.gz") + errorRow(outer + "/empty.zip", "No image in archive") +
               errorRow(outer + "/junk.zip", kCantRead) + errorRow(outer + "/b.7z", "Archive needs a seekable file") +
               goodRow(outer + "/c.gba");
    };
    const Case cases[] = {
        {"in a zip", {"outer.zip"}, kOpening + rows("outer.zip") + kClosing, "", 0},
        {"in a 7z", {"outer.7z"}, kOpening + rows("outer.7z") + kClosing, "", 0},
    };
    for (const Case& c : cases)
        expectEveryByte(c, run.path);
    const std::string records = runVeldram({"-j", "outer.zip"}, run.path).out;
    EXPECT_NE(records.find("\"member\":\"in/inner.zip/x.gba\",\"member_hex\":null,\"title\":\"HELLO WORLD\""),
              std::string::npos)
        << records;
}

}  // namespace

namespace {

// Whether a run of veldram over these words opens the library: what only
// some runs need is loaded when they need it (Linux; Windows links it all).
bool runOpensLibrary(const TempDir& dir, const std::vector<std::string>& words, const std::string& library)
{
    return straceOf({"-f", "-e", "trace=openat"}, words, dir.path).find(library) != std::string::npos;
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
    EXPECT_EQ(row.rfind(kBar + padded("pack.zip.gz", 20) + kBar + " ", 0), 0u) << row;
    EXPECT_EQ(row.find("Couldn't"), std::string::npos) << row;

    // With -s the same row, its notes ending in the CRC-32 of the zip's bytes.
    const std::string lineEnd = lineEnds("\n");
    std::string summedRow = row.substr(0, row.size() - lineEnd.size());
    if (summedRow.substr(summedRow.size() - kBar.size()) == kBar)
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
    EXPECT_FALSE(runOpensLibrary(*dir, {"plain.gba", "packed.gba.gz", "missing.gba"}, "libarchive.so"));
    EXPECT_TRUE(runOpensLibrary(*dir, {"plain.gba", "deflated.zip"}, "libarchive.so"));
}

// libcrypto's start-up costs every run it is linked into: only sums load it.
TEST_F(Archives, OnlySumsLoadLibcrypto)
{
    EXPECT_FALSE(runOpensLibrary(*dir, {"-p", "plain.gba", "packed.gba.gz", "deflated.zip"}, "libcrypto.so"));
    EXPECT_TRUE(runOpensLibrary(*dir, {"-s", "plain.gba"}, "libcrypto.so"));
}

std::string unlinkedRow(const std::string& title, const std::string& ids)
{
    return padded(title, 16) + "  " + ids + "  00  00  01 \n";
}

// "-" names standard input, before and after "--": read as a pipe is read,
// named "-" in the row and the record, and with no link in HTML.
TEST_F(Listing, ADashNamesStandardInput)
{
    TempDir run;
    // Bytes that a text-mode read would change: CR LF and the Ctrl-Z that
    // ends text on Windows, all before the title.
    std::string image = makeImage(kGood, 4096);
    image.replace(0x10, 3, "\r\n\x1A");
    writeFile(run / "good.gba", image);
    writeFile(run / "packed.gba.gz", gzipMember(makeImage(kPacked, 4096)));
    const std::string goodRecord = runVeldram({"-js", "good.gba"}, run.path).out;
    const std::string dashRecord = "{\"file\":\"-\"" + goodRecord.substr(goodRecord.find(','));
    const std::string kPackedIds = "APKP/8C";
    const struct {
        const char* script;
        std::vector<std::string> args;
        std::string body;  // after the echo
        std::string err;
    } cases[] = {
        {"{tool} < good.gba", {"-"}, kOpening + goodRow("-") + kClosing, ""},
        {"{tool} < good.gba", {"-hr", "--", "-"}, kHtmlOpening + unlinkedRow("HELLO WORLD", "AHWE/01") + kHtmlClosing, ""},
        {"cat packed.gba.gz | {tool}", {"-p", "-", "-x"},
         kOpening + dataRow("-", "PACKED", kPackedIds, "00", "00", "03") + " [by Bullet-Proof Software]\n" + kClosing,
         "{0}: Unknown option -x\n"},
        {"{tool} < /dev/null", {"-h", "-", "good.gba"},
         kHtmlOpening + unlinkedError(kCantRead) + "<A HREF=\"good.gba\">HELLO WORLD     </A>  AHWE/01  00  00  01 \n" +
             kHtmlClosing,
         ""},
        {"{tool} < good.gba", {"-js", "-"}, dashRecord, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        RunResult result = runFed(c.script, c.args, run.path);
        EXPECT_FALSE(result.timedOut);
        const bool records = c.args[0] == "-js";
        EXPECT_EQ(result.out, records ? c.body : lineEnds(echo(c.args) + c.body));
        EXPECT_EQ(result.err, lineEnds(withProgram(c.err)));
        EXPECT_EQ(result.status, 0);
    }
}

// Standard input on a terminal would wait for typing: it gives the row of a
// terminal named as a file. A zip through a pipe is read as a stream; one
// redirected from a file is read again from its start.
TEST_F(Listing, StandardInputOnATerminalOrAnArchiveThroughAPipe)
{
    int controller;
    int terminal;
    ASSERT_TRUE(openRawTerminal(&controller, &terminal));
    const std::vector<std::string> args = {"-", "good.gba"};
    RunResult result = runFed(std::string("{tool} < ") + ttyname(terminal), args, dir->path);
    close(terminal);
    close(controller);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, echo(args) + kOpening + errorRow("-", kCantRead) + kGoodRow + "\n" + kClosing);
    EXPECT_EQ(result.status, 0);

    TempDir run;
    writeArchive(run / "stored.zip", "zip-stored", {{"in.gba", makeImage(kGood)}});
    result = runFed("cat stored.zip | {tool}", {"-"}, run.path);
    EXPECT_EQ(result.out, echo({"-"}) + kOpening + goodRow("-/in.gba") + kClosing);
    result = runFed("{tool} < stored.zip", {"-"}, run.path);
    EXPECT_EQ(result.out, echo({"-"}) + kOpening + goodRow("-/in.gba") + kClosing);
}

// Trees walked with -r, made here: nested folders, files that are no image,
// archives, names with blanks, in other scripts and with a leading '-'.
class Folders : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir;
        const std::string good = makeImage(kGood, 4096);
        for (const char* folder : {"roms", "roms/a b", "roms/sub", "roms/sub/deeper", "roms/sub/empty"})
            mkdir((*dir / folder).c_str(), 0755);
        writeFile(*dir / "roms/-lead.gba", good);
        writeFile(*dir / "roms/B.bin", makeImage(kBad));
        writeFile(*dir / "roms/Z.GBA.GZ", gzipMember(good));
        writeFile(*dir / "roms/a b/Pokémon Rubí.agb", good);
        writeFile(*dir / "roms/a b/notes.txt", good);
        writeFile(*dir / "roms/a b/readme.gba.txt", good);
        writeArchive(*dir / "roms/archive.zip", "zip-stored", {{"good.gba", good}});
        writeFile(*dir / "roms/empty.mb", "");
        writeFile(*dir / "roms/sub/deeper/ゲーム.gba", good);
        writeFile(*dir / "roms/x.gbax", good);
        writeArchive(*dir / "roms/zz.7z", "7z-lzma2", {{"a/good.gba", good}});
        // The deepest folder a walk opens, 64 with the argument's own, and
        // one below it.
        std::string deep = *dir / "deep";
        for (int level = 1; level <= 65; level++) {
            mkdir(deep.c_str(), 0755);
            if (level == 64)
                writeFile(deep + "/x.gba", good);
            deep += "/d";
        }
        writeFile(deep.substr(0, deep.size() - 2) + "/y.gba", good);
        writeFile(*dir / "deep/z.gba", good);
    }
    static void TearDownTestSuite() { delete dir; }

    static TempDir* dir;
};

TempDir* Folders::dir = nullptr;

// The files the walk of "roms" finds, in its order, as paths from "roms".
const char* const kRomsFound[] = {"-lead.gba", "B.bin", "Z.GBA.GZ", "a b/Pokémon Rubí.agb", "archive.zip",
                                  "empty.mb", "sub/deeper/ゲーム.gba", "zz.7z"};

std::string romsTable(const std::string& prefix)
{
    return kOpening + goodRow(prefix + "-lead.gba") + badMemberRow(prefix + "B.bin") + goodRow(prefix + "Z.GBA.GZ") +
           goodRow(prefix + "a b/Pokémon Rubí.agb") + goodRow(prefix + "archive.zip/good.gba") +
           errorRow(prefix + "empty.mb", kCantRead) + goodRow(prefix + "sub/deeper/ゲーム.gba") +
           goodRow(prefix + "zz.7z/a/good.gba") + kClosing;
}

std::string deepPath(int folders)
{
    std::string path = "deep";
    for (int i = 1; i < folders; i++)
        path += "/d";
    return path;
}

TEST_F(Folders, AWalkListsEveryImageFileBelowAFolderInByteOrder)
{
    const Case cases[] = {
        {"the paths from the argument as typed", {"-r", "roms"}, romsTable("roms/"), "", 0},
        {"one slash between the argument and a name", {"roms/", "-r"}, romsTable("roms/"), "", 0},
        {"a file argument is listed as without -r, by its base name, whatever its name",
         {"-r", "roms/B.bin", "roms/a b/notes.txt"},
         kOpening + badMemberRow("B.bin") + goodRow("notes.txt") + kClosing, "", 0},
        {"without -r a folder cannot be opened", {"roms"}, kOpening + errorRow("roms", kCantOpen) + kClosing, "", 0},
        {"an empty folder gives no row", {"-r", "roms/sub/empty"}, kOpening + kClosing, "", 0},
        {"64 folders open at once, the argument's own the first; the walk goes on past one further down",
         {"-r", "deep"},
         kOpening + errorRow(deepPath(65), "Stopped: folders too deep") + goodRow(deepPath(64) + "/x.gba") +
             goodRow("deep/z.gba") + kClosing,
         "", 0},
        {"HTML links each row to its path, segment by segment",
         {"-hr", "roms"},
         kHtmlOpening + htmlGoodRow("roms/-lead.gba") +
             "<A HREF=\"roms/B.bin\">BROKEN CMP      </A>  ABCP/52  00  80  02 <I> [Real CMP = 91]</I>\n" +
             htmlGoodRow("roms/Z.GBA.GZ") + htmlGoodRow("roms/a%20b/Pok%C3%A9mon%20Rub%C3%AD.agb") +
             htmlGoodRow("roms/archive.zip") + htmlErrorRow("roms/empty.mb", kCantRead) +
             htmlGoodRow("roms/sub/deeper/%E3%82%B2%E3%83%BC%E3%83%A0.gba") + htmlGoodRow("roms/zz.7z") + kHtmlClosing,
         "", 0},
    };
    for (const Case& c : cases)
        expectEveryByte(c, dir->path);
}

TEST_F(Folders, WindowsBackslashEndsAnArgumentAsASlashDoes)
{
    expectEveryByte({"-r and a backslash", {"-r", "roms\\"}, romsTable("roms\\"), "", 0}, dir->path);
}

// Makes folder, then a chain of folders below it, each named name, until
// its path is longer than a path may be; the path of the last one that is
// not, and of the first that is.
std::pair<std::string, std::string> folderChainPastPathMax(const std::string& root, const std::string& folder,
                                                           const std::string& name)
{
    mkdir((root + "/" + folder).c_str(), 0755);
    int fd = open((root + "/" + folder).c_str(), O_RDONLY | O_DIRECTORY);
    std::string below = folder;
    std::string path = folder;
    while (fd >= 0 && path.size() < PATH_MAX) {
        mkdirat(fd, name.c_str(), 0755);
        const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
        below = path;
        path += "/" + name;
    }
    close(fd);
    return {below, path};
}

// What only a POSIX file system has: symbolic links, a FIFO, folders that
// cannot be read. A link to a folder, a loop among them, is not followed; a
// link to a file is a file.
TEST_F(Folders, LinksFifosAndFoldersThatCannotBeRead)
{
    TempDir run;
    const std::string good = makeImage(kGood, 4096);
    mkdir((run / "links").c_str(), 0755);
    mkdir((run / "links/dir.gba").c_str(), 0755);
    writeFile(run / "links/dir.gba/in.gba", good);
    writeFile(run / "bad.bin", makeImage(kBad));
    ASSERT_EQ(symlink("../bad.bin", (run / "links/file.gba").c_str()), 0);
    ASSERT_EQ(symlink(".", (run / "links/loop").c_str()), 0);
    ASSERT_EQ(symlink("..", (run / "links/up.gba").c_str()), 0);
    ASSERT_EQ(symlink("nowhere.gba", (run / "links/dangling.gba").c_str()), 0);
    ASSERT_EQ(mkfifo((run / "links/fifo.gba").c_str(), 0600), 0);
    ASSERT_EQ(symlink("links", (run / "to-links").c_str()), 0);
    const std::string linksBody = goodRow("links/dir.gba/in.gba") + badMemberRow("links/file.gba");

    // Past PATH_MAX a folder cannot be opened, by root either; a file in the
    // last folder that can be still lists.
    const auto [last, tooLong] = folderChainPastPathMax(run.path, "long", std::string(250, 'n'));
    writeFile(run / (last + "/x.gba"), good);

    struct {
        const char* label;
        std::vector<std::string> args;
        std::string body;
    } cases[] = {
        {"links and a FIFO", {"-r", "links"}, linksBody},
        {"a link to a folder named as the argument is walked", {"-r", "to-links"},
         goodRow("to-links/dir.gba/in.gba") + badMemberRow("to-links/file.gba")},
        {"a path too long to open", {"-r", "long"}, errorRow(tooLong, "Couldn't read folder") + goodRow(last + "/x.gba")},
        {"an argument too long to open", {"-r", tooLong}, errorRow(std::string(250, 'n'), kCantOpen)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RunResult result = runTool(kVeldramBinary, c.args, run.path, StdoutTo::file, 30);
        EXPECT_EQ(result.out, echo(c.args) + kOpening + c.body + kClosing);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
    }

    mkdir((run / "locked").c_str(), 0755);
    mkdir((run / "locked/shut").c_str(), 0755);
    writeFile(run / "locked/shut/in.gba", good);
    writeFile(run / "locked/z.gba", good);
    chmod((run / "locked/shut").c_str(), 0);
    if (geteuid() == 0) {
        std::cout << "A folder without permissions is not tried: root reads it all the same\n";
    } else {
        RunResult result = runTool(kVeldramBinary, {"-r", "locked"}, run.path);
        EXPECT_EQ(result.out, echo({"-r", "locked"}) + kOpening + errorRow("locked/shut", "Couldn't read folder") +
                                  goodRow("locked/z.gba") + kClosing);
    }
    chmod((run / "locked/shut").c_str(), 0755);
    // remove_all goes by whole paths, which the chain has passed.
    EXPECT_EQ(runTool("/bin/rm", {"-rf", "long"}, run.path).status, 0);
}

// The store every open folder's entries share, 8 MiB, each entry costing its
// name and 6 bytes: the entries of "big", then those of "big/set", which
// fill it exactly; one byte more in the name of big's other entry, and "set"
// is too large.
TEST_F(Folders, TheStoreBoundOnBothSides)
{
    TempDir run;
    const size_t kStore = 8 << 20;
    const size_t kAbove = (1 + 6) + (3 + 6);  // "a" and "set"
    const size_t kFiles = (kStore - kAbove) / 256;
    std::vector<std::string> names;
    for (size_t i = 0; i < kFiles; i++)
        names.push_back(padded(std::to_string(i), 246) + ".gba");
    names.push_back(std::string(kStore - kAbove - kFiles * 256 - 6 - 4, 'g') + ".gba");
    std::sort(names.begin(), names.end());
    mkdir((run / "big").c_str(), 0755);
    mkdir((run / "big/a").c_str(), 0755);
    mkdir((run / "big/set").c_str(), 0755);
    std::string rows;
    for (const std::string& name : names) {
        writeFile(run / ("big/set/" + name), "");
        rows += errorRow("big/set/" + name, kCantRead);
    }
    const std::vector<std::string> args = {"-r", "big"};
    EXPECT_EQ(runVeldram(args, run.path).out, echo(args) + kOpening + rows + kClosing);
    ASSERT_EQ(rename((run / "big/a").c_str(), (run / "big/ab").c_str()), 0);
    RunResult result = runVeldram(args, run.path);
    EXPECT_EQ(result.out, echo(args) + kOpening + errorRow("big/set", "Stopped: folder too large") + kClosing);
    EXPECT_EQ(result.status, 0);
}

// On a UTF-8 terminal the File column is sized from the arguments before
// any folder is read: a longer path pushes its row to the right.
TEST_F(Folders, OnAUtf8TerminalALongerPathPushesItsRow)
{
    const Frame frame = {true, 20};
    const std::vector<std::string> args = {"-r", "roms/sub"};
    RunResult result = runVeldram(args, dir->path, StdoutTo::terminal, 60, {"LC_ALL=C.UTF-8"});
    EXPECT_EQ(result.out, echo(args) + tableOpening(frame) +
                              dataRow({"roms/sub/deeper/ゲーム.gba", 26}, "HELLO WORLD", "AHWE/01", "00", "00", "01",
                                      frame) +
                              "\n" + tableClosing(frame));
    EXPECT_EQ(result.status, 0);
}

// A walked file's record is the record of the same path named as an argument.
TEST_F(Folders, AWalkedFilesRecordIsThatOfItsPath)
{
    std::vector<std::string> paths = {"-js"};
    for (const char* found : kRomsFound)
        paths.push_back(std::string("roms/") + found);
    const RunResult named = runVeldram(paths, dir->path);
    const RunResult walked = runVeldram({"-jsr", "roms"}, dir->path);
    EXPECT_EQ(std::count(named.out.begin(), named.out.end(), '\n'), 8) << named.out;
    EXPECT_EQ(walked.out, named.out);
    EXPECT_EQ(walked.err, "");
    EXPECT_EQ(walked.status, 0);
    const std::string deepRecord = runVeldram({"-jr", "deep"}, dir->path).out;
    EXPECT_EQ(deepRecord.substr(0, deepRecord.find('\n')),
              "{\"file\":\"" + deepPath(65) + "\",\"file_hex\":null,\"member\":null,\"member_hex\":null" +
                  ",\"title\":null,\"game_code\":null,\"maker_code\":null,\"maker\":null,\"region\":null,"
                  "\"unit_code\":null,\"device_type\":null,\"version\":null,\"complement\":null,"
                  "\"computed_complement\":null,\"complement_ok\":null,\"fixed_byte_ok\":null,\"logo_ok\":null,"
                  "\"error\":\"Stopped: folders too deep\"}" + (onWindows() ? "\r" : ""));
}

}  // namespace
