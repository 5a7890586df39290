// The built binary on a machine without a library it loads at run time: a
// shim preloaded into it (refusing_dlopen.c) makes dlopen refuse that one
// library by name. Without libarchive each archive is its error row, without
// liblzma each 7z archive; without libcrypto nothing that needs SHA-1 gives a
// wrong answer, and no run fails.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "listing_rows.h"

namespace {

const char* const kLibArchive = "libarchive.so.13";
const char* const kLibCrypto = "libcrypto.so.3";
const std::string kNoLibrary = "Couldn't load libarchive";
const char* const kLibLzma = "liblzma.so.5";
const char* const kLibExpat = "libexpat.so.1";

// The arguments of a run and what it writes.
struct Case {
    std::vector<std::string> args;
    std::string out;
};

RunResult runWithout(const char* library, const std::vector<std::string>& args, const std::string& dir)
{
    return runTool(kVeldramBinary, args, dir, StdoutTo::file, 60,
                   {std::string("LD_PRELOAD=") + VELDRAM_REFUSING_DLOPEN,
                    std::string("VELDRAM_TEST_REFUSED=") + library});
}

// A run without the library writes out, nothing on standard error, and ends
// with status 0.
void expectRunWithout(const char* library, const std::vector<std::string>& args, const std::string& dir,
                      const std::string& out)
{
    std::string words;
    for (const std::string& arg : args)
        words += " " + arg;
    SCOPED_TRACE(std::string("without ") + library + ":" + words);
    RunResult result = runWithout(library, args, dir);
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

class MissingLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeFile(dir / "good.gba", image);
        writeArchive(dir / "x.zip", "zip-deflated", {{"in.gba", image}});
        writeArchive(dir / "x.7z", "7z-lzma2", {{"in.gba", image}});
    }
    TempDir dir;
    const std::string image = makeImage(kGood);
};

TEST_F(MissingLibrary, WithoutLibarchiveEachArchiveIsItsErrorRow)
{
    const Case cases[] = {
        {{"good.gba", "x.zip", "x.7z", "good.gba"},
         goodRow("good.gba") + errorRow("x.zip", kNoLibrary) + errorRow("x.7z", kNoLibrary) + goodRow("good.gba")},
        {{"-s", "x.7z", "good.gba", "x.zip"},
         errorRow("x.7z", kNoLibrary) + imageRow("good.gba", kGood, crcNote(image)) + errorRow("x.zip", kNoLibrary)},
    };
    for (const auto& c : cases) {
        expectRunWithout(kLibArchive, c.args, dir.path, echo(c.args) + kOpening + c.out + kClosing);
        // Where the library is there, the same archives list their member.
        RunResult found = runTool(kVeldramBinary, c.args, dir.path);
        EXPECT_NE(found.out.find("x.zip/in.gba"), std::string::npos);
        EXPECT_EQ(found.out.find(kNoLibrary), std::string::npos);
    }
}

TEST_F(MissingLibrary, WithoutLibarchiveTheRecordSaysSo)
{
    const std::string kError = "\"" + kNoLibrary + "\"";
    const Case cases[] = {
        {{"-j", "x.zip"}, jsonRecord("x.zip", kNoHeader, kError)},
        {{"-js", "x.7z"}, jsonRecord("x.7z", kNoHeader + kNoSums, kError)},
    };
    for (const auto& c : cases)
        expectRunWithout(kLibArchive, c.args, dir.path, c.out);
}

// Without libcrypto the logo check has no answer rather than a wrong one, and
// sums asked for are missing, with the reason; all else is as with it.
std::string withoutLogoAnswer(const std::string& records)
{
    return replaced(records, "\"logo_ok\":false", "\"logo_ok\":null");
}

std::string withoutSums(const std::string& records)
{
    static const std::regex kSums(",\"size\":[0-9]+,\"crc32\":\"[0-9a-f]{8}\",\"sha1\":\"[0-9a-f]{40}\","
                                  "\"save\":null,\"error\":null");
    return std::regex_replace(withoutLogoAnswer(records), kSums,
                              ",\"size\":null,\"crc32\":null,\"sha1\":null,\"save\":null,"
                              "\"error\":\"Couldn't compute sums\"");
}

TEST_F(MissingLibrary, WithoutLibcryptoNoWrongAnswer)
{
    const std::vector<std::string> table = {"good.gba", "x.zip", "x.7z"};
    const std::vector<std::string> records = {"-j", "good.gba", "x.zip", "x.7z"};
    const std::vector<std::string> summed = {"-js", "good.gba", "x.zip", "x.7z"};
    const std::string withLibrary = runTool(kVeldramBinary, records, dir.path).out;
    const std::string summedWithLibrary = runTool(kVeldramBinary, summed, dir.path).out;
    ASSERT_NE(withLibrary.find("\"logo_ok\":false"), std::string::npos);
    ASSERT_NE(summedWithLibrary.find("\"sha1\":\""), std::string::npos);
    const std::string kNoSumsNote = " [Couldn't compute sums]";
    const Case cases[] = {
        {table, runTool(kVeldramBinary, table, dir.path).out},
        {records, withoutLogoAnswer(withLibrary)},
        {summed, withoutSums(summedWithLibrary)},
        {{"-s", "good.gba", "x.zip"},
         echo({"-s", "good.gba", "x.zip"}) + kOpening + imageRow("good.gba", kGood, kNoSumsNote) +
             imageRow("x.zip/in.gba", kGood, kNoSumsNote) + kClosing},
    };
    for (const auto& c : cases)
        expectRunWithout(kLibCrypto, c.args, dir.path, c.out);
}

// A 7z archive's list of members is read with liblzma before libarchive
// sees it: without liblzma a 7z archive is its error row, and a zip lists.
TEST_F(MissingLibrary, WithoutLiblzmaA7zArchiveIsItsErrorRow)
{
    const std::vector<std::string> args = {"good.gba", "x.7z", "x.zip"};
    expectRunWithout(kLibLzma, args, dir.path,
                     echo(args) + kOpening + imageRow("good.gba", kGood) + errorRow("x.7z", "Couldn't load liblzma") +
                         imageRow("x.zip/in.gba", kGood) + kClosing);
}

// An XML DAT is read with expat: without it the DAT cannot be read, which
// ends the run before the listing; a clrmamepro DAT needs no library.
TEST_F(MissingLibrary, WithoutExpatAnXmlDatCannotBeRead)
{
    writeFile(dir / "x.dat", "<?xml version=\"1.0\"?>\n<datafile><game name=\"g\"/></datafile>\n");
    writeFile(dir / "t.dat", "game ( name g rom ( name r size 1 crc 00000000 ) )\n");
    const RunResult xml = runWithout(kLibExpat, {"-jd", "x.dat", "good.gba"}, dir.path);
    EXPECT_EQ(xml.out, "");
    EXPECT_EQ(xml.err, std::string(kVeldramBinary) + ": Couldn't read DAT x.dat: Couldn't load libexpat\n");
    EXPECT_EQ(xml.status, 1);
    const RunResult text = runWithout(kLibExpat, {"-jd", "t.dat", "good.gba"}, dir.path);
    EXPECT_NE(text.out.find("\"dat_match\":null"), std::string::npos);
    EXPECT_EQ(text.err, "");
    EXPECT_EQ(text.status, 0);
}

}  // namespace
