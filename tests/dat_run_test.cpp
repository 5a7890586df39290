// -d and -m end to end: the built binary on images and DATs made here. A
// record with -d is the record -s gives, every byte of it, with the DAT's
// fields after error; each row's notes, each error and each exit status
// compared. DATs come as files, inside archives and on standard input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "listing_rows.h"
#include "raw_terminal.h"
#include "sums/sums.h"

namespace {

std::string crcHex(const std::string& data, const char* format = "%08lx")
{
    char text[9];
    snprintf(text, sizeof text, format, static_cast<unsigned long>(crc32Of(data)));
    return text;
}

std::string sha1Hex(const std::string& data)
{
    uint8_t digest[kSha1Size];
    EXPECT_TRUE(sha1Of(reinterpret_cast<const uint8_t*>(data.data()), data.size(), digest));
    return hexOf(digest, sizeof digest);
}

// One <game> of an XML DAT with one rom for data; sha1 "" leaves it out,
// "other" gives a SHA-1 that is not data's.
std::string xmlGame(const std::string& name, const std::string& data, const std::string& extra = "",
                    const std::string& sha1 = "data")
{
    std::string game = "\t<game name=\"" + name + "\">\n\t\t<rom name=\"" + name + ".gba\" size=\"" +
                       std::to_string(data.size()) + "\" crc=\"" + crcHex(data, "%08lX") + "\"";
    if (sha1 == "data")
        game += " sha1=\"" + sha1Hex(data) + "\"";
    else if (sha1 == "other")
        game += " sha1=\"" + sha1Hex(data + "x") + "\"";
    return game + extra + "/>\n\t</game>\n";
}

// One game of a clrmamepro text DAT, with CR LF line ends, and one rom for
// data named as xmlGame names it; fields go into the game, flags into the rom.
std::string textGame(const std::string& name, const std::string& data, const std::string& fields = "",
                     const std::string& flags = "")
{
    return "game (\r\n\tname \"" + name + "\"\r\n" + fields + "\trom ( name \"" + name + ".gba\" size " +
           std::to_string(data.size()) + " crc " + crcHex(data) + " sha1 " + sha1Hex(data) + flags + " )\r\n)\r\n";
}

std::string xmlDat(const std::string& games)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management "
           "Datafile//EN\" \"http://www.logiqx.com/Dats/datafile.dtd\">\n<datafile>\n\t<header><name>Test</name>"
           "</header>\n" +
           games + "</datafile>\n";
}

// The DAT fields of a record, each a JSON value as written.
struct DatValues {
    std::string game = "null";
    std::string rom = "null";
    std::string status = "null";
    std::string match = "null";
    std::string serial = "null";
    std::string serialOk = "null";
    std::string conflict = "null";
};

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

DatValues matched(const std::string& game, const char* match, const char* status = "good")
{
    DatValues values;
    values.game = quoted(game);
    values.rom = quoted(game + ".gba");
    values.status = quoted(status);
    values.match = quoted(match);
    return values;
}

DatValues withSerial(DatValues values, const std::string& serial, bool agrees)
{
    values.serial = quoted(serial);
    values.serialOk = agrees ? "true" : "false";
    return values;
}

std::string datFields(const DatValues& v)
{
    return ",\"dat_game\":" + v.game + ",\"dat_rom\":" + v.rom + ",\"dat_status\":" + v.status +
           ",\"dat_match\":" + v.match + ",\"dat_serial\":" + v.serial + ",\"serial_ok\":" + v.serialOk +
           ",\"dat_conflict\":" + v.conflict + "}";
}

// The record -js gives for the file, with the DAT's fields added.
std::string withDatFields(const std::string& record, const DatValues& values)
{
    EXPECT_EQ(record.substr(record.size() - 2), "}\n");
    return record.substr(0, record.size() - 2) + datFields(values) + "\n";
}

const std::string kMissingRecord =
    "{\"file\":null,\"file_hex\":null,\"member\":null,\"member_hex\":null,\"title\":null,\"game_code\":null,"
    "\"maker_code\":null,\"maker\":null,\"region\":null,\"unit_code\":null,\"device_type\":null,\"version\":null,"
    "\"complement\":null,\"computed_complement\":null,\"complement_ok\":null,\"fixed_byte_ok\":null,"
    "\"logo_ok\":null,\"size\":null,\"crc32\":null,\"sha1\":null,\"save\":null,\"error\":\"Missing\"";

std::string missingRecord(const std::string& game)
{
    DatValues values;
    values.game = quoted(game);
    return kMissingRecord + datFields(values) + "\n";
}

const ImageFields kOther = {"OTHER", "AOTE", "01", 0x00, 0x00, 0x00};

class Dats : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir;
        // makeImage leaves the upper half of every 4 KiB 0xFF: cut back, an
        // image is one trimmed of its 0xFF padding.
        good = makeImage(kGood, 4096, 1);
        crcOnly = makeImage(kGood, 4096, 2);
        conflicting = makeImage(kGood, 4096, 3);
        bad = makeImage(kBad, 4096, 4);
        full = makeImage(kOther, 4096, 5);
        part = makeImage(kOther, 2048, 6);
        writeFile(*dir / "good.gba", good);
        writeFile(*dir / "crconly.gba", crcOnly);
        writeFile(*dir / "conflict.gba", conflicting);
        writeFile(*dir / "bad.gba", bad);
        writeFile(*dir / "trimmed.gba", full.substr(0, 3000));
        writeFile(*dir / "overdump.gba.gz", gzipMember(part + part + part + part));
        writeFile(*dir / "unknown.gba", makeImage(kHomebrew, 1024));
        writeFile(*dir / "short.gba", good.substr(0, 100));
        writeFile(*dir / "test.dat",
                  xmlDat(xmlGame("Good &amp; &lt;Fine&gt;", good, " status=\"verified\" serial=\"AHWE\"") +
                         xmlGame("Crc Only", crcOnly, "", "") + xmlGame("Other Dump", conflicting, "", "other") +
                         xmlGame("Bad", bad, " status=\"baddump\" serial=\"AGB-ZZZE-USA\"") + xmlGame("Full", full) +
                         xmlGame("Part", part) + xmlGame("Never Dumped", makeImage(kGood, 512, 7))));
    }
    static void TearDownTestSuite() { delete dir; }

    static TempDir* dir;
    static std::string good;
    static std::string crcOnly;
    static std::string conflicting;
    static std::string bad;
    static std::string full;
    static std::string part;
};

TempDir* Dats::dir = nullptr;
std::string Dats::good;
std::string Dats::crcOnly;
std::string Dats::conflicting;
std::string Dats::bad;
std::string Dats::full;
std::string Dats::part;

// The record of each file as -js writes it, its line end "\n" as the
// expected output of expectRun has it.
std::string sumsRecord(const std::string& file, const std::string& dir)
{
    RunResult result = runVeldram({"-js", file}, dir);
    EXPECT_EQ(result.status, 0);
    return replaced(result.out, lineEnds("\n"), "\n");
}

TEST_F(Dats, EveryKindOfMatchInTheRecords)
{
    DatValues conflict;
    conflict.conflict = quoted("Other Dump");
    const struct {
        const char* file;
        DatValues values;
    } images[] = {
        {"good.gba", withSerial(matched("Good & <Fine>", "sha1", "verified"), "AHWE", true)},
        {"crconly.gba", matched("Crc Only", "crc32+size")},
        {"conflict.gba", conflict},
        {"bad.gba", withSerial(matched("Bad", "sha1", "baddump"), "AGB-ZZZE-USA", false)},
        {"trimmed.gba", matched("Full", "trimmed")},
        {"overdump.gba.gz", matched("Part", "overdump")},
        {"unknown.gba", DatValues{}},
        {"short.gba", DatValues{}},
    };
    std::vector<std::string> args = {"-jd", "test.dat"};
    std::string out;
    for (const auto& image : images) {
        args.push_back(image.file);
        out += withDatFields(sumsRecord(image.file, dir->path), image.values);
    }
    expectRun(args, dir->path, out);
    // -m: a record for each game no image matched, after the images, in DAT
    // order; -d after the files and apart from -j.
    expectRun({"-jm", "good.gba", "-d", "test.dat"}, dir->path,
              withDatFields(sumsRecord("good.gba", dir->path), images[0].values) + missingRecord("Crc Only") +
                  missingRecord("Other Dump") + missingRecord("Bad") + missingRecord("Full") + missingRecord("Part") +
                  missingRecord("Never Dumped"));
}

TEST_F(Dats, NotesInTheTableAndThePage)
{
    const std::vector<std::string> table = {"-d",          "test.dat",    "good.gba", "bad.gba",
                                            "trimmed.gba", "unknown.gba", "short.gba"};
    const std::string trimmed = full.substr(0, 3000);
    expectRun(table, dir->path,
              echo(table) + kOpening + dataRow("good.gba", "HELLO WORLD", "AHWE/01", "00", "00", "01") + crcNote(good) +
                  "[= Good & <Fine>]\n" + dataRow("bad.gba", "BROKEN CMP", "ABCP/52", "00", "80", "02") +
                  " [Real CMP = 91]" + crcNote(bad, false) + "[= Bad][bad dump][DAT serial AGB-ZZZE-USA]\n" +
                  dataRow("trimmed.gba", "OTHER", "AOTE/01", "00", "00", "00") + crcNote(trimmed) +
                  "[= Full, trimmed]\n" + dataRow("unknown.gba", "", std::string(4, '\0') + "/01", "00", "00", "00") +
                  crcNote(makeImage(kHomebrew, 1024)) + "[not in DAT]\n" + errorRow("short.gba", kCantRead) + kClosing);
    const std::vector<std::string> page = {"-hmd",        "test.dat",     "good.gba", "overdump.gba.gz",
                                           "crconly.gba", "conflict.gba", "bad.gba",  "trimmed.gba"};
    // The conflict matched nothing: its game is missing too.
    auto htmlMissing = [](const std::string& game) {
        return "<I> " + padded("Missing", 44) + " </I><I> [= " + game + "]</I>\n";
    };
    const std::string missing = htmlMissing("Other Dump") + htmlMissing("Never Dumped");
    expectRun(page, dir->path,
              echo(page) + kHtmlOpening + htmlDataRow("good.gba", "HELLO WORLD", "AHWE/01", "00", "00", "01") + "<I>" +
                  crcNote(good) + "[= Good &amp; &lt;Fine&gt;]</I>\n" +
                  htmlDataRow("overdump.gba.gz", "OTHER", "AOTE/01", "00", "00", "00") + "<I>" +
                  crcNote(part + part + part + part) + "[= Part, overdump]</I>\n" +
                  htmlDataRow("crconly.gba", "HELLO WORLD", "AHWE/01", "00", "00", "01") + "<I>" + crcNote(crcOnly) +
                  "[= Crc Only]</I>\n" + htmlDataRow("conflict.gba", "HELLO WORLD", "AHWE/01", "00", "00", "01") +
                  "<I>" + crcNote(conflicting) + "[not in DAT]</I>\n" +
                  htmlDataRow("bad.gba", "BROKEN CMP", "ABCP/52", "00", "80", "02") + "<I> [Real CMP = 91]" +
                  crcNote(bad, false) + "[= Bad][bad dump][DAT serial AGB-ZZZE-USA]</I>\n" +
                  htmlDataRow("trimmed.gba", "OTHER", "AOTE/01", "00", "00", "00") + "<I>" +
                  crcNote(full.substr(0, 3000)) + "[= Full, trimmed]</I>\n" + missing + kHtmlClosing);
    auto ansiMissing = [](const std::string& game) {
        return kBar + padded("", 20) + kBar + kRed + " " + padded("Missing", 44) + " " + kReset + kBar + kMagenta +
               " [= " + game + "]" + kReset + "\n";
    };
    const std::vector<std::string> ansi = {"-amd",         "test.dat", "good.gba",    "crconly.gba",
                                           "conflict.gba", "bad.gba",  "trimmed.gba", "overdump.gba.gz"};
    expectRun(ansi, dir->path,
              echo(ansi) + kOpening + dataRow("good.gba", "HELLO WORLD", "AHWE/01", "00", "00", "01") + kMagenta +
                  crcNote(good) + "[= Good & <Fine>]" + kReset + "\n" +
                  dataRow("crconly.gba", "HELLO WORLD", "AHWE/01", "00", "00", "01") + kMagenta + crcNote(crcOnly) +
                  "[= Crc Only]" + kReset + "\n" + dataRow("conflict.gba", "HELLO WORLD", "AHWE/01", "00", "00", "01") +
                  kMagenta + crcNote(conflicting) + "[not in DAT]" + kReset + "\n" +
                  dataRow("bad.gba", "BROKEN CMP", "ABCP/52", "00", "80", "02") + kMagenta + " [Real CMP = 91]" +
                  crcNote(bad, false) + "[= Bad][bad dump][DAT serial AGB-ZZZE-USA]" + kReset + "\n" +
                  dataRow("trimmed.gba", "OTHER", "AOTE/01", "00", "00", "00") + kMagenta +
                  crcNote(full.substr(0, 3000)) + "[= Full, trimmed]" + kReset + "\n" +
                  dataRow("overdump.gba.gz", "OTHER", "AOTE/01", "00", "00", "00") + kMagenta +
                  crcNote(part + part + part + part) + "[= Part, overdump]" + kReset + "\n" +
                  ansiMissing("Other Dump") + ansiMissing("Never Dumped") + kClosing);
}

// On worker threads each image's sums travel to the writer with the
// prefixes their pass kept: a trimmed image and an overdump are named there
// as they are on one thread.
TEST_F(Dats, TheSameRecordsOnOneThreadAndOnEight)
{
    const std::vector<std::string> files = {"good.gba",    "crconly.gba",     "conflict.gba", "bad.gba",
                                            "trimmed.gba", "overdump.gba.gz", "unknown.gba",  "short.gba"};
    std::vector<std::string> one = {"-jmd", "test.dat", "-t", "1"};
    std::vector<std::string> eight = {"-jmd", "test.dat", "-t", "8"};
    for (int round = 0; round < 3; round++) {
        one.insert(one.end(), files.begin(), files.end());
        eight.insert(eight.end(), files.begin(), files.end());
    }
    const RunResult onOne = runVeldram(one, dir->path);
    const RunResult onEight = runVeldram(eight, dir->path);
    EXPECT_EQ(onOne.status, 0);
    EXPECT_NE(onOne.out.find("\"dat_match\":\"trimmed\""), std::string::npos);
    EXPECT_NE(onOne.out.find("\"dat_match\":\"overdump\""), std::string::npos);
    EXPECT_EQ(onEight.out, onOne.out);
    EXPECT_EQ(onEight.err, onOne.err);
    EXPECT_EQ(onEight.status, onOne.status);
}

// Several DATs, of both kinds and a gzip-compressed one, count as one, in
// the order given: the first entry that matches names the image.
TEST_F(Dats, SeveralDatsOfBothKinds)
{
    TempDir run;
    writeFile(run / "good.gba", good);
    writeFile(run / "bad.gba", bad);
    writeFile(run / "first.dat", "clrmamepro ( name First )\r\n" +
                                     textGame("Good, From Text", good, "\tserial \"AXXE\"\r\n", " flags verified"));
    writeFile(run / "second.dat.gz", gzipMember(xmlDat(xmlGame("Good, From XML", good) + xmlGame("Bad", bad))));
    const DatValues first = withSerial(matched("Good, From Text", "sha1", "verified"), "AXXE", false);
    expectRun({"-j", "-d", "first.dat", "-d", "second.dat.gz", "good.gba", "bad.gba"}, run.path,
              withDatFields(sumsRecord("good.gba", run.path), first) +
                  withDatFields(sumsRecord("bad.gba", run.path), matched("Bad", "sha1")));
}

// The table's rows of good.gba and bad.gba, each named from a DAT game.
std::string rowsNamed(const std::string& good, const std::string& goodGame, const std::string& bad,
                      const std::string& badGame)
{
    return dataRow("good.gba", "HELLO WORLD", "AHWE/01", "00", "00", "01") + crcNote(good) + "[= " + goodGame +
           "]\n" + dataRow("bad.gba", "BROKEN CMP", "ABCP/52", "00", "80", "02") + " [Real CMP = 91]" +
           crcNote(bad, false) + "[= " + badGame + "]\n";
}

// A DAT inside a .zip or a .7z is read from it: each regular member named
// .dat or .xml, in any case, whole and in archive order, as a DAT file of
// its own would be; images, other names, folders and links are passed over.
TEST_F(Dats, DatsInsideAZipOrA7z)
{
    ArchiveMember link = {"link.dat", "readme.txt"};
    link.mode = 0120777;
    writeArchive(*dir / "xml.zip", "zip-deflated",
                 {{"readme.txt", "not a DAT"}, {"old.dat/", ""}, link,
                  {"No-Intro/GBA.DAT", xmlDat(xmlGame("Good, From XML", good) + xmlGame("Bad", bad))}});
    writeArchive(*dir / "text.7z", "7z-lzma2",
                 {{"libretro/good.dat", textGame("Good, From Text", good)},
                  {"good.gba", good},
                  {"libretro/bad.dat", "clrmamepro ( name Text )\r\n" + textGame("Bad, From Text", bad)}});
    writeArchive(*dir / "two.zip", "zip-stored",
                 {{"first.Xml", xmlDat(xmlGame("Good, First", good))},
                  {"notes.dat.txt", "not a DAT"},
                  {"second.dat", textGame("Good, Second", good) + textGame("Bad, Second", bad)}});
    const struct {
        const char* archive;
        std::string rows;
    } cases[] = {
        {"xml.zip", rowsNamed(good, "Good, From XML", bad, "Bad")},
        {"text.7z", rowsNamed(good, "Good, From Text", bad, "Bad, From Text")},
        // Both DATs count, the first entry that matches naming the image.
        {"two.zip", rowsNamed(good, "Good, First", bad, "Bad, Second")},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> args = {"-d", c.archive, "good.gba", "bad.gba"};
        expectRun(args, dir->path, echo(args) + kOpening + c.rows + kClosing);
    }
}

// "-d -" reads the DAT on standard input, from a pipe or a file, plain or a
// zip (on a pipe read as a stream); an image "-" then finds standard input
// taken. A 7z on a pipe cannot be read.
TEST_F(Dats, ADatOnStandardInput)
{
    const std::string dat = xmlDat(xmlGame("Good", good) + xmlGame("Bad", bad));
    writeFile(*dir / "plain.dat", dat);
    writeArchive(*dir / "packed.zip", "zip-deflated", {{"packed.dat", dat}});
    writeArchive(*dir / "packed.7z", "7z-lzma2", {{"packed.dat", dat}});
    const std::string named = rowsNamed(good, "Good", bad, "Bad");
    const std::string seekable = "{0}: Couldn't read DAT -: Archive needs a seekable file\n";
    const std::string taken = errorRow("-", kCantRead);
    const struct {
        const char* script;
        std::vector<std::string> args;
        std::string rows;
        std::string err;
    } cases[] = {
        {"{tool} < plain.dat", {"-d", "-", "good.gba", "bad.gba"}, named, ""},
        {"gzip -c plain.dat | {tool}", {"good.gba", "bad.gba", "-d", "-"}, named, ""},
        {"cat packed.zip | {tool}", {"-d", "-", "good.gba", "bad.gba", "-"}, named + taken, ""},
        {"{tool} < packed.zip", {"-d", "-", "-", "good.gba", "bad.gba"}, taken + named, ""},
        {"cat packed.7z | {tool}", {"-d", "-", "good.gba"}, "", seekable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const RunResult result = runFed(c.script, c.args, dir->path);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.out, c.err.empty() ? lineEnds(echo(c.args) + kOpening + c.rows + kClosing) : "");
        EXPECT_EQ(result.err, lineEnds(withProgram(c.err)));
        EXPECT_EQ(result.status, c.err.empty() ? 0 : 1);
    }
}

// A 7z redirected from a file onto standard input is read as that file.
TEST_F(Dats, A7zDatRedirectedOntoStandardInput)
{
    writeArchive(*dir / "packed.7z", "7z-lzma2", {{"packed.dat", xmlDat(xmlGame("Good", good) + xmlGame("Bad", bad))}});
    const std::vector<std::string> args = {"-d", "-", "good.gba", "bad.gba"};
    const RunResult result = runFed("{tool} < packed.7z", args, dir->path);
    EXPECT_EQ(result.out, echo(args) + kOpening + rowsNamed(good, "Good", bad, "Bad") + kClosing);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

// Standard input on a terminal is no DAT: the run ends at once instead of
// waiting for typing. On a terminal a member's name, and a reason that
// quotes the DAT, are masked as a file name is.
TEST_F(Dats, OnATerminalNothingWaitsAndMessagesAreMasked)
{
    TempDir run;
    writeFile(run / "good.gba", good);
    int controller;
    int terminal;
    ASSERT_TRUE(openRawTerminal(&controller, &terminal));
    RunResult result = runFed(std::string("{tool} < ") + ttyname(terminal), {"-d", "-", "good.gba"}, run.path);
    close(terminal);
    close(controller);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, withProgram("{0}: Couldn't read DAT -: standard input is a terminal\n"));
    EXPECT_EQ(result.status, 1);

    writeArchive(run / "hostile.zip", "zip-stored",
                 {{"Game\x1B]0;owned\x07.dat", "game ( name g\n rom ( name r size 12 crc \x1B[2J ) )\n"}});
    result = runVeldram({"-d", "hostile.zip", "good.gba"}, run.path, StdoutTo::terminal, 60, {"LC_ALL=C"});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, withProgram("{0}: Couldn't read DAT hostile.zip: Game?]0;owned?.dat: line 2: rom crc "
                                      "\"?[2J\" is not 8 hexadecimal digits\n"));
    EXPECT_EQ(result.status, 1);
}

// A DAT that cannot be read ends the run before anything is written, the
// echo included, with status 1 and the reason on standard error: a member of
// an archive is named before its own reason.
TEST_F(Dats, ADatThatCannotBeReadEndsTheRun)
{
    TempDir run;
    writeFile(run / "good.gba", good);
    writeFile(run / "external.dat", "<?xml version=\"1.0\"?>\n<!DOCTYPE datafile [\n<!ENTITY secret SYSTEM "
                                    "\"file:///etc/passwd\">\n]>\n<datafile><game name=\"&secret;\"/></datafile>\n");
    writeFile(run / "text.dat", "game ( name g\n rom ( name r size 12 crc 1234567 ) )\n");
    writeFile(run / "archive.dat", "PK\3\4" + std::string(100, '\0'));
    writeFile(run / "cut.zip", "PK\3\4");
    writeFile(run / "empty.dat", "");
    writeArchive(run / "nodat.zip", "zip-deflated", {{"good.gba", good}, {"readme.txt", "not a DAT"}});
    writeArchive(run / "broken.zip", "zip-deflated",
                 {{"fine.xml", xmlDat(xmlGame("Good", good))}, {"Game.dat", readFile(run / "text.dat")}});
    writeArchive(run / "locked.zip", "zip-stored", {{"locked.dat", xmlDat(xmlGame("Good", good))}});
    // A member of 64 MiB is read (zeros: no DAT); one byte more is not.
    const unsigned long long mostDatBytes = 64ULL << 20;
    writeArchive(run / "fits.zip", "zip-deflated", {{"fits.dat", "", mostDatBytes}});
    writeArchive(run / "big.zip", "zip-deflated", {{"big.xml", "", mostDatBytes + 1}});
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-d", "external.dat", "good.gba"},
         "{0}: Couldn't read DAT external.dat: line 3: external entity \"secret\" refused\n"},
        {{"-jd", "text.dat", "good.gba"},
         "{0}: Couldn't read DAT text.dat: line 2: rom crc \"1234567\" is not 8 hexadecimal digits\n"},
        {{"-d", "archive.dat", "good.gba"}, "{0}: Couldn't read DAT archive.dat: Damaged archive\n"},
        {{"-d", "cut.zip", "good.gba"}, "{0}: Couldn't read DAT cut.zip: the archive cannot be read\n"},
        {{"-d", "nodat.zip", "good.gba"}, "{0}: Couldn't read DAT nodat.zip: the archive holds no .dat or .xml file\n"},
        {{"-d", "broken.zip", "good.gba"},
         "{0}: Couldn't read DAT broken.zip: Game.dat: line 2: rom crc \"1234567\" is not 8 hexadecimal digits\n"},
        {{"-d", "locked.zip", "good.gba"}, "{0}: Couldn't read DAT locked.zip: locked.dat: Encrypted member\n"},
        {{"-d", "fits.zip", "good.gba"},
         "{0}: Couldn't read DAT fits.zip: fits.dat: not a DAT: neither XML nor clrmamepro text\n"},
        {{"-d", "big.zip", "good.gba"}, "{0}: Couldn't read DAT big.zip: big.xml: larger than 64 MiB\n"},
        {{"-d", "empty.dat", "good.gba"},
         "{0}: Couldn't read DAT empty.dat: not a DAT: neither XML nor clrmamepro text\n"},
        {{"good.gba", "-d", "gone.dat"}, "{0}: Couldn't read DAT gone.dat: Couldn't open file\n"},
        {{"good.gba", "-d", "text.dat", "-d", "gone.dat"},
         "{0}: Couldn't read DAT text.dat: line 2: rom crc \"1234567\" is not 8 hexadecimal digits\n"},
        {{"good.gba", "-d"}, "{0}: Option -d needs a DAT file after it\n"},
        {{"-dj", "test.dat", "good.gba"}, "{0}: Option -d must end its cluster: it takes the next word\n"},
    };
    for (const auto& c : cases)
        expectRun(c.args, run.path, "", c.err, 1);
}

// The word after -d is the DAT's, even one that looks like an option or
// ends them, and is echoed as every argument is; --help before it wins.
TEST_F(Dats, TheWordAfterDIsTheDat)
{
    TempDir run;
    writeFile(run / "good.gba", good);
    writeFile(run / "-p", xmlDat(xmlGame("Good", good)));
    const std::vector<std::string> args = {"-d", "-p", "good.gba"};
    expectRun(args, run.path,
              echo(args) + kOpening + dataRow("good.gba", "HELLO WORLD", "AHWE/01", "00", "00", "01") + crcNote(good) +
                  "[= Good]\n" + kClosing);
    RunResult help = runVeldram({"--help", "-d"}, run.path);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
}

// On a terminal a DAT's names are masked as file names are, and standard
// error ends with the count of games and images.
TEST_F(Dats, OnATerminalNamesAreMaskedAndTheRunCounted)
{
    TempDir run;
    writeFile(run / "good.gba", good);
    writeFile(run / "twice.gba", good);
    writeFile(run / "unknown.gba", makeImage(kHomebrew, 1024));
    writeFile(run / "hostile.dat", "game ( name \"Good\x1B]0;owned\x07\" rom ( name g size 4096 crc " + crcHex(good) +
                                       " sha1 " + sha1Hex(good) + " ) )\ngame ( name Lost )\n");
    RunResult result = runVeldram({"-md", "hostile.dat", "good.gba", "twice.gba", "unknown.gba"}, run.path,
                                  StdoutTo::terminal, 60, {"LC_ALL=C"});
    const std::string note = crcNote(good) + "[= Good?]0;owned?]\n";
    EXPECT_EQ(result.out, lineEnds(echo({"-md", "hostile.dat", "good.gba", "twice.gba", "unknown.gba"}) + kOpening +
                                   dataRow("good.gba", "HELLO WORLD", "AHWE/01", "00", "00", "01") + note +
                                   dataRow("twice.gba", "HELLO WORLD", "AHWE/01", "00", "00", "01") + note +
                                   dataRow("unknown.gba", "", std::string(4, '?') + "/01", "00", "00", "00") +
                                   crcNote(makeImage(kHomebrew, 1024)) + "[not in DAT]\n" + kBar + padded("", 20) +
                                   kBar + " " + padded("Missing", 44) + " " + kBar + " [= Lost]\n" + kClosing));
    EXPECT_EQ(result.err, lineEnds("DAT games: 1 matched, 1 missing, 1 duplicated; images not in the DAT: 1\n"));
    EXPECT_EQ(result.status, 0);
}

// Without -d nothing changes: no DAT fields, no notes; -m alone adds nothing.
TEST_F(Dats, WithoutDNothingChanges)
{
    const std::string record = sumsRecord("good.gba", dir->path);
    EXPECT_EQ(record.find("dat_"), std::string::npos);
    expectRun({"-jms", "good.gba"}, dir->path, record);
}

}  // namespace
