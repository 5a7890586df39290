// The built binary on a machine without a library it loads at run time: a
// shim preloaded into it (refusing_dlopen.c) makes dlopen refuse that one
// library by name. Without libarchive each archive is its error row; without
// libcrypto nothing that needs SHA-1 gives a wrong answer, and no run fails.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "image_writer.h"
#include "run_tool.h"

namespace {

const std::string kBinary = VELDRAM_BINARY;
const char* const kLibArchive = "libarchive.so.13";
const char* const kLibCrypto = "libcrypto.so.3";
const ImageFields kGood = {"HELLO WORLD", "AHWE", "01", 0x00, 0x00, 0x01};

// A run without the library writes out, nothing on standard error, and ends
// with status 0.
void expectRunWithout(const char* library, const std::vector<std::string>& args, const std::string& dir,
                      const std::string& out)
{
    std::string words;
    for (const std::string& arg : args)
        words += " " + arg;
    SCOPED_TRACE(std::string("without ") + library + ":" + words);
    RunResult result = runTool(kBinary, args, dir, StdoutTo::file, 60,
                               {std::string("LD_PRELOAD=") + VELDRAM_REFUSING_DLOPEN,
                                std::string("VELDRAM_TEST_REFUSED=") + library});
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

std::string echo(const std::vector<std::string>& args)
{
    std::string lines = "ARGV0]=" + fullPath(kBinary) + "\n";
    for (size_t i = 0; i < args.size(); i++)
        lines += "ARGV" + std::to_string(i + 1) + "]=" + args[i] + "\n";
    return lines;
}

// A line of the plain table's frame; corners holds its left end, the byte
// between two columns and its right end, in code page 437.
std::string frame(const char* corners)
{
    std::string line(1, corners[0]);
    for (int width : {20, 18, 9, 4, 4})
        line += std::string(width, '\xC4') + corners[1];
    return line + std::string(4, '\xC4') + corners[2] + "\n";
}

const std::string kBar = "\xB3";
const std::string kTable = frame("\xDA\xC2\xBF") + kBar + " File               " + kBar +
                           " Name             " + kBar + " IDs     " + kBar + " UC " + kBar + " DT " + kBar +
                           " VE " + kBar + "\n" + frame("\xC3\xC5\xB4");
const std::string kTableEnd = frame("\xC0\xC1\xD9");

std::string goodRow(const std::string& name, const std::string& notes = "")
{
    return kBar + padded(name, 20) + kBar + " HELLO WORLD      " + kBar + " AHWE/01 " + kBar + " 00 " + kBar +
           " 00 " + kBar + " 01 " + kBar + notes + "\n";
}

std::string errorRow(const std::string& name, const std::string& message)
{
    return kBar + padded(name, 20) + kBar + " " + padded(message, 44) + " " + kBar + "\n";
}

std::string crcNote(const std::string& bytes)
{
    char note[32];
    snprintf(note, sizeof note, " [CRC32 %08lX]",
             crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    return note;
}

std::string replacedAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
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
    const std::string kNoLibrary = "Couldn't load libarchive";
    const struct {
        std::vector<std::string> args;
        std::string rows;
    } cases[] = {
        {{"good.gba", "x.zip", "x.7z", "good.gba"},
         goodRow("good.gba") + errorRow("x.zip", kNoLibrary) + errorRow("x.7z", kNoLibrary) + goodRow("good.gba")},
        {{"-s", "x.7z", "good.gba", "x.zip"},
         errorRow("x.7z", kNoLibrary) + goodRow("good.gba", crcNote(image)) + errorRow("x.zip", kNoLibrary)},
    };
    for (const auto& c : cases) {
        expectRunWithout(kLibArchive, c.args, dir.path, echo(c.args) + kTable + c.rows + kTableEnd);
        // Where the library is there, the same archives list their member.
        RunResult found = runTool(kBinary, c.args, dir.path);
        EXPECT_NE(found.out.find("x.zip/in.gba"), std::string::npos);
        EXPECT_EQ(found.out.find(kNoLibrary), std::string::npos);
    }
}

TEST_F(MissingLibrary, WithoutLibarchiveTheRecordSaysSo)
{
    const std::string kNoHeader =
        ",\"title\":null,\"game_code\":null,\"maker_code\":null,\"maker\":null,\"region\":null,"
        "\"unit_code\":null,\"device_type\":null,\"version\":null,\"complement\":null,"
        "\"computed_complement\":null,\"complement_ok\":null,\"fixed_byte_ok\":null,\"logo_ok\":null";
    const std::string kNoSums = ",\"size\":null,\"crc32\":null,\"sha1\":null,\"save\":null";
    const std::string kError = ",\"error\":\"Couldn't load libarchive\"}\n";
    const struct {
        std::vector<std::string> args;
        std::string records;
    } cases[] = {
        {{"-j", "x.zip"}, "{\"file\":\"x.zip\",\"file_hex\":null,\"member\":null,\"member_hex\":null" + kNoHeader + kError},
        {{"-js", "x.7z"},
         "{\"file\":\"x.7z\",\"file_hex\":null,\"member\":null,\"member_hex\":null" + kNoHeader + kNoSums + kError},
    };
    for (const auto& c : cases)
        expectRunWithout(kLibArchive, c.args, dir.path, c.records);
}

// Without libcrypto the logo check has no answer rather than a wrong one, and
// sums asked for are missing, with the reason; all else is as with it.
std::string withoutLogoAnswer(const std::string& records)
{
    return replacedAll(records, "\"logo_ok\":false", "\"logo_ok\":null");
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
    const std::string withLibrary = runTool(kBinary, records, dir.path).out;
    const std::string summedWithLibrary = runTool(kBinary, summed, dir.path).out;
    ASSERT_NE(withLibrary.find("\"logo_ok\":false"), std::string::npos);
    ASSERT_NE(summedWithLibrary.find("\"sha1\":\""), std::string::npos);
    const std::string kNoSums = "Couldn't compute sums";
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {table, runTool(kBinary, table, dir.path).out},
        {records, withoutLogoAnswer(withLibrary)},
        {summed, withoutSums(summedWithLibrary)},
        {{"-s", "good.gba", "x.zip"},
         echo({"-s", "good.gba", "x.zip"}) + kTable + errorRow("good.gba", kNoSums) +
             errorRow("x.zip/in.gba", kNoSums) + kTableEnd},
    };
    for (const auto& c : cases)
        expectRunWithout(kLibCrypto, c.args, dir.path, c.out);
}

}  // namespace
