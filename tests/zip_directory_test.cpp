// The central directory read by hand: names decided on bytes, then archives
// written by Python's zipfile, Info-ZIP's zip, bsdtar and 7-Zip, zip64 ones,
// and each fault of the end records and the entries made by hand in them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "archive/zip_directory.h"
#include "archive_writer.h"
#include "image_writer.h"
#include "run_tool.h"

namespace {

// Writes the low byte first and drops anything above 16 bits: 0x7075 becomes the bytes 0x75 0x70.
std::string le16(unsigned value)
{
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8 & 0xFF)};
}

// The low half goes first, so that all four bytes end up in little-endian order.
std::string le32(uint32_t value)
{
    return le16(value & 0xFFFF) + le16(value >> 16);
}

// zlib's CRC-32 starting from 0. It serves both for the name inside a Unicode Path field and for
// the contents that file() expects.
uint32_t crcOf(const std::string& bytes)
{
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()),
                                       static_cast<uInt>(bytes.size())));
}

// An Info-ZIP Unicode Path extra field: version, the CRC-32 of the name it
// stands for, the name in UTF-8.
std::string unicodePath(const std::string& storedName, const std::string& utf8, int version = 1)
{
    // The 5 counts the version byte and the four CRC bytes; the field's own id and size are not
    // counted. "ポ.gba" is 7 bytes of UTF-8, so the size written for it is 12.
    return le16(0x7075) + le16(static_cast<unsigned>(5 + utf8.size())) + static_cast<char>(version) +
           le32(crcOf(storedName)) + utf8;
}

// Runs decideZipName on a buffer of the full kZipNameSize. The strlen check holds each result to
// two rules: it is zero-terminated at the returned length, and no zero byte stands inside it,
// which is why the cases with a zero byte expect U+FFFD.
std::string decide(const std::string& stored, uint16_t flags, const std::string& extra)
{
    std::vector<char> name(kZipNameSize);
    size_t length = decideZipName(reinterpret_cast<const uint8_t*>(stored.data()), stored.size(), flags,
                                  reinterpret_cast<const uint8_t*>(extra.data()), extra.size(), name.data());
    EXPECT_EQ(strlen(name.data()), length);
    return std::string(name.data(), length);
}

// A well-formed field that is not a Unicode Path, for the reader to step over. The length 5 is
// given explicitly because the literal holds zero bytes and would otherwise end after its first
// byte.
const std::string kTimes = le16(0x5455) + le16(5) + std::string("\x03\0\0\0\0", 5);

TEST(ZipName, DecidedInOrder)
{
    // Together the cases fix the order of choice: the UTF-8 flag first, then a Unicode Path of
    // version 1 with matching CRC and valid UTF-8, then the stored bytes if they are UTF-8, and
    // code page 437 last. A Unicode Path that fails a test is passed over, so "\x82.gba" then
    // shows as "é.gba".
    const struct {
        const char* what;
        // A std::string rather than a pointer, so that a name with a zero byte inside keeps its
        // full length.
        std::string stored;
        uint16_t flags;
        std::string extra;
        std::string name;
    } cases[] = {
        {"UTF-8 flag", "Démos/ポケモン.gba", kZipUtf8Flag, "", "Démos/ポケモン.gba"},
        {"UTF-8 flag, bytes that are not UTF-8: kept", "\xFF\xFE\x82.gba", kZipUtf8Flag, "", "\xFF\xFE\x82.gba"},
        {"no flag, UTF-8 bytes (Info-ZIP)", "Snake (Ünï).gba", 0, kTimes, "Snake (Ünï).gba"},
        {"no flag, code page 437", "D\x82mos \x8E\x9B.gba", 0, "", "Démos Ä¢.gba"},
        {"code page 437, every high byte to UTF-8", "\x80\xB3\xDB\xE0\xFF", 0, "", "Ç│█α\u00A0"},
        {"a Unicode Path whose CRC matches", "\x82.gba", 0, unicodePath("\x82.gba", "ポ.gba"), "ポ.gba"},
        {"after another extra field", "\x82.gba", 0, kTimes + unicodePath("\x82.gba", "ポ.gba"), "ポ.gba"},
        {"a Unicode Path of another name: code page 437", "\x82.gba", 0, unicodePath("\x83.gba", "ポ.gba"), "é.gba"},
        {"a Unicode Path of version 2 is not read", "\x82.gba", 0, unicodePath("\x82.gba", "ポ.gba", 2), "é.gba"},
        {"a Unicode Path that is not UTF-8", "\x82.gba", 0, unicodePath("\x82.gba", "\xFF.gba"), "é.gba"},
        {"a Unicode Path before the flag's name", "a.gba", kZipUtf8Flag, unicodePath("a.gba", "b.gba"), "a.gba"},
        {"a Unicode Path over UTF-8 bytes", "a.gba", 0, unicodePath("a.gba", "b.gba"), "b.gba"},
        {"an extra field that runs past the end", "\x82.gba", 0,
         le16(0x7075) + le16(40) + unicodePath("\x82.gba", "ポ.gba").substr(4), "é.gba"},
        {"backslashes as slashes, ESC \\ too", "dir\\x\x1B\\.gba", 0, "", "dir/x\x1B/.gba"},
        {"a backslash in code page 437", "d\x82\\x.gba", 0, "", "dé/x.gba"},
        {"a backslash in a Unicode Path", "\x82.gba", 0, unicodePath("\x82.gba", "a\\ポ.gba"), "a/ポ.gba"},
        {"a zero byte as U+FFFD", std::string("a\0b.gba", 7), kZipUtf8Flag, "", "a\uFFFDb.gba"},
        {"a zero byte in code page 437", std::string("\x82\0.gba", 6), 0, "", "é\uFFFD.gba"},
        {"an empty name", "", 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decide(c.stored, c.flags, c.extra), c.name);
    }
}

// The longest name of code page 437 bytes fills the room for a name.
TEST(ZipName, TheLongestNameFits)
{
    // 0xDB is a full block in code page 437, which takes three bytes in UTF-8. A run of 0xDB is
    // not valid UTF-8, so the name does go through the code page: 65,535 bytes become 196,605, and
    // the terminator brings the room needed to 196,606.
    const std::string stored(65535, '\xDB');
    std::string expected;
    for (size_t i = 0; i < stored.size(); i++)
        expected += "█";
    EXPECT_EQ(decide(stored, 0, "").size(), kZipNameSize - 1);
    EXPECT_EQ(decide(stored, 0, ""), expected);
}

// What one step of the walk gave, with its own copies of both names, so that it outlives the
// buffers local to readDirectory.
struct Entry {
    std::string stored;
    std::string name;
    bool utf8Flag;
    bool regular;
    bool encrypted;
    uint64_t size;
    uint32_t crc;
    bool localHeader;  // a local header stands where the entry says
};

// Compares all eight fields. A field added to Entry has to be added here too, or a difference in
// it would pass unnoticed.
bool operator==(const Entry& a, const Entry& b)
{
    return a.stored == b.stored && a.name == b.name && a.utf8Flag == b.utf8Flag && a.regular == b.regular &&
           a.encrypted == b.encrypted && a.size == b.size && a.crc == b.crc && a.localHeader == b.localHeader;
}

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it must stay in
// Entry's namespace. PrintToString escapes the names, which keeps bytes that are not UTF-8
// readable in the message.
void PrintTo(const Entry& e, std::ostream* out)
{
    *out << "{" << ::testing::PrintToString(e.stored) << " -> " << ::testing::PrintToString(e.name)
         << (e.utf8Flag ? " utf8" : "") << (e.regular ? " file" : " other") << (e.encrypted ? " encrypted" : "")
         << " size " << e.size << " crc " << e.crc << (e.localHeader ? "" : " no local header") << "}";
}

// When opened is false the walk never starts, so entries stays empty and damaged stays false.
struct Directory {
    bool opened = false;
    std::vector<Entry> entries;
    bool damaged = false;  // the walk ended in an entry that cannot be read
};

// Opens the archive, walks its central directory to the end or to the first damaged entry, and
// checks for a local header at each entry's offset. The window and name buffers are handed to the
// reader at opening, so they have to live until the walk is over.
Directory readDirectory(const std::string& path)
{
    Directory directory;
    std::vector<uint8_t> window(kZipWindowSize);
    std::vector<char> name(kZipNameSize);
    ZipDirectoryReader reader;
    const int fd = open(path.c_str(), O_RDONLY);
    directory.opened = fd >= 0 && openZipDirectory(&reader, fd, window.data(), name.data());
    ZipEntry entry;
    // Starting from end makes a directory that could not be opened count as undamaged.
    ZipEntryStep step = ZipEntryStep::end;
    // opened is tested first, so nextZipEntry is not called on a reader whose opening failed.
    while (directory.opened && (step = nextZipEntry(&reader, &entry)) == ZipEntryStep::entry) {
        directory.entries.push_back({std::string(reinterpret_cast<const char*>(entry.storedName),
                                                 entry.storedNameLength),
                                     std::string(entry.name, entry.nameLength), (entry.flags & kZipUtf8Flag) != 0,
                                     entry.regularFile, entry.encrypted, entry.size, entry.crc32,
                                     zipLocalHeaderAt(fd, entry.localHeaderOffset, reader.fileSize)});
    }
    directory.damaged = step == ZipEntryStep::damaged;
    // Closed only after the walk, because zipLocalHeaderAt still reads through this descriptor
    // inside the loop.
    if (fd >= 0)
        close(fd);
    return directory;
}

const std::string kImage = makeImage({"HELLO WORLD", "AHWE", "01", 0, 0, 1}, 1024, 1);
const std::string kText = "text\n";

// The entry expected for a plain member: regular, not encrypted, shown under the name it is stored
// with. Tests change single fields of the result where a member differs. The size is that of the
// uncompressed contents, also for deflated archives.
Entry file(const std::string& name, const std::string& bytes, bool utf8Flag = false)
{
    return {name, name, utf8Flag, true, false, bytes.size(), crcOf(bytes), true};
}

Entry folder(const std::string& name, bool utf8Flag = false)
{
    return {name, name, utf8Flag, false, false, 0, 0, true};
}

// Takes the list by value and orders it by the stored bytes, which makes writers with different
// member orders comparable.
std::vector<Entry> sortedByName(std::vector<Entry> entries)
{
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.stored < b.stored; });
    return entries;
}

class ZipDirectoryTest : public ::testing::Test {
protected:
    TempDir dir;
};

// The same folders and files from each writer: Info-ZIP's zip stores UTF-8
// names without the UTF-8 flag, the others set it for a name that is not
// ASCII. 7-Zip orders the members its own way.
TEST_F(ZipDirectoryTest, EveryWritersEntries)
{
    const std::string top = "Homebrew/";
    const std::string sub = "Homebrew/Démos ポケモン/";
    const std::string game = sub + "Snake (Europe) (Ünï).gba";
    const std::vector<ArchiveMember> members = {{top, ""}, {sub, ""}, {game, kImage}, {"readme.txt", kText}};
    // The flag is expected only on the subfolder and the game, whose names are not ASCII.
    // "Homebrew/" and "readme.txt" are expected without it from each writer.
    const struct {
        const char* format;
        bool flagsNonAscii;
    } writers[] = {{"zip-stored", true}, {"zip-deflated", true}, {"zip-infozip", false},
                   {"zip-bsdtar", true}, {"zip-7z", true}};
    for (const auto& w : writers) {
        SCOPED_TRACE(w.format);
        const std::string path = dir / (std::string(w.format) + ".zip");
        writeArchive(path, w.format, members);
        Directory directory = readDirectory(path);
        EXPECT_TRUE(directory.opened);
        EXPECT_FALSE(directory.damaged);
        // The expected list is already in byte order: a name comes before longer ones that begin
        // with it, and 'H' before 'r'. Only the list read needs sorting.
        EXPECT_EQ(sortedByName(directory.entries),
                  (std::vector<Entry>{folder(top), folder(sub, w.flagsNonAscii), file(game, kImage, w.flagsNonAscii),
                                      file("readme.txt", kText)}));
    }
}

// Names stored byte for byte, with and without the flag, as other programs
// write them; the kinds of member that are not regular files.
TEST_F(ZipDirectoryTest, NamesAndKindsFromTheEntries)
{
    // In code page 437 0x82 is é and 0x8E is Ä, and the backslash becomes a slash, so this shows
    // as "Démos/Ä.gba" while the stored name keeps its bytes.
    const std::string cp437 = "D\x82mos\\\x8E.gba";
    const std::string invalid = "\xFF\xFE\x82.gba";
    std::vector<ArchiveMember> members = {{cp437, kImage}, {invalid, kImage}, {"\x82t\x82.gba", kImage},
                                          {"\x83t\x83.gba", kImage}, {"link.gba", "x"}, {"dir.gba", ""},
                                          {"fifo.gba", ""}};
    members[0].utf8Flag = 0;
    members[1].utf8Flag = 1;
    members[2].utf8Flag = 0;
    members[2].extra = unicodePath("\x82t\x82.gba", "ポケ.gba");
    members[3].utf8Flag = 0;
    // Carries the CRC of the previous member's name, not of its own. The field must be passed
    // over, leaving code page 437, where 0x83 is â.
    members[3].extra = unicodePath("\x82t\x82.gba", "ポケ.gba");
    // Unix file types in octal: a symbolic link here, then a directory and a FIFO. "dir.gba" has
    // no trailing slash, so its mode alone tells that it is not a regular file.
    members[4].mode = 0120777;
    members[5].mode = 040755;
    members[6].mode = 010644;
    writeArchive(dir / "names.zip", "zip-stored", members);
    Entry link = file("link.gba", "x");
    link.regular = false;
    Entry folderMode = file("dir.gba", "");
    folderMode.regular = false;
    Entry fifo = file("fifo.gba", "");
    fifo.regular = false;
    Entry shownCp437 = file(cp437, kImage);
    shownCp437.name = "Démos/Ä.gba";
    Entry unicode = file("\x82t\x82.gba", kImage);
    unicode.name = "ポケ.gba";
    Entry mismatched = file("\x83t\x83.gba", kImage);
    mismatched.name = "âtâ.gba";
    const Directory directory = readDirectory(dir / "names.zip");
    EXPECT_TRUE(directory.opened);
    EXPECT_FALSE(directory.damaged);
    // Compared without sorting, so the order of the entries in the directory is checked as well.
    EXPECT_EQ(directory.entries, (std::vector<Entry>{shownCp437, file(invalid, kImage, true), unicode, mismatched,
                                                      link, folderMode, fifo}));
}

// Bytes of a file from offset on, changed.
std::string patched(std::string bytes, size_t offset, const std::string& with)
{
    // Overwrites in place, so offsets taken from the whole file stay valid in the copy. The patch
    // has to end within the file; past the end, replace would make the file longer.
    return bytes.replace(offset, with.size(), with);
}

// Takes the last signature in the file, so it suits archives whose comment does not hold one. The
// tests call it before they add such a comment.
size_t endRecordOf(const std::string& zip)
{
    return zip.rfind(std::string("PK\5\6", 4));
}

// Info-ZIP's zip64 form: a zip64 end record and locator, zip64 fields in the
// entries. With the plain end record's fields all cut to their "see zip64"
// values, the zip64 record alone gives the place.
TEST_F(ZipDirectoryTest, Zip64EndRecordsAndFields)
{
    const std::vector<ArchiveMember> members = {{"a.gba", kImage}, {"dir/", ""}, {"dir/b.txt", kText}};
    writeArchive(dir / "z64.zip", "zip64-infozip", members);
    const std::string zip = readFile(dir / "z64.zip");
    // Makes sure the writer did produce a zip64 end record; without one the rest would test only
    // the plain form.
    ASSERT_NE(zip.find(std::string("PK\6\6", 4)), std::string::npos);
    const size_t end = endRecordOf(zip);
    // Twelve bytes from offset 8: the two entry counts, then the directory's size and its offset.
    // The disk numbers before them stay as written.
    writeFile(dir / "only64.zip", patched(zip, end + 8, le16(0xFFFF) + le16(0xFFFF) + le32(0xFFFFFFFF) +
                                                            le32(0xFFFFFFFF)));
    const std::vector<Entry> expected = {file("a.gba", kImage), folder("dir/"), file("dir/b.txt", kText)};
    for (const char* name : {"z64.zip", "only64.zip"}) {
        SCOPED_TRACE(name);
        Directory directory = readDirectory(dir / name);
        EXPECT_TRUE(directory.opened);
        EXPECT_FALSE(directory.damaged);
        EXPECT_EQ(directory.entries, expected);
    }
    // Python's zip64 form: zip64 fields in the local headers only.
    writeArchive(dir / "python64.zip", "zip64", {{"a.gba", kImage}});
    EXPECT_EQ(readDirectory(dir / "python64.zip").entries, std::vector<Entry>{file("a.gba", kImage)});
}

// An entry at offset in a zip: its fields by their place in the fixed part.
struct EntryAt {
    size_t offset;
    // The whole entry, with its name, extra field and comment, so offset + length is where the
    // next one starts.
    size_t length;
};

// The little-endian number of size bytes at offset.
size_t numberAt(const std::string& bytes, size_t offset, size_t size)
{
    size_t value = 0;
    // Goes from the highest byte down: 0x34 0x12 gives 0x12 first, then 0x1234. The cast to
    // uint8_t keeps a byte of 0x80 or more from being sign-extended where char is signed.
    for (size_t i = size; i-- > 0;)
        value = value << 8 | static_cast<uint8_t>(bytes[offset + i]);
    return value;
}

// A second, simpler reading of the directory, independent of the code under test, to find where to
// patch. It starts at the offset in the plain end record, so that field must hold a real place and
// not the zip64 mark, and it goes by signatures, not by the entry count.
std::vector<EntryAt> entriesOf(const std::string& zip)
{
    size_t at = numberAt(zip, endRecordOf(zip) + 16, 4);
    std::vector<EntryAt> entries;
    while (zip.compare(at, 4, "PK\1\2") == 0) {
        // 46 fixed bytes plus the lengths of name, extra field and comment. An entry for "a.gba"
        // with neither of the other two takes 51.
        const size_t length = 46 + numberAt(zip, at + 28, 2) + numberAt(zip, at + 30, 2) + numberAt(zip, at + 32, 2);
        entries.push_back({at, length});
        at += length;
    }
    return entries;
}

// Where the end records or the entries are damaged: the directory is not
// read at all (the walk then goes by the local headers), or reads up to the
// damage.
TEST_F(ZipDirectoryTest, EachFaultOfTheEndRecordsAndEntries)
{
    writeArchive(dir / "three.zip", "zip-stored", {{"a.gba", kImage}, {"b.gba", kImage}, {"c.txt", kText}});
    const std::string zip = readFile(dir / "three.zip");
    const size_t end = endRecordOf(zip);
    const std::vector<EntryAt> entries = entriesOf(zip);
    ASSERT_EQ(entries.size(), 3u);
    const std::vector<Entry> all = {file("a.gba", kImage), file("b.gba", kImage), file("c.txt", kText)};
    const std::vector<Entry> first = {all[0]};
    const std::string commented = "a comment that holds PK\5\6 and more";
    // Faults in the end record that prevent opening expect no entries and no damage; faults in the
    // second entry still give the first. With a count of 1 all three entries are read, since the
    // directory's size ends the walk, while a count of 0 refuses the directory. In the last case
    // the size leaves 10 bytes of the third entry, fewer than its 46 fixed ones, so two entries
    // come before the damage.
    const struct {
        const char* what;
        std::string bytes;
        bool opened;
        std::vector<Entry> entries;
        bool damaged;
    } cases[] = {
        {"whole", zip, true, all, false},
        {"a comment holding the signature",
         patched(zip, end + 20, le16(static_cast<unsigned>(commented.size()))) + commented, true, all, false},
        {"bytes after the end record", zip + std::string(100, 'x'), true, all, false},
        {"the directory cut short, no end record", zip.substr(0, entries[1].offset + 10), false, {}, false},
        {"an end record cut short", zip.substr(0, zip.size() - 1), false, {}, false},
        {"the directory past the end record", patched(zip, end + 12, le32(static_cast<uint32_t>(end))), false, {},
         false},
        {"the directory's offset past the file", patched(zip, end + 16, le32(0x7FFFFFFF)), false, {}, false},
        {"the offset at no entry", patched(zip, end + 16, le32(static_cast<uint32_t>(entries[0].offset + 1))),
         false, {}, false},
        {"on a second disk", patched(zip, end + 4, le16(1)), false, {}, false},
        {"no entry counted", patched(zip, end + 8, le16(0) + le16(0)), false, {}, false},
        {"fewer entries counted than there are", patched(zip, end + 8, le16(1) + le16(1)), true, all, false},
        {"the second entry's signature broken", patched(zip, entries[1].offset, "PK\1\1"), true, first, true},
        {"the second entry's name running past the directory",
         patched(zip, entries[1].offset + 28, le16(0xFFFF)), true, first, true},
        {"a size in zip64 form without its zip64 field",
         patched(zip, entries[1].offset + 24, le32(0xFFFFFFFF)), true, first, true},
        {"the directory's size cutting the last entry",
         patched(zip, end + 12, le32(static_cast<uint32_t>(entries[0].length + entries[1].length + 10))), true,
         {all[0], all[1]}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir / "case.zip", c.bytes);
        Directory directory = readDirectory(dir / "case.zip");
        EXPECT_EQ(directory.opened, c.opened);
        EXPECT_EQ(directory.entries, c.entries);
        EXPECT_EQ(directory.damaged, c.damaged);
    }
}

// A local header whose signature is broken is none: the walk does not let
// the library look for the next one from there.
TEST_F(ZipDirectoryTest, ALocalHeaderIsCheckedWhereTheEntrySaysItIs)
{
    writeArchive(dir / "two.zip", "zip-deflated", {{"a.gba", kImage}, {"b.gba", kImage}});
    std::string zip = readFile(dir / "two.zip");
    // The first match is in the local header, since local headers come before the central
    // directory. The name follows 30 fixed bytes, so the header starts 30 before it.
    const size_t second = zip.find("b.gba") - 30;
    // Changes the third byte of the signature in the local header only; the central directory is
    // intact and still gives both entries.
    zip[second + 2] = 'x';
    writeFile(dir / "broken.zip", zip);
    const Directory directory = readDirectory(dir / "broken.zip");
    ASSERT_EQ(directory.entries.size(), 2u);
    EXPECT_TRUE(directory.entries[0].localHeader);
    EXPECT_FALSE(directory.entries[1].localHeader);
    const int fd = open((dir / "two.zip").c_str(), O_RDONLY);
    // A header needs its 30 fixed bytes within the given file size: ending exactly there is
    // enough, one byte less is not.
    EXPECT_TRUE(zipLocalHeaderAt(fd, second, second + 30));
    EXPECT_FALSE(zipLocalHeaderAt(fd, second, second + 29));
    // The size passed here is 100 more than the file has, so the range fits on paper. The read
    // then gets 10 bytes, or none in the next check, and must count as no header.
    EXPECT_FALSE(zipLocalHeaderAt(fd, zip.size() - 10, zip.size() + 100));
    EXPECT_FALSE(zipLocalHeaderAt(fd, zip.size() + 10, zip.size() + 100));
    close(fd);
}

// A directory many times the window's size is read in pieces, and so is
// the largest entry there can be (a name and an extra field of 65,535 bytes
// each), wherever it stands.
TEST_F(ZipDirectoryTest, DirectoriesLargerThanTheWindow)
{
    ArchiveMember many;
    many.emptyMembers = 6000;
    writeArchive(dir / "many.zip", "zip-stored", {many});
    const Directory manyRead = readDirectory(dir / "many.zip");
    const std::string manyZip = readFile(dir / "many.zip");
    ASSERT_EQ(entriesOf(manyZip).size(), 6000u);
    // Proves that the archive is big enough to force refills of the window. If kZipWindowSize
    // grows, the number of members has to grow with it.
    EXPECT_GT(manyZip.size() - entriesOf(manyZip)[0].offset, 2 * static_cast<size_t>(kZipWindowSize));
    ASSERT_EQ(manyRead.entries.size(), 6000u);
    // A sample of five entries, 0 to 4948, spread over the directory.
    for (size_t i = 0; i < manyRead.entries.size(); i += 1237)
        EXPECT_EQ(manyRead.entries[i], file("m" + std::to_string(i) + ".txt", "")) << i;
    EXPECT_FALSE(manyRead.damaged);

    ArchiveMember longest{std::string(65535 - 4, 'n') + ".gba", kImage};
    // The 4 bytes of id and size plus 65,531 of data make 65,535, the most a 16-bit length can
    // state. With its name this entry takes at least 46 + 65,535 + 65,535 = 131,116 bytes. The id
    // is not that of a Unicode Path, so the shown name stays the stored one.
    longest.extra = le16(0xCAFE) + le16(65531) + std::string(65531, 'e');
    // A small entry before the longest puts it away from the directory's start, and one after it
    // shows that the walk goes on correctly.
    writeArchive(dir / "longest.zip", "zip-stored", {{"a.gba", kImage}, longest, {"b.gba", kImage}});
    const Directory longestRead = readDirectory(dir / "longest.zip");
    EXPECT_EQ(longestRead.entries,
              (std::vector<Entry>{file("a.gba", kImage), file(longest.name, kImage), file("b.gba", kImage)}));
    EXPECT_FALSE(longestRead.damaged);
}

}  // namespace
