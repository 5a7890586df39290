// -j and -s end to end: the built binary on images made here, every byte of
// each record, each table note and each error compared.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "listing_rows.h"

namespace {

// A gzip member of size bytes of empty stored blocks, then bytes in a last
// stored block: much input for no output.
std::string behindEmptyBlocks(const std::string& bytes, size_t size)
{
    std::string member("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10);
    for (size_t at = 0; at < size; at += 5)
        member.append("\0\0\0\xff\xff", 5);
    const auto length = static_cast<uint16_t>(bytes.size());
    const char last[] = {1, static_cast<char>(length & 0xFF), static_cast<char>(length >> 8),
                         static_cast<char>(~length & 0xFF), static_cast<char>((~length >> 8) & 0xFF)};
    member.append(last, sizeof last);
    member += bytes;
    for (uint32_t word : {crc32Of(bytes), static_cast<uint32_t>(bytes.size())})
        for (int shift = 0; shift < 32; shift += 8)
            member += static_cast<char>((word >> shift) & 0xFF);
    return member;
}

// The cases' short names for the two ends of a record.
std::string begin(const std::string& file, const std::string& hex = "null")
{
    return recordStart(file, hex);
}

std::string end(const std::string& error = "null")
{
    return recordEnd(error);
}

const ImageFields kPacked = {"PACKED", "APKJ", "8C", 0x00, 0x00, 0x03};
// Quote, backslash, ESC, a raw 0x9B (CP437 '¢', never CSI here), DEL, and a
// zero byte before the last title byte; a game code with a zero byte.
const ImageFields kHostile = {std::string("a\"\\\x1B\x9B\x7F\0z", 8), std::string("X\0\x01\xE1", 4), "<&",
                              0xFF, 0x80, 0x10};

const std::string kGoodHeader =
    ",\"title\":\"HELLO WORLD\",\"game_code\":\"AHWE\",\"maker_code\":\"01\",\"maker\":\"Nintendo (1)\","
    "\"region\":\"USA\",\"unit_code\":0,\"device_type\":0,\"version\":1,\"complement\":COMPLEMENT,"
    "\"computed_complement\":COMPLEMENT,\"complement_ok\":true,\"fixed_byte_ok\":true,\"logo_ok\":false";

std::string withComplement(std::string text, const std::string& image)
{
    const std::string value = std::to_string(headerComplement(image));
    for (size_t at = text.find("COMPLEMENT"); at != std::string::npos; at = text.find("COMPLEMENT"))
        text.replace(at, 10, value);
    return text;
}

class Records : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir;
        good = makeImage(kGood, 4096);
        packed = makeImage(kPacked, 8192, 3);
        saves = makeImage(kGood, 4096);
        saves.replace(1024, 10, "FLASH_V126");
        saves.replace(2048, 11, "SRAM_V113\0\0");
        writeFile(*dir / "good.gba", good);
        writeFile(*dir / "bad.gba", makeImage(kBad, 1024));
        writeFile(*dir / "packed.gba.gz", gzipMember(packed));
        writeFile(*dir / "saves.gba", saves);
        std::string unfixed = good;
        unfixed[0xB2] = 0x00;
        writeFile(*dir / "unfixed.gba", unfixed);
        writeFile(*dir / "short.gba", good.substr(0, 100));
        writeFile(*dir / "part.gba", good.substr(0, 300));
        // A plain file past the bound, sparse: it is not read whole at all.
        writeFile(*dir / "huge.gba", good);
        std::filesystem::resize_file(*dir / "huge.gba", (64 << 20) + 1);
        writeFile(*dir / "empty.gba", "");
        writeFile(*dir / "homebrew.gba", makeImage(kHomebrew, 1024));
        writeFile(*dir / "hostile.gba", makeImage(kHostile, 1024));
        // Damage after the header: the header reads, the whole image does not.
        std::string cut = gzipMember(makeImage(kGood, 65536, 9), 1);
        writeFile(*dir / "cut.gba.gz", cut.substr(0, cut.size() / 2));
        // A block of a type that does not exist at byte 1000: past the
        // header, but within what the whole-image read inflates at once.
        StoredMember early = storedGzipMember(makeImage(kGood, 8192), {1000});
        early.bytes[early.blockHeaders[1]] = 0x06;
        writeFile(*dir / "early.gba.gz", early.bytes);
        // A header behind 2 MiB of empty blocks: past what a header may cost.
        writeFile(*dir / "padded.gba.gz", behindEmptyBlocks(good.substr(0, 512), 2 << 20));
        // Both sides of the 64 MiB bound, as a gzip bomb would be.
        const std::string header = makeImage(kGood, 512);
        std::string bound = header + std::string((64 << 20) - 512, '\0');
        writeFile(*dir / "bound.gba.gz", gzipMember(bound, 1));
        boundSums = sumFields(bound);
        writeFile(*dir / "over.gba.gz", gzipMember(bound + '\0', 1));
    }
    static void TearDownTestSuite() { delete dir; }

    static TempDir* dir;
    static std::string good;
    static std::string packed;
    static std::string saves;
    static std::string boundSums;
};

TempDir* Records::dir = nullptr;
std::string Records::good;
std::string Records::packed;
std::string Records::saves;
std::string Records::boundSums;

struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string out;
    std::string err = "";
};

TEST_F(Records, EveryByteOfEachRecord)
{
    const std::string goodRecord = begin("good.gba") + withComplement(kGoodHeader, good);
    const std::string packedRecord =
        begin("packed.gba.gz") +
        withComplement(",\"title\":\"PACKED\",\"game_code\":\"APKJ\",\"maker_code\":\"8C\","
                       "\"maker\":\"Bullet-Proof Software\",\"region\":\"Japan\",\"unit_code\":0,"
                       "\"device_type\":0,\"version\":3,\"complement\":COMPLEMENT,\"computed_complement\":COMPLEMENT,"
                       "\"complement_ok\":true,\"fixed_byte_ok\":true,\"logo_ok\":false",
                       packed);
    const std::string badRecord =
        begin("bad.gba") +
        ",\"title\":\"BROKEN CMP\",\"game_code\":\"ABCP\",\"maker_code\":\"52\",\"maker\":\"Activision\","
        "\"region\":\"Europe\",\"unit_code\":0,\"device_type\":128,\"version\":2,\"complement\":0,"
        "\"computed_complement\":145,\"complement_ok\":false,\"fixed_byte_ok\":true,\"logo_ok\":false";
    const std::string homebrewRecord =
        begin("homebrew.gba") +
        withComplement(",\"title\":\"\",\"game_code\":\"\\u0000\\u0000\\u0000\\u0000\",\"maker_code\":\"01\","
                       "\"maker\":\"Nintendo (1)\",\"region\":null,\"unit_code\":0,\"device_type\":0,\"version\":0,"
                       "\"complement\":COMPLEMENT,\"computed_complement\":COMPLEMENT,\"complement_ok\":true,"
                       "\"fixed_byte_ok\":true,\"logo_ok\":false",
                       makeImage(kHomebrew, 1024));
    const std::string hostileRecord =
        begin("hostile.gba") +
        withComplement(",\"title\":\"a\\\"\\\\\\u001b\xC2\xA2\\u007f\\u0000z\",\"game_code\":\"X\\u0000\\u0001\xC3\x9F\","
                       "\"maker_code\":\"<&\",\"maker\":null,\"region\":null,\"unit_code\":255,\"device_type\":128,"
                       "\"version\":16,\"complement\":COMPLEMENT,\"computed_complement\":COMPLEMENT,"
                       "\"complement_ok\":true,\"fixed_byte_ok\":true,\"logo_ok\":false",
                       makeImage(kHostile, 1024));
    const Case cases[] = {
        {"no echo, no frame: one record", {"-j", "good.gba"}, goodRecord + end()},
        {"gzip, a wrong complement, and a region from the fourth letter",
         {"packed.gba.gz", "-j", "bad.gba"}, packedRecord + end() + badRecord + end()},
        {"-j wins over -h and -a, in any order; -p, -c and -f change nothing",
         {"-hj", "good.gba", "-a", "-pcf"}, goodRecord + end()},
        {"-j then -h", {"-j", "-h", "good.gba"}, goodRecord + end()},
        {"no files, no output", {"-j"}, ""},
        {"damage past the header", {"-j", "early.gba.gz"},
         begin("early.gba.gz") + withComplement(kGoodHeader, good) + end()},
        {"the fixed byte is not 0x96",
         {"-j", "unfixed.gba"},
         begin("unfixed.gba") +
             withComplement(",\"title\":\"HELLO WORLD\",\"game_code\":\"AHWE\",\"maker_code\":\"01\","
                            "\"maker\":\"Nintendo (1)\",\"region\":\"USA\",\"unit_code\":0,\"device_type\":0,"
                            "\"version\":1,\"complement\":COMPLEMENT,\"computed_complement\":"
                            + std::to_string((headerComplement(good) + 0x96) & 0xFF) +
                            ",\"complement_ok\":false,\"fixed_byte_ok\":false,\"logo_ok\":false",
                            good) + end()},
        {"zero bytes: dropped at the end of the title, kept in the codes",
         {"-j", "homebrew.gba"}, homebrewRecord + end()},
        {"control, quote and backslash escaped; CP437 bytes as their characters",
         {"-j", "hostile.gba"}, hostileRecord + end()},
        {"error records", {"-j", "short.gba", "empty.gba", "missing.gba"},
         begin("short.gba") + kNoHeader + end("\"Couldn't read header\"") + begin("empty.gba") + kNoHeader +
             end("\"Couldn't read header\"") + begin("missing.gba") + kNoHeader + end("\"Couldn't open file\"")},
        {"unknown letters are still reported", {"-jx", "good.gba"}, goodRecord + end(), "{0}: Unknown option -x\n"},
        {"sums of plain and gzip images", {"-js", "good.gba", "packed.gba.gz"},
         goodRecord + sumFields(good) + end() + packedRecord + sumFields(packed) + end()},
        {"the preferred save type", {"-sj", "saves.gba"},
         begin("saves.gba") + withComplement(kGoodHeader, saves) + sumFields(saves, "\"SRAM\"") + end()},
        {"no sums without a header", {"-js", "short.gba", "missing.gba"},
         begin("short.gba") + kNoHeader + kNoSums + end("\"Couldn't read header\"") + begin("missing.gba") +
             kNoHeader + kNoSums + end("\"Couldn't open file\"")},
        {"a header, but no whole image", {"-js", "cut.gba.gz"},
         begin("cut.gba.gz") + withComplement(kGoodHeader, good) + kNoSums + end("\"Couldn't read image\"")},
        {"damage early in a gzip image: the header all the same, no sums",
         {"-j", "early.gba.gz", "-s"},
         begin("early.gba.gz") + withComplement(kGoodHeader, good) + kNoSums + end("\"Couldn't read image\"")},
        {"a header behind too much input is not read", {"-j", "padded.gba.gz"},
         begin("padded.gba.gz") + kNoHeader + end("\"Couldn't read header\"")},
        {"nor with -s", {"-js", "padded.gba.gz"},
         begin("padded.gba.gz") + kNoHeader + kNoSums + end("\"Couldn't read header\"")},
        {"a header of 192 bytes or more, and the sums of what there is", {"-js", "part.gba"},
         begin("part.gba") + withComplement(kGoodHeader, good) + sumFields(good.substr(0, 300)) + end()},
        {"a file past 64 MiB: its header as without -s, no sums", {"-js", "huge.gba"},
         begin("huge.gba") + withComplement(kGoodHeader, good) + kNoSums + end("\"Image larger than 64 MiB\"")},
        {"64 MiB is read, one byte more is not", {"-js", "bound.gba.gz", "over.gba.gz"},
         begin("bound.gba.gz") + withComplement(kGoodHeader, good) + boundSums + end() + begin("over.gba.gz") +
             withComplement(kGoodHeader, good) + kNoSums + end("\"Image larger than 64 MiB\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        expectRun(c.args, dir->path, c.out, c.err);
    }
}

// Names from anyone's folder: invalid UTF-8, C0 and C1 controls, a bidi
// override, quote and backslash. The name field is valid UTF-8, the hex
// field gives back the exact bytes.
TEST_F(Records, NamesAreEscapedAndRecoverable)
{
    const struct {
        std::string name;
        std::string field;
        std::string hex;
    } names[] = {
        {"plain \"q\" \\.gba", "plain \\\"q\\\" \\\\.gba", "null"},
        {"\x1B]0;t\x07.gba", "\\u001b]0;t\\u0007.gba", "null"},
        {"c1 \xC2\x9B" "6n.gba", "c1 \\u009b6n.gba", "null"},
        {"\xE2\x80\xAE" "abg.exe", "\\u202eabg.exe", "null"},
        {"\xE2\x81\xA6x\xE2\x80\x8F.gba", "\\u2066x\\u200f.gba", "null"},
        {"alm \xD8\x9C.gba", "alm \\u061c.gba", "null"},
        {"lines\xE2\x80\xA8" "para\xE2\x80\xA9.gba", "lines\\u2028para\\u2029.gba", "null"},
        {"ポケモン.gba", "ポケモン.gba", "null"},
        {"raw \x9B\xFF.gba", "raw \xEF\xBF\xBD\xEF\xBF\xBD.gba", "\"726177209bff2e676261\""},
        {"cut \xE3\x83.gba", "cut \xEF\xBF\xBD\xEF\xBF\xBD.gba", "\"63757420e3832e676261\""},
        {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD", "\"6f7665726c6f6e6720c0af\""},
        {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
         "\"737572726f6761746520eda080\""},
    };
    TempDir names_dir;
    for (const auto& n : names)
        expectRun({"-j", n.name}, names_dir.path, begin(n.field, n.hex) + kNoHeader + end("\"Couldn't open file\""));
}

// In the table and the page, -s adds the CRC32 note after every other note;
// an image whose header reads but whose rest cannot be read whole keeps its
// header row, and the note says why there are no sums.
TEST_F(Records, SumsInTheTableAndThePage)
{
    const std::string bad = makeImage(kBad, 1024);
    const std::vector<std::string> plain = {"-sp", "good.gba", "bad.gba", "cut.gba.gz", "over.gba.gz", "short.gba"};
    expectRun(plain, dir->path,
              echo(plain) + kOpening + dataRow("good.gba", "HELLO WORLD", "AHWE/01", "00", "00", "01") +
                  " [by Nintendo (1)]" + crcNote(good, false) + "\n" +
                  dataRow("bad.gba", "BROKEN CMP", "ABCP/52", "00", "80", "02") + " [by Activision][Real CMP = 91]" +
                  crcNote(bad, false) + "\n" + dataRow("cut.gba.gz", "HELLO WORLD", "AHWE/01", "00", "00", "01") +
                  " [by Nintendo (1)][Couldn't read image]\n" +
                  dataRow("over.gba.gz", "HELLO WORLD", "AHWE/01", "00", "00", "01") +
                  " [by Nintendo (1)][Image larger than 64 MiB]\n" + errorRow("short.gba", kCantRead) + kClosing);
    const std::vector<std::string> ansi = {"-as", "packed.gba.gz"};
    expectRun(ansi, dir->path,
              echo(ansi) + kOpening + dataRow("packed.gba.gz", "PACKED", "APKJ/8C", "00", "00", "03") + kMagenta +
                  crcNote(packed) + kReset + "\n" + kClosing);
    const std::vector<std::string> page = {"-hs", "bad.gba"};
    expectRun(page, dir->path,
              echo(page) + kHtmlOpening + htmlDataRow("bad.gba", "BROKEN CMP", "ABCP/52", "00", "80", "02") +
                  "<I> [Real CMP = 91]" + crcNote(bad, false) + "</I>\n" + kHtmlClosing);
}

// Images that come through a pipe have no offset to read and no size to
// ask: standard input fed by a pipe, and a process substitution of zcat.
TEST_F(Records, SumsOfImagesFromPipes)
{
    const std::string tool = shellCommandFor(kVeldramBinary);
    RunResult result = runTool("/bin/bash",
                               {"-c", "cat good.gba | " + tool + " -js /dev/stdin && " + tool +
                                          " -js <(gzip -c good.gba) | sed 's/\\/dev\\/fd\\/[0-9]*/FD/'"},
                               dir->path, StdoutTo::file, 30);
    const std::string record = withComplement(kGoodHeader, good) + sumFields(good) + end();
    EXPECT_EQ(result.out, begin("/dev/stdin") + record + begin("FD") + record);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

// Endless empty stored blocks through a pipe: the bound on input ends the
// read, before the header (1 MiB) or after it (64 MiB), and the writer meets
// a closed pipe.
TEST_F(Records, EndlessInputFromPipes)
{
    const std::string tool = shellCommandFor(kVeldramBinary);
    writeFile(dir->path + "/endless.py",
              "import sys\n"
              "out = sys.stdout.buffer\n"
              "out.write(b'\\x1f\\x8b\\x08\\0\\0\\0\\0\\0\\0\\xff')\n"
              "if sys.argv[1:]:\n"
              "    out.write(b'\\0\\0\\x02\\xff\\xfd' + open(sys.argv[1], 'rb').read(512))\n"
              "try:\n"
              "    while True:\n"
              "        out.write(b'\\0\\0\\0\\xff\\xff' * 65536)\n"
              "except BrokenPipeError:\n"
              "    pass\n");
    RunResult result = runTool("/bin/bash",
                               {"-c", "python3 endless.py 2>/dev/null | " + tool + " -js /dev/stdin; " +
                                          "python3 endless.py good.gba 2>/dev/null | " + tool + " -js /dev/stdin"},
                               dir->path, StdoutTo::file, 60);
    EXPECT_EQ(result.out, begin("/dev/stdin") + kNoHeader + kNoSums + end("\"Couldn't read header\"") +
                              begin("/dev/stdin") + withComplement(kGoodHeader, good) + kNoSums +
                              end("\"Image larger than 64 MiB\""));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

// An image member: its record names the archive and the member, and -s sums
// the member, decompressed; an archive with no image gives its error record.
TEST_F(Records, MembersOfArchives)
{
    TempDir zips;
    writeFile(zips / "good.gba", good);
    ASSERT_NO_FATAL_FAILURE(runPython("import zipfile\n"
                                      "with zipfile.ZipFile('pack.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                      "    z.write('good.gba', 'Game (USA).gba'); z.writestr('notes.txt', 'x')\n"
                                      "with zipfile.ZipFile('none.zip', 'w') as z:\n"
                                      "    z.writestr('notes.txt', 'x')\n",
                                      zips.path));
    const std::string member = recordStart("pack.zip", "null", "Game (USA).gba");
    expectRun({"-js", "pack.zip", "none.zip"}, zips.path,
              member + withComplement(kGoodHeader, good) + sumFields(good) + end() + begin("none.zip") + kNoHeader +
                  kNoSums + end("\"No image in archive\""));
}

// A gzip member whose zip data fails has its own message; the next file,
// read by the same reader, has the message of its own fault.
TEST_F(Records, AMembersFailureStaysWithIt)
{
    TempDir zips;
    writeArchive(zips / "pack.zip", "zip-stored", {{"x.gba.gz", gzipMember(makeImage(kGood, 65536, 5), 0)}});
    std::string zip = readFile(zips / "pack.zip");
    zip[zip.find("x.gba.gz") + 2000] ^= 0x55;
    writeFile(zips / "pack.zip", zip);
    std::filesystem::copy_file(*dir / "cut.gba.gz", zips / "cut.gba.gz");
    const std::string header = withComplement(kGoodHeader, good);
    expectRun({"-js", "-t", "1", "pack.zip", "cut.gba.gz"}, zips.path,
              recordStart("pack.zip", "null", "x.gba.gz") + header + kNoSums + end("\"Damaged member\"") +
                  begin("cut.gba.gz") + header + kNoSums + end("\"Couldn't read image\""));
}

// A zip walked by its central directory: member holds the name as the
// listing shows it, member_hex the stored bytes whenever member is not
// exactly them; a damaged member has its record and the walk goes on.
TEST_F(Records, MemberNamesAsShownAndAsStored)
{
    TempDir zips;
    std::vector<ArchiveMember> names = {{"\xFF\xFE.gba", good}, {"dir\\x.gba", good}, {"a\x1B\\b.gba", good},
                                        {"D\x82mo.gba", good},   {"Démo.gba", good},   {"ok.gba", good}};
    for (size_t i = 0; i < 4; i++)
        names[i].utf8Flag = i == 0 ? 1 : 0;
    writeArchive(zips / "names.zip", "zip-stored", names);
    writeArchive(zips / "infozip.zip", "zip-infozip",
                 {{"Démos ポケモン/", ""}, {"Démos ポケモン/Snake (Ünï).gba", good}, {"b.gba", good}});
    std::string zip = readFile(zips / "infozip.zip");
    const size_t local = zip.find("Démos ポケモン/Snake");
    for (size_t i = local; i < local + 100; i++)
        zip[i] = static_cast<char>(zip[i] ^ 0xFF);
    writeFile(zips / "damaged.zip", zip);
    auto member = [](const std::string& file, const std::string& name, const std::string& hex) {
        return "{\"file\":\"" + file + "\",\"file_hex\":null,\"member\":\"" + name + "\",\"member_hex\":" + hex;
    };
    const std::string header = withComplement(kGoodHeader, good);
    expectRun({"-j", "names.zip", "infozip.zip", "damaged.zip"}, zips.path,
              member("names.zip", "\uFFFD\uFFFD.gba", "\"fffe2e676261\"") + header + end() +
              member("names.zip", "dir/x.gba", "\"6469725c782e676261\"") + header + end() +
              member("names.zip", "a\\u001b/b.gba", "\"611b5c622e676261\"") + header + end() +
              member("names.zip", "Démo.gba", "\"44826d6f2e676261\"") + header + end() +
              member("names.zip", "Démo.gba", "null") + header + end() +
              member("names.zip", "ok.gba", "null") + header + end() +
              member("infozip.zip", "Démos ポケモン/Snake (Ünï).gba", "null") + header + end() +
              member("infozip.zip", "b.gba", "null") + header + end() +
              member("damaged.zip", "Démos ポケモン/Snake (Ünï).gba", "null") + kNoHeader +
              end("\"Damaged member\"") + member("damaged.zip", "b.gba", "null") + header + end());
}

// What strace shows read from the images, in order: the byte counts. -j
// reads what the table reads and no more; -s reads the same header, then
// the rest of each image, here in one piece of at most 64 KiB.
std::string readsOf(const std::vector<std::string>& args, const std::string& dir)
{
    // Only what touches the images, not the libraries the program loads.
    std::vector<std::string> options = {"-qq", "-e", "trace=read,pread64,readv", "-e", "signal=none"};
    for (const std::string& arg : args)
        if (arg[0] != '-')
            options.insert(options.end(), {"-P", dir + "/" + arg});
    const std::string log = straceOf(options, args, dir);
    // Only the byte counts: what a read returned.
    std::string counts;
    for (size_t at = log.find(") = "); at != std::string::npos; at = log.find(") = ", at + 1))
        counts += log.substr(at + 4, log.find('\n', at) - at - 4) + " ";
    return counts;
}

TEST_F(Records, RecordsReadNoMoreThanTheTable)
{
    const std::vector<std::string> files = {"good.gba", "packed.gba.gz", "short.gba", "missing.gba"};
    std::vector<std::string> records = files;
    records.insert(records.begin(), "-j");
    // A plain header in two reads, a gzip one in 256-byte reads until 512
    // bytes are inflated (three here: the image does not compress), and
    // what a short file has.
    const std::string table = "256 512 256 256 256 100 ";
    EXPECT_EQ(readsOf(files, dir->path), table);
    EXPECT_EQ(readsOf(records, dir->path), table);
    // On one thread, so that the reads come in order and strace follows them.
    std::vector<std::string> sums = files;
    sums.insert(sums.begin(), {"-js", "-t", "1"});
    const size_t packedSize = readFile(dir->path + "/packed.gba.gz").size();
    EXPECT_EQ(readsOf(sums, dir->path), "256 512 " + std::to_string(good.size() - 768) + " 256 256 256 " +
                                            std::to_string(packedSize - 768) + " 100 ");
}

}  // namespace
