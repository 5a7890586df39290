// The 7z list of members, read before libarchive sees the archive: what it
// counts in good archives (bsdtar's, 7-Zip's, and those written byte by byte
// here), checked against libarchive's own listing of the same archive; each
// bound on both sides; encrypted, damaged and oversized lists.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/seven_zip_header.h"
#include "archive_writer.h"
#include "image_writer.h"
#include "run_tool.h"
#include "seven_zip_writer.h"

namespace {

const ImageFields kGood = {"HELLO WORLD", "AHWE", "01", 0x00, 0x00, 0x01};

struct Read {
    SevenZipVerdict verdict;
    unsigned long members = 0;
    unsigned long images = 0;
    std::vector<uint64_t> ownDecoded;  // per member
};

Read readHeaderOf(const std::string& path, unsigned long bound = 10000)
{
    Read result;
    SevenZipListing listing;
    const int fd = open(path.c_str(), O_RDONLY);
    result.verdict = readSevenZipHeader(fd, bound, isWalkedMemberName, &listing);
    close(fd);
    result.members = listing.members;
    result.images = listing.images;
    for (unsigned long i = 0; listing.ownDecoded != nullptr && i < listing.members; i++)
        result.ownDecoded.push_back(listing.ownDecoded[i]);
    releaseSevenZipListing(&listing);
    return result;
}

// What libarchive itself lists: its members, and the image members among
// them as the archive walk takes them (regular files by their names, read
// under a UTF-8 locale).
Read libarchiveListing(const std::string& path)
{
    Read result;
    const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    const locale_t previous = uselocale(utf8);
    struct archive* reader = archive_read_new();
    archive_read_support_format_7zip(reader);
    struct archive_entry* entry;
    int status = archive_read_open_filename(reader, path.c_str(), 16384);
    while (status == ARCHIVE_OK && ((status = archive_read_next_header(reader, &entry)) == ARCHIVE_OK ||
                                    status == ARCHIVE_WARN)) {
        status = ARCHIVE_OK;
        result.members++;
        const char* name = archive_entry_pathname(entry);
        if (archive_entry_filetype(entry) == AE_IFREG && name != nullptr &&
            isWalkedMemberName(name, strlen(name)))
            result.images++;
    }
    archive_read_free(reader);
    uselocale(previous);
    freelocale(utf8);
    return result;
}

// A member of a layout for writeSevenZip.
std::string member(const std::string& name, const std::string& more = "")
{
    return "{\"name\":\"" + name + "\"" + (more.empty() ? "" : "," + more) + "}";
}

std::string withData(size_t count, char byte = 'x')
{
    return "\"fill\":[" + std::to_string(static_cast<unsigned char>(byte)) + "," + std::to_string(count) + "]";
}

// Attributes holding a unix mode, as 7-Zip writes them; without the flag
// that says so, libarchive takes the mode all the same.
std::string unixMode(unsigned mode, bool flagged = true)
{
    return "\"attributes\":" + std::to_string((static_cast<unsigned long>(mode) << 16) | (flagged ? 0x8000u : 0));
}

std::string specOf(const std::vector<std::string>& members, const std::string& more = "")
{
    std::string list;
    for (const std::string& m : members)
        list += (list.empty() ? "" : ",") + m;
    return "{\"members\":[" + list + "]" + (more.empty() ? "" : "," + more) + "}";
}

class SevenZipHeaderTest : public ::testing::Test {
protected:
    TempDir dir;
};

// Every kind of member libarchive makes of a file's data stream, empty-file
// flag and mode: only regular files count as images, a symbolic link (one
// with a target) costs its target, and the counts are libarchive's own.
TEST_F(SevenZipHeaderTest, CountsWhatLibarchiveLists)
{
    const std::vector<std::string> kinds = {
        member("plain.gba", withData(1000)),                              // no attributes: a regular file
        member("unix.GBA", withData(100) + "," + unixMode(0100644)),      // a regular file
        member("link.gba", withData(5000) + "," + unixMode(0120777)),     // a link: decoded as its header is
        member("unflagged.bin", withData(7) + "," + unixMode(0120777, false)),  // a link all the same
        member("emptylink.gba", unixMode(0120777)),                       // a link without target: a file
        member("folder.gba", "\"folder\":true"),                          // a folder
        member("forced.gba", "\"folder\":true," + unixMode(0100644)),     // a folder whatever its mode
        member("dirmode.agb", unixMode(040755)),                          // an empty file of folder mode
        member("fifo.mb", withData(3) + "," + unixMode(010644)),          // a FIFO
        member("windows.gba", withData(50) + ",\"attributes\":16"),       // Windows' folder flag: a file
        member("empty.mb"),                                               // an empty file
        member("Ελληνικά.gba", withData(600)),                            // any script
        member(".bin", withData(1)),                                      // nothing but the ending
        member("notes.gba.txt", withData(9)),                             // no image ending
        member("packed.agb.GZ", withData(20)),                            // a gzip image
        member("notes.gz", withData(20)),                                 // gzip, no image
        member("inner.Zip", withData(30)),                                // archives, walked into
        member("inner.7z", withData(30)),
    };
    const std::vector<uint64_t> ownDecoded = {0, 0, 5000, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const struct {
        const char* label;
        std::string more;
    } forms[] = {
        {"a list packed with LZMA", ""},
        {"a list packed with LZMA2", "\"header\":\"lzma2\""},
        {"a list stored in a packed stream", "\"header\":\"copy\""},
        {"a list as it is", "\"header\":\"plain\""},
        {"data stored", "\"header\":\"plain\",\"data\":\"copy\""},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.label);
        writeSevenZip(dir / "kinds.7z", specOf(kinds, form.more));
        const Read read = readHeaderOf(dir / "kinds.7z");
        EXPECT_EQ(read.verdict, SevenZipVerdict::fits);
        EXPECT_EQ(read.members, kinds.size());
        EXPECT_EQ(read.images, 10u);
        EXPECT_EQ(read.ownDecoded, ownDecoded);
        const Read listed = libarchiveListing(dir / "kinds.7z");
        EXPECT_EQ(read.members, listed.members);
        EXPECT_EQ(read.images, listed.images);
    }
}

// Archives as bsdtar and 7-Zip write them.
TEST_F(SevenZipHeaderTest, ArchivesOfOtherWritersAreReadAsLibarchiveReadsThem)
{
    const std::string image = makeImage(kGood, 4096);
    const std::vector<ArchiveMember> members = {{"readme.txt", "text"}, {"a/Game.GBA", image}, {"b.agb", image},
                                                {"c.mb.txt", image},    {"d.bin", image},      {"e", ""}};
    for (const char* format : {"7z-lzma2", "7z-deflate"}) {
        SCOPED_TRACE(format);
        writeArchive(dir / "other.7z", format, members);
        const Read read = readHeaderOf(dir / "other.7z");
        EXPECT_EQ(read.verdict, SevenZipVerdict::fits);
        EXPECT_EQ(read.images, 3u);
        EXPECT_EQ(read.members, libarchiveListing(dir / "other.7z").members);
    }
    // 7-Zip's, with its switches for links, blocks, filters, methods and an
    // unpacked list.
    TempDir stage;
    writeFile(stage / "a.gba", image);
    writeFile(stage / "prog.exe", image + image);
    writeFile(stage / "empty.gba", "");
    ASSERT_EQ(symlink("a.gba", (stage / "link.gba").c_str()), 0);
    ASSERT_EQ(mkdir((stage / "folder.gba").c_str(), 0755), 0);
    const std::vector<std::vector<std::string>> switches = {
        {"-snl"}, {"-snl", "-ms=off"}, {"-mf=BCJ2"}, {"-snl", "-mhc=off"}, {"-m0=PPMd"}, {"-mx0"}};
    for (const std::vector<std::string>& chosen : switches) {
        SCOPED_TRACE(chosen.back());
        std::vector<std::string> args = {"a", "-bd", dir / "7zz.7z"};
        args.insert(args.end(), chosen.begin(), chosen.end());
        args.push_back(".");
        unlink((dir / "7zz.7z").c_str());
        ASSERT_EQ(runTool(VELDRAM_7ZZ, args, stage.path).status, 0);
        const Read read = readHeaderOf(dir / "7zz.7z");
        const Read listed = libarchiveListing(dir / "7zz.7z");
        EXPECT_EQ(read.verdict, SevenZipVerdict::fits);
        EXPECT_EQ(read.members, listed.members);
        EXPECT_EQ(read.images, listed.images);
        EXPECT_GE(read.images, 2u);
    }
    // No next header at all: an archive of no member.
    writeFile(dir / "empty.7z", std::string("7z\xBC\xAF\x27\x1C\0\x04", 8) + std::string(24, '\0'));
    const Read empty = readHeaderOf(dir / "empty.7z");
    EXPECT_EQ(empty.verdict, SevenZipVerdict::fits);
    EXPECT_EQ(empty.members, 0u);
}

// With a bound of 3: files, folders and unpack streams, each at the bound
// and one past it.
TEST_F(SevenZipHeaderTest, EachCountOnBothSidesOfTheBound)
{
    const std::string data = member("a.gba", withData(10));
    const struct {
        const char* label;
        std::string within;
        std::string past;
    } cases[] = {
        {"files", specOf({data}, "\"emptyMembers\":2"), specOf({data}, "\"emptyMembers\":3")},
        {"files, the list as it is", specOf({data}, "\"emptyMembers\":2,\"header\":\"plain\""),
         specOf({data}, "\"emptyMembers\":3,\"header\":\"plain\"")},
        {"folders", specOf({data}, "\"extraFolders\":2"), specOf({data}, "\"extraFolders\":3")},
        {"unpack streams", specOf({data}, "\"unpackStreams\":3"), specOf({data}, "\"unpackStreams\":4")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        writeSevenZip(dir / "within.7z", c.within);
        writeSevenZip(dir / "past.7z", c.past);
        EXPECT_EQ(readHeaderOf(dir / "within.7z", 3).verdict, SevenZipVerdict::fits);
        EXPECT_EQ(readHeaderOf(dir / "past.7z", 3).verdict, SevenZipVerdict::tooManyMembers);
    }
}

// The list itself, as stored and as it unpacks: 16 MiB and one byte more.
TEST_F(SevenZipHeaderTest, TheListsSizeOnBothSidesOfTheBound)
{
    const std::string data = member("a.gba", withData(10));
    for (const char* header : {"plain", "lzma", "lzma2"}) {
        SCOPED_TRACE(header);
        const std::string form = std::string("\"header\":\"") + header + "\",\"listSize\":";
        writeSevenZip(dir / "within.7z", specOf({data}, form + std::to_string(kSevenZipHeaderBound)));
        writeSevenZip(dir / "past.7z", specOf({data}, form + std::to_string(kSevenZipHeaderBound + 1)));
        const Read within = readHeaderOf(dir / "within.7z");
        EXPECT_EQ(within.verdict, SevenZipVerdict::fits);
        EXPECT_EQ(within.images, 1u);
        EXPECT_EQ(readHeaderOf(dir / "past.7z").verdict, SevenZipVerdict::tooLarge);
    }
}

// A cipher among the list's coders: encrypted, whatever else packs it.
// Encrypted data under a list that is not encrypted is libarchive's to tell.
TEST_F(SevenZipHeaderTest, AnEncryptedListIsSaidSo)
{
    const std::string image = makeImage(kGood, 1024);
    writeEncryptedSevenZip(dir / "7zz.7z", "game.gba", image);
    EXPECT_EQ(readHeaderOf(dir / "7zz.7z").verdict, SevenZipVerdict::encrypted);
    const std::string data = member("a.gba", withData(10));
    for (const char* coders : {"[\"06f10701\",\"030101\"]", "[\"06f10701\"]", "[\"06f10101\"]", "[\"21\",\"06f10303\"]"}) {
        SCOPED_TRACE(coders);
        writeSevenZip(dir / "hand.7z", specOf({data}, std::string("\"header\":") + coders));
        EXPECT_EQ(readHeaderOf(dir / "hand.7z").verdict, SevenZipVerdict::encrypted);
    }
    TempDir stage;
    writeFile(stage / "game.gba", image);
    ASSERT_EQ(runTool(VELDRAM_7ZZ, {"a", "-bd", "-pveldram", dir / "data.7z", "game.gba"}, stage.path).status, 0);
    const Read data7zz = readHeaderOf(dir / "data.7z");
    EXPECT_EQ(data7zz.verdict, SevenZipVerdict::fits);
    EXPECT_EQ(data7zz.images, 1u);
}

// A list packed by coders not decoded here, and damage anywhere in the way
// to the list: unreadable, as libarchive finds it.
TEST_F(SevenZipHeaderTest, DamagedListsAndOtherCodersAreUnreadable)
{
    const std::string data = member("a.gba", withData(10));
    const std::string cases[] = {
        specOf({data}, "\"header\":[\"03030103\",\"030101\"]"),  // BCJ after LZMA
        specOf({data}, "\"header\":[\"040108\"]"),               // Deflate
        specOf({data}, "\"damage\":\"nextHeaderCrc\""),
        specOf({data}, "\"damage\":\"nextHeaderCrc\",\"header\":\"plain\""),
        specOf({data}, "\"damage\":\"headerCrc\""),
        specOf({data}, "\"damage\":\"offsetPastEnd\""),
    };
    for (const std::string& layout : cases) {
        SCOPED_TRACE(layout);
        writeSevenZip(dir / "bad.7z", layout);
        EXPECT_EQ(readHeaderOf(dir / "bad.7z").verdict, SevenZipVerdict::unreadable);
    }
    writeSevenZip(dir / "whole.7z", specOf({data}));
    const std::string whole = readFile(dir / "whole.7z");
    for (size_t cut : {size_t{0}, size_t{31}, whole.size() - 1}) {
        SCOPED_TRACE(cut);
        writeFile(dir / "cut.7z", whole.substr(0, cut));
        EXPECT_EQ(readHeaderOf(dir / "cut.7z").verdict, SevenZipVerdict::unreadable);
    }
}

}  // namespace
