// DAT files of both kinds read from bytes the tests write, what a DAT that
// cannot be read says, and every way an image matches an entry or misses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "dat/dat.h"
#include "image_writer.h"
#include "listing_rows.h"

namespace {

// The pointer borrows the string's own bytes, so it lasts only as long as the string stays alive
// and unchanged. The cast is needed because the readers and sums take unsigned bytes.
const uint8_t* bytesOf(const std::string& data)
{
    return reinterpret_cast<const uint8_t*>(data.data());
}

// The sums of an image, and the prefixes its pass keeps; the prefixes are
// released with the Image.
struct Image {
    ImageSums sums;
    SumsPrefixes prefixes;
    // The order of calls matters: the pass is started, then told where to keep prefixes, and only
    // then given the data, here as one block. The checks are EXPECT because a constructor cannot
    // contain the returning ASSERT macros.
    explicit Image(const std::string& data)
    {
        SumsPass pass;
        EXPECT_TRUE(startSums(&pass));
        keepPrefixes(&pass, &prefixes);
        addToSums(&pass, bytesOf(data), data.size());
        EXPECT_TRUE(finishSums(&pass, &sums));
    }
    ~Image() { releasePrefixes(&prefixes); }
    // Each Image releases its prefixes in its destructor, so a copy would lead to a second release
    // of the same ones.
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
};

std::string crcHex(const ImageSums& sums)
{
    // Eight digits and the closing NUL. Leading zeros are kept, since a DAT's crc must have
    // exactly 8 digits: a CRC32 of 1 becomes "00000001".
    char text[9];
    snprintf(text, sizeof text, "%08x", static_cast<unsigned>(sums.crc32));
    return text;
}

// One rom of a DAT, its game's name the rom's without ".gba".
struct Entry {
    std::string name;
    std::string size;
    std::string crc;
    std::string sha1;
    std::string status;
    std::string serial;
};

// An entry for the data, by SHA-1 and by size and CRC32, or by size and
// CRC32 alone.
Entry entryFor(const std::string& name, const std::string& data, bool withSha1 = true)
{
    // The sums come from the same pass that lookupOf uses on the image, so a match shows that the
    // DAT and the lookup agree, not that the sums themselves are right.
    Image image(data);
    return Entry{name, std::to_string(data.size()), crcHex(image.sums),
                 withSha1 ? hexOf(image.sums.sha1, kSha1Size) : "", "", ""};
}

// Each entry becomes a game holding a single rom. Values go in without escaping, so a name with an
// ampersand, a quote or a less-than sign would break the XML or change its meaning.
std::string xmlDat(const std::vector<Entry>& entries)
{
    std::string dat = "<?xml version=\"1.0\"?>\n<datafile>\n<header><name>Test</name></header>\n";
    for (const Entry& entry : entries) {
        dat += "<game name=\"" + entry.name + "\">\n<rom name=\"" + entry.name + ".gba\" size=\"" + entry.size +
               "\" crc=\"" + entry.crc + "\"";
        // An empty sha1, status or serial leaves its attribute out altogether. This is how an
        // entry made with withSha1 false can be matched by size and CRC32 only.
        if (!entry.sha1.empty())
            dat += " sha1=\"" + entry.sha1 + "\"";
        if (!entry.status.empty())
            dat += " status=\"" + entry.status + "\"";
        if (!entry.serial.empty())
            dat += " serial=\"" + entry.serial + "\"";
        dat += "/>\n</game>\n";
    }
    return dat + "</datafile>\n";
}

// A Dat read from one DAT that must read.
struct ReadDat {
    Dat dat;
    // The tests often pass a temporary string and use dat afterwards, so what is read must not
    // depend on the text still being there. A failure is reported with the reader's message, but
    // the test runs on with whatever dat holds.
    explicit ReadDat(const std::string& text)
    {
        DatMessage message = {};
        EXPECT_TRUE(readDat(&dat, bytesOf(text), text.size(), &message)) << message.text;
    }
};

// Each call reads into a new Dat, so no failure can affect the next. If the text reads after all,
// the expectation here fails in addition to the caller's comparison of messages.
std::string readFails(const std::string& text)
{
    Dat dat;
    DatMessage message = {};
    EXPECT_FALSE(readDat(&dat, bytesOf(text), text.size(), &message));
    return message.text;
}

// A missing text shows as "(none)" in the expected rows, which keeps it apart from a text that is
// present but empty.
std::string text(const Dat& dat, size_t offset)
{
    const char* found = datText(&dat, offset);
    return found == nullptr ? "(none)" : found;
}

std::string sha1Hex(const std::string& data)
{
    uint8_t digest[kSha1Size];
    EXPECT_TRUE(sha1Of(bytesOf(data), data.size(), digest));
    return hexOf(digest, sizeof digest);
}

// A rom as the tests compare it: every field as text.
std::string describe(const Dat& dat, const DatRom& rom)
{
    // The columns are game, rom name, size, CRC32, SHA-1, status, the rom's serial, the game's
    // serial and the game's id. rom.game is an index into dat.games of the same Dat, so a rom must
    // be described with the Dat it came from.
    std::string line = text(dat, dat.games[rom.game].name) + " | " + text(dat, rom.name) + " | ";
    // The has flags decide between a value and "-", so a size of 0 that was given would not look
    // like a size left out.
    line += rom.hasSize ? std::to_string(rom.size) : "-";
    // The text needs 15 bytes: three for each separator, eight digits and the NUL.
    char crc[16];
    snprintf(crc, sizeof crc, " | %08x | ", static_cast<unsigned>(rom.crc32));
    // Both choices carry the separators on either side, which is why the SHA-1 is appended next
    // without one. The formatted value is dropped when the rom has no CRC32.
    line += rom.hasCrc32 ? crc : " | - | ";
    line += rom.hasSha1 ? hexOf(rom.sha1, kSha1Size) : "-";
    line += std::string(" | ") + datStatusName(rom.status) + " | " + text(dat, rom.serial);
    line += " | " + text(dat, dat.games[rom.game].serial) + " | " + text(dat, dat.games[rom.game].gameId);
    return line;
}

// Rows follow the order of dat.roms, so comparing them also checks DAT order. A game without roms
// gives no row and has to be checked through dat.games.
std::vector<std::string> describeAll(const Dat& dat)
{
    std::vector<std::string> lines;
    for (const DatRom& rom : dat.roms)
        lines.push_back(describe(dat, rom));
    return lines;
}

// Exactly 40 digits, all lower case, so it reads back unchanged; one more digit makes the "sha1
// too long" case.
const char kSha1A[] = "0123456789abcdef0123456789abcdef01234567";

// Entities, CRLF line ends, attributes in any order, elements over several
// lines, a DOCTYPE naming an external DTD, <machine>, No-Intro's serial and
// <game_id>, and the statuses.
TEST(XmlDat, ReadsWhatTheFormatAllows)
{
    // The two character references, one hexadecimal and one decimal, must come out as the UTF-8
    // bytes E4 B8 AD and E6 96 87. Upper-case digits in sha1 and crc are expected back in lower
    // case, the unused md5 and sha256 are passed over even though they are too short, and the
    // empty crc of "Bare" counts as no crc. The external DTD is merely named, which must not make
    // the DAT fail as an external entity does.
    const std::string dat =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management Datafile//EN\" "
        "\"http://www.logiqx.com/Dats/datafile.dtd\">\r\n"
        "<datafile>\r\n<header>\r\n<name>Nintendo - Game Boy Advance</name>\r\n</header>\r\n"
        "<game name=\"Tom &amp; Jerry &lt;1&gt; &quot;Q&quot; &apos;s&apos; &#x4E2D;&#25991;\">\r\n"
        "  <description>x</description>\r\n  <game_id>0042</game_id>\r\n"
        "  <rom\r\n    sha1=\"0123456789ABCDEF0123456789abcdef01234567\"\r\n    crc=\"DEADBEEF\"\r\n"
        "    name=\"Tom &amp; Jerry.gba\" status=\"verified\"\r\n    size=\"4194304\" serial=\"AJTE\"/>\r\n"
        "</game>\r\n"
        "<machine name=\"Other\"><rom name=\"o.gba\" status=\"baddump\" size=\"1\" crc=\"00000001\"/>"
        "<rom name=\"p.gba\" size=\"2\" md5=\"00\" sha256=\"00\" status=\"nodump\"/></machine>\r\n"
        "<game name=\"Bare\"><rom name=\"b.gba\" sha1=\"" + std::string(kSha1A) + "\" crc=\"\"/></game>\r\n"
        "</datafile>\r\n";
    ReadDat read(dat);
    ASSERT_EQ(read.dat.games.size(), 3u);
    // Three games give four rows, because "Other" has two roms.
    EXPECT_EQ(describeAll(read.dat),
              (std::vector<std::string>{
                  "Tom & Jerry <1> \"Q\" 's' \xE4\xB8\xAD\xE6\x96\x87 | Tom & Jerry.gba | 4194304 | deadbeef | "
                  "0123456789abcdef0123456789abcdef01234567 | verified | AJTE | (none) | 0042",
                  "Other | o.gba | 1 | 00000001 | - | baddump | (none) | (none) | (none)",
                  "Other | p.gba | 2 | - | - | nodump | (none) | (none) | (none)",
                  "Bare | b.gba | - | - | " + std::string(kSha1A) + " | good | (none) | (none) | (none)",
              }));
}

// Internal entities declared in the DOCTYPE are expanded.
TEST(XmlDat, InternalEntitiesExpand)
{
    ReadDat read("<!DOCTYPE datafile [<!ENTITY region \"(USA)\">]>\n"
                 "<datafile><game name=\"Game &region;\"><rom name=\"g.gba\" size=\"3\" crc=\"00000003\"/>"
                 "</game></datafile>");
    // This is an ASSERT because the next line indexes games[0], which would be out of range if
    // nothing had been read.
    ASSERT_EQ(read.dat.games.size(), 1u);
    EXPECT_EQ(text(read.dat, read.dat.games[0].name), "Game (USA)");
}

// Unlike XML, this format takes the ampersand literally, and a quoted string may hold parentheses
// without opening or closing a block. The serial belongs to the game here, so it shows in the
// game's serial column and the rom's stays "(none)".
TEST(TextDat, ReadsWhatTheFormatAllows)
{
    // The resource block must add neither a game nor a rom, so no row mentions bios. In the
    // machine block the name follows the rom, so a game's name cannot be required before its roms
    // are read. The nested sample block is skipped, and the last game ends the text without a line
    // break.
    const std::string dat =
        "clrmamepro (\r\n\tname \"Nintendo - Game Boy Advance\"\r\n\tversion 20240101\r\n)\r\n\r\n"
        "game (\r\n\tname \"Tom & Jerry (USA)\"\r\n\tdescription \"x ( y )\"\r\n\tserial \"AJTE\"\r\n"
        "\trom ( name \"Tom & Jerry (USA).gba\" size 4194304 crc DEADBEEF md5 00 "
        "sha1 0123456789ABCDEF0123456789abcdef01234567 flags verified )\r\n)\r\n"
        "resource ( name bios rom ( name bios.bin size 16384 crc 81977335 ) )\n"
        "machine ( rom ( name o.gba size 1 crc 00000001 flags baddump ) name Other sample ( x ( y ) ) )\n"
        "game ( name Bare rom ( name b.gba sha1 " + std::string(kSha1A) + " ) )";
    ReadDat read(dat);
    EXPECT_EQ(describeAll(read.dat),
              (std::vector<std::string>{
                  "Tom & Jerry (USA) | Tom & Jerry (USA).gba | 4194304 | deadbeef | "
                  "0123456789abcdef0123456789abcdef01234567 | verified | (none) | AJTE | (none)",
                  "Other | o.gba | 1 | 00000001 | - | baddump | (none) | (none) | (none)",
                  "Bare | b.gba | - | - | " + std::string(kSha1A) + " | good | (none) | (none) | (none)",
              }));
}

TEST(TextDat, ByteOrderMarkAndNoHeader)
{
    // The last escape ends at the "g" because that is not a hexadecimal digit. A word starting
    // with a letter from a to f would be taken into the escape and would have to be a separate
    // literal.
    ReadDat read("\xEF\xBB\xBFgame ( name g rom ( name g.gba size 1 crc 00000001 ) )\n");
    EXPECT_EQ(read.dat.roms.size(), 1u);
}

// A billion laughs: ten entities of ten of the one before.
std::string entityBomb()
{
    std::string dat = "<?xml version=\"1.0\"?>\n<!DOCTYPE datafile [\n<!ENTITY e0 \"laughlaughlaugh\">\n";
    for (int i = 1; i <= 10; i++) {
        dat += "<!ENTITY e" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; j++)
            dat += "&e" + std::to_string(i - 1) + ";";
        dat += "\">\n";
    }
    return dat + "]>\n<datafile><game name=\"&e10;\"/></datafile>\n";
}

// A text that expands to a little over the always-allowed MiB, from a DAT
// of more than a tenth of that: within the bound.
std::string modestEntities()
{
    // The entity text is 1100 times 1024, or 1,126,400 bytes, against 1,048,576 in a MiB. The
    // hundred extra letters in each name bring the DAT itself to about 130,000 bytes; without them
    // it would fall below a tenth of the expanded text and be refused.
    std::string dat = "<!DOCTYPE datafile [<!ENTITY k \"" + std::string(1024, 'k') + "\">]>\n<datafile>";
    for (int i = 0; i < 1100; i++)
        dat += "<game name=\"&k;" + std::string(100, 'n') + "\"/>\n";
    return dat + "</datafile>";
}

// Two MiB of entity text from a DAT of 10 KiB: within expat's own default
// bound (8 MiB before it looks), past the one set here.
std::string amplifiedEntities()
{
    std::string dat = "<!DOCTYPE datafile [<!ENTITY k \"" + std::string(1024, 'k') + "\">]>\n<datafile>";
    for (int i = 0; i < 2100; i++)
        dat += "&k;";
    return dat + "</datafile>";
}

// Together with the two entity cases of WhatCannotBeReadSaysWhy, this holds the bound from both
// sides: a stricter one fails here, a looser one there.
TEST(XmlDat, EntitiesWithinTheBoundExpand)
{
    ReadDat read(modestEntities());
    EXPECT_EQ(read.dat.games.size(), 1100u);
}

// Messages are compared whole, line number included, so any change to the reader's wording or line
// counting must be made here too. The line breaks inside the inputs are there to put the fault on
// the line that is expected.
TEST(Dat, WhatCannotBeReadSaysWhy)
{
    // This rom is valid in itself, so the cases that use it fail because of where it stands or
    // because of the game around it.
    const std::string rom = "<rom name=\"r\" size=\"1\" crc=\"00000001\"/>";
    const struct {
        const char* label;
        std::string dat;
        std::string message;
    } cases[] = {
        {"empty", "", "not a DAT: neither XML nor clrmamepro text"},
        {"blank", " \r\n\t", "not a DAT: neither XML nor clrmamepro text"},
        {"binary", std::string("\x7F" "ELF\x01\x02", 6), "not a DAT: neither XML nor clrmamepro text"},
        {"a word alone", "clrmamepro", "not a DAT: neither XML nor clrmamepro text"},
        {"entity bomb", entityBomb(), "line 15: entities expand to too much text"},
        {"entities amplified past 1 MiB", amplifiedEntities(), "line 2: entities expand to too much text"},
        {"external entity",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE datafile [\n<!ENTITY secret SYSTEM \"file:///etc/passwd\">\n]>\n"
         "<datafile><game name=\"g\"><game_id>&secret;</game_id></game></datafile>\n",
         "line 3: external entity \"secret\" refused"},
        {"external entity by public id",
         "<!DOCTYPE d [<!ENTITY x PUBLIC \"-//X//Y\" \"http://example.com/x\">]><d/>",
         "line 1: external entity \"x\" refused"},
        {"unparsed entity", "<!DOCTYPE d [<!NOTATION n SYSTEM \"n\"><!ENTITY x SYSTEM \"a.gif\" NDATA n>]><d/>",
         "line 1: external entity \"x\" refused"},
        {"not well formed", "<datafile>\n<game name=\"g\">\n</datafile>", "line 3: mismatched tag"},
        {"undefined entity", "<datafile>&nope;</datafile>", "line 1: undefined entity"},
        {"game without a name", "<datafile>\n<game>" + rom + "</game></datafile>", "line 2: a game without a name"},
        {"game in a game", "<d><game name=\"a\">\n<game name=\"b\"/></game></d>", "line 2: a game inside a game"},
        {"rom outside a game", "<d>\n\n" + rom + "</d>", "line 3: a rom outside a game"},
        {"rom without a name", "<d><game name=\"g\"><rom size=\"1\"/></game></d>", "line 1: a rom without a name"},
        {"size not a number", "<d><game name=\"g\"><rom name=\"r\" size=\"1k\"/></game></d>",
         "line 1: rom size \"1k\" is not a number"},
        {"size too large", "<d><game name=\"g\"><rom name=\"r\" size=\"18446744073709551616\"/></game></d>",
         "line 1: rom size \"18446744073709551616\" is not a number"},
        {"short crc", "<d><game name=\"g\"><rom name=\"r\" crc=\"1234567\"/></game></d>",
         "line 1: rom crc \"1234567\" is not 8 hexadecimal digits"},
        {"crc not hex", "<d><game name=\"g\"><rom name=\"r\" crc=\"1234567g\"/></game></d>",
         "line 1: rom crc \"1234567g\" is not 8 hexadecimal digits"},
        {"sha1 too long", "<d><game name=\"g\"><rom name=\"r\" sha1=\"" + std::string(kSha1A) + "8\"/></game></d>",
         "line 1: rom sha1 \"" + std::string(kSha1A) + "8\" is not 40 hexadecimal digits"},
        {"text: string left open", "game ( name \"g\nrom ( ) )", "line 1: a string without its closing quote"},
        {"text: block left open", "game ( name g\n rom ( name r size 1 crc 00000001 )\n",
         "line 3: a block without its closing \")\""},
        {"text: key without a value", "game ( name g rom ( name r size ) )", "line 1: size without a value"},
        {"text: key not a word", "game ( name g \"x\" y )", "line 1: a key expected, not \"x\""},
        {"text: stray word", "game ( name g )\nname", "line 2: a block such as game ( ... ) expected"},
        {"text: game without a name", "game ( rom ( name r ) )", "line 1: a game without a name"},
        {"text: bad crc", "game ( name g rom ( name r crc 12 ) )", "line 1: rom crc \"12\" is not 8 hexadecimal digits"},
        {"text: nested too deep", "x" + std::string(17, '(') + std::string(17, ')'),
         "line 1: blocks nested more than 16 deep"},
        {"too large", std::string(kMostDatBytes + 1, ' '), "larger than 64 MiB"},
    };
    // The label is added to any failure inside the loop, and EXPECT lets the remaining cases run
    // after one fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(readFails(c.dat), c.message);
    }
}

// Nesting as deep as allowed is passed over.
TEST(TextDat, NestingUpToTheBound)
{
    // Sixteen levels are accepted where the failing case has seventeen. The game that follows is
    // found only if every closing parenthesis of the skipped block was counted.
    ReadDat read("x" + std::string(16, '(') + std::string(16, ')') + " game ( name g )");
    EXPECT_EQ(read.dat.games.size(), 1u);
}

std::string manyGames(size_t games, size_t romsEach)
{
    std::string dat;
    for (size_t i = 0; i < games; i++) {
        dat += "game(name g";
        for (size_t j = 0; j < romsEach; j++)
            dat += " rom(name r)";
        dat += ")";
    }
    return dat;
}

// The bounds hold for all the DATs of a run together.
TEST(Dat, GamesAndRomsAreBounded)
{
    // One rom too many within a single DAT, all in one game.
    EXPECT_EQ(readFails(manyGames(1, kMostDatRoms + 1)), "line 1: more than 1000000 roms");
    Dat dat;
    DatMessage message;
    const std::string most = manyGames(kMostDatGames, 0);
    // Exactly the greatest number of games must still be read. The rest of the test means nothing
    // unless dat is full, hence the ASSERT.
    ASSERT_TRUE(readDat(&dat, bytesOf(most), most.size(), &message)) << message.text;
    const std::string more = manyGames(1, 0);
    // This DAT has just one game and would be read by itself; it fails because the games already
    // in dat count towards the bound.
    EXPECT_FALSE(readDat(&dat, bytesOf(more), more.size(), &message));
    EXPECT_STREQ(message.text, "line 1: more than 1000000 games");
}

// A DAT that fails part of the way adds nothing; one read after it adds to
// the first, in order, and both are indexed.
TEST(Dat, AFailedDatAddsNothing)
{
    const std::string a = randomBytes(300, 1);
    const std::string b = randomBytes(300, 2);
    ReadDat read(xmlDat({entryFor("A", a)}));
    // The first game and its rom are complete, and only then does a game without a name fail. The
    // reader has thus already met entries that must not remain in the Dat.
    const std::string broken = "<d><game name=\"X\"><rom name=\"x\" size=\"1\" crc=\"00000001\"/></game><game/></d>";
    DatMessage message;
    EXPECT_FALSE(readDat(&read.dat, bytesOf(broken), broken.size(), &message));
    // Both counts are still those of the first DAT, so neither the game "X" nor its rom was left
    // behind.
    EXPECT_EQ(read.dat.games.size(), 1u);
    EXPECT_EQ(read.dat.roms.size(), 1u);
    const std::string second = xmlDat({entryFor("B", b)});
    ASSERT_TRUE(readDat(&read.dat, bytesOf(second), second.size(), &message));
    EXPECT_EQ(text(read.dat, read.dat.games[1].name), "B");
    // Finding a shows that the index entry from before the failure still works, and finding b
    // shows that the later DAT was indexed as well.
    for (const std::string* data : {&a, &b}) {
        Image image(*data);
        EXPECT_EQ(lookUpImage(&read.dat, &image.sums, &image.prefixes).match, DatMatch::sha1);
    }
    // There is one element for each game kept, which means the failed DAT left none here either.
    EXPECT_EQ(read.dat.gameMatches.size(), 2u);
}

// Digests that differ only in their last bytes, as a DAT's author could
// choose them to fall into one bucket of a hash known beforehand, spread
// over the buckets all the same.
TEST(Dat, TenThousandEntriesLoadAndSpread)
{
    std::vector<Entry> entries;
    for (int i = 0; i < 10000; i++) {
        char crc[9];
        snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(i));
        // 32 letters and the 8 digits of the CRC32 make up the 40 digits of a SHA-1. Entry 255,
        // for example, ends in "000000ff". The size is the same throughout, so the keys of size
        // and CRC32 differ in the CRC32 alone.
        entries.push_back(Entry{"Game " + std::to_string(i), "4194304", crc, std::string(32, 'a') + crc, "", ""});
    }
    ReadDat read(xmlDat(entries));
    EXPECT_EQ(read.dat.roms.size(), 10000u);
    const auto& bySha1 = read.dat.index.bySha1;
    const auto& bySizeCrc32 = read.dat.index.bySizeCrc32;
    // Every entry has to be in both indexes; if some were missing, the bucket sizes measured below
    // would look better than they are.
    ASSERT_EQ(bySha1.size(), 10000u);
    ASSERT_EQ(bySizeCrc32.size(), 10000u);
    // The largest bucket of the two indexes together. If all the keys of one fell into the same
    // bucket, this would be 10000.
    size_t fullest = 0;
    for (size_t bucket = 0; bucket < bySha1.bucket_count(); bucket++)
        fullest = std::max(fullest, bySha1.bucket_size(bucket));
    for (size_t bucket = 0; bucket < bySizeCrc32.bucket_count(); bucket++)
        fullest = std::max(fullest, bySizeCrc32.bucket_size(bucket));
    // The bound is well above 1 because even a good hash puts several keys into some buckets.
    EXPECT_LE(fullest, 16u);
}

// What an image's lookup gives, as text: the match, the game, the conflict.
std::string lookupOf(const Dat& dat, const std::string& data)
{
    // The row reads match, game, conflicting game and, only when a rom was found, its status:
    // "sha1 Exact - good" for a hit, "none - Conflict" for a conflict, "none - -" for a plain
    // miss. The Image is a local so that its prefixes last through the lookup.
    Image image(data);
    DatLookup lookup = lookUpImage(&dat, &image.sums, &image.prefixes);
    std::string line = datMatchName(lookup.match) != nullptr ? datMatchName(lookup.match) : "none";
    line += " " + (lookup.rom != nullptr ? std::string(datGameName(&dat, lookup.rom)) : "-");
    line += " " + (lookup.conflict != nullptr ? std::string(datGameName(&dat, lookup.conflict)) : "-");
    if (lookup.rom != nullptr)
        line += std::string(" ") + datStatusName(lookup.rom->status);
    return line;
}

// The entry is taken by value, so the one passed in keeps its own status.
Entry withStatus(Entry entry, const char* status)
{
    entry.status = status;
    return entry;
}

// An entry with the data's size and CRC32 and another SHA-1.
Entry otherSha1(const std::string& name, const std::string& data)
{
    Entry entry = entryFor(name, data);
    // A well-formed digest, but of data one byte longer, while size and crc still describe the
    // data itself. An image of the data therefore agrees on everything except the SHA-1.
    entry.sha1 = sha1Hex(data + "x");
    return entry;
}

TEST(DatMatching, EveryKindOfMatchAndMiss)
{
    // The padded images are all 4096 bytes: 3000 and 1096, 2500 and 1596, 2049 and 2047, 2048 and
    // 2048. A trimmed image is matched as if filled up to the next power of two, so 2049 bytes are
    // extended to 4096, but 2048 bytes are already a power of two and are left as they are.
    const std::string exact = randomBytes(1000, 10);
    const std::string crcOnly = randomBytes(1000, 11);
    const std::string conflicting = randomBytes(1000, 12);
    const std::string bad = randomBytes(1000, 13);
    const std::string part = randomBytes(1024, 14);
    const std::string part4 = randomBytes(512, 15);
    const std::string fullZero = randomBytes(3000, 16) + std::string(1096, '\0');
    const std::string fullFf = randomBytes(3000, 17) + std::string(1096, '\xFF');
    const std::string crcOnlyFull = randomBytes(2500, 18) + std::string(1596, '\xFF');
    const std::string notInDat = randomBytes(1000, 19);
    const std::string overHalf = randomBytes(2049, 22) + std::string(2047, '\0');
    const std::string half = randomBytes(2048, 23) + std::string(2048, '\0');
    // "Part" and "Part4" are looked up only through repeats of them, and notInDat is left out on
    // purpose. The various statuses show that a match reports the status of the entry it found.
    const ReadDat read(xmlDat({
        entryFor("Exact", exact),
        entryFor("Crc Only", crcOnly, false),
        otherSha1("Conflict", conflicting),
        withStatus(entryFor("Bad", bad), "baddump"),
        withStatus(entryFor("Part", part), "verified"),
        entryFor("Part4", part4),
        entryFor("Zero Padded", fullZero),
        entryFor("FF Padded", fullFf),
        entryFor("Crc Only Padded", crcOnlyFull, false),
        entryFor("Over Half", overHalf),
        entryFor("Half", half),
    }));
    // Two misses, "padded with the other byte" and "trimmed into its data", need the last random
    // byte of their image to be something other than 0xFF; otherwise the altered image would
    // equal, or be filled up to, a good one. Keep this in mind when changing the arguments of
    // randomBytes. In "three quarters repeat" the first half does repeat, so checking only the
    // first copies would wrongly give an overdump.
    const struct {
        const char* label;
        std::string image;
        std::string lookup;
    } cases[] = {
        {"by SHA-1", exact, "sha1 Exact - good"},
        {"by size and CRC32", crcOnly, "crc32+size Crc Only - good"},
        {"size and CRC32 agree, SHA-1 differs", conflicting, "none - Conflict"},
        {"a bad dump", bad, "sha1 Bad - baddump"},
        {"trimmed of 0x00", fullZero.substr(0, 3000), "trimmed Zero Padded - good"},
        {"trimmed of 0xFF", fullFf.substr(0, 3000), "trimmed FF Padded - good"},
        {"trimmed of 0xFF, entry by CRC32", crcOnlyFull.substr(0, 2500), "trimmed Crc Only Padded - good"},
        {"trimmed to one byte over half", overHalf.substr(0, 2049), "trimmed Over Half - good"},
        {"a power of two is not padded", half.substr(0, 2048), "none - -"},
        {"trimmed, padded with the other byte", fullZero.substr(0, 3000 - 1) + "\xFF", "none - -"},
        {"trimmed into its data", fullFf.substr(0, 2999), "none - -"},
        {"overdump x2", part + part, "overdump Part - verified"},
        {"overdump x4", part + part + part + part, "overdump Part - verified"},
        {"overdump x8 of a smaller part", std::string() + part4 + part4 + part4 + part4 + part4 + part4 + part4 + part4,
         "overdump Part4 - good"},
        {"upper half not a repeat", part + randomBytes(1024, 20), "none - -"},
        {"three quarters repeat", part + part + part + randomBytes(1024, 21), "none - -"},
        {"the part padded, not repeated", part + std::string(1024, '\xFF'), "none - -"},
        {"not in the DAT", notInDat, "none - -"},
        {"a full padded image as it is", fullFf, "sha1 FF Padded - good"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(lookupOf(read.dat, c.image), c.lookup);
    }
}

// The part a repeated image is made of when it is itself in the DAT as a
// repeat: the smallest part that matches.
TEST(DatMatching, OverdumpTakesTheSmallestPartThatMatches)
{
    // The image of 1024 bytes is two copies of "Twice" at 512 bytes and also four of "Once" at
    // 256. "Once" wins although "Twice" comes first in the DAT, so size goes before DAT order.
    const std::string part = randomBytes(256, 30);
    const std::string twice = part + part;
    const ReadDat both(xmlDat({entryFor("Twice", twice), entryFor("Once", part)}));
    EXPECT_EQ(lookupOf(both.dat, twice + twice), "overdump Once - good");
    // With "Once" gone, the 2048 bytes still repeat every 256, but no entry has that part. The
    // search has to go on to 512 bytes instead of stopping at the smallest repeat.
    const ReadDat onlyTwice(xmlDat({entryFor("Twice", twice)}));
    EXPECT_EQ(lookupOf(onlyTwice.dat, twice + twice + twice + twice), "overdump Twice - good");
}

// Entries that share a SHA-1, or a size and CRC32: the first in DAT order.
TEST(DatMatching, TheFirstEntryInDatOrder)
{
    const std::string data = randomBytes(700, 40);
    const ReadDat bySha1(xmlDat({entryFor("First", data), entryFor("Second", data)}));
    EXPECT_EQ(lookupOf(bySha1.dat, data), "sha1 First - good");
    // The entry without a SHA-1 matches although one whose SHA-1 differs comes before it, and no
    // conflict is reported then. DAT order decides only among entries that can match.
    const ReadDat byCrc(xmlDat({otherSha1("Other", data), entryFor("Crc", data, false), otherSha1("Third", data)}));
    EXPECT_EQ(lookupOf(byCrc.dat, data), "crc32+size Crc - good");
    // Neither entry can match, so the first of them is named as the conflict.
    const ReadDat conflicts(xmlDat({otherSha1("One", data), otherSha1("Two", data)}));
    EXPECT_EQ(lookupOf(conflicts.dat, data), "none - One");
}

// A nodump entry is never matched, and without prefixes a miss stays one.
TEST(DatMatching, NodumpAndNoPrefixes)
{
    const std::string data = randomBytes(700, 41);
    // The entry's size, CRC32 and SHA-1 are all those of the image, so its status alone prevents
    // the match. It is not reported as a conflict either.
    const ReadDat nodump(xmlDat({withStatus(entryFor("Nodump", data), "nodump")}));
    EXPECT_EQ(lookupOf(nodump.dat, data), "none - -");
    // 700 and 324 bytes make 1024, the next power of two, so the image is a trimmed form of this
    // entry.
    const std::string full = data + std::string(324, '\0');
    const ReadDat padded(xmlDat({entryFor("Padded", full)}));
    Image image(data);
    // The same sums are looked up twice and only the prefixes differ, which shows that a trimmed
    // match depends on them and that passing null is allowed.
    EXPECT_EQ(lookUpImage(&padded.dat, &image.sums, nullptr).match, DatMatch::none);
    EXPECT_EQ(lookUpImage(&padded.dat, &image.sums, &image.prefixes).match, DatMatch::trimmed);
}

TEST(DatMatching, TallyOfGames)
{
    const std::string a = randomBytes(100, 50);
    const std::string b = randomBytes(100, 51);
    ReadDat read(xmlDat({entryFor("A", a), entryFor("B", b), entryFor("C", randomBytes(100, 52))}));
    // A is noted once, B twice and C not at all. That makes two games matched, one missing and one
    // duplicated: the tally counts games, so the second image of B does not raise matched.
    for (const std::string* data : {&a, &b, &b}) {
        Image image(*data);
        noteDatMatch(&read.dat, lookUpImage(&read.dat, &image.sums, &image.prefixes).rom);
    }
    DatTally tally = tallyDat(&read.dat);
    EXPECT_EQ(tally.matched, 2u);
    EXPECT_EQ(tally.missing, 1u);
    EXPECT_EQ(tally.duplicated, 1u);
}

TEST(DatSerial, TheRomsOrElseTheGames)
{
    // The first rom has its own serial. The second has none and neither does its game, so the
    // result is null, not the serial of the rom beside it.
    const ReadDat xml("<d><game name=\"g\"><rom name=\"r\" serial=\"AXVE\"/><rom name=\"s\"/></game></d>");
    EXPECT_STREQ(datSerial(&xml.dat, &xml.dat.roms[0]), "AXVE");
    EXPECT_EQ(datSerial(&xml.dat, &xml.dat.roms[1]), nullptr);
    // Here only the game has a serial, and its rom gets that one, unchanged.
    const ReadDat cmpro("game ( serial \"AGB-AXVE-USA\" name g rom ( name r ) )");
    EXPECT_STREQ(datSerial(&cmpro.dat, &cmpro.dat.roms[0]), "AGB-AXVE-USA");
}

TEST(DatSerial, AgreesWithTheGameCode)
{
    // Four bare bytes with no closing NUL, so the code must be compared by length and not as a C
    // string.
    const uint8_t code[4] = {'A', 'X', 'V', 'E'};
    const uint8_t zeros[4] = {0, 0, 0, 0};
    // The serial is taken apart at hyphens, commas and spaces, and one part must equal the whole
    // code, upper case included. "AGB-AXVP-EUR, AGB-AXVE-USA" agrees through its second serial,
    // while "XAXVE" and "AXVEE" merely contain the code and differ. A null serial gives none, but
    // an empty one gives differs.
    const struct {
        const char* serial;
        const uint8_t* code;
        SerialCheck check;
    } cases[] = {
        {nullptr, code, SerialCheck::none},
        {"AXVE", code, SerialCheck::agrees},
        {"AGB-AXVE", code, SerialCheck::agrees},
        {"AGB-AXVE-USA", code, SerialCheck::agrees},
        {"AGB-AXVP-EUR, AGB-AXVE-USA", code, SerialCheck::agrees},
        {"AXVP AXVE", code, SerialCheck::agrees},
        {"AXVP", code, SerialCheck::differs},
        {"axve", code, SerialCheck::differs},
        {"AXVEE", code, SerialCheck::differs},
        {"XAXVE", code, SerialCheck::differs},
        {"AGB-AXV", code, SerialCheck::differs},
        {"", code, SerialCheck::differs},
        {"AXVE", zeros, SerialCheck::differs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial != nullptr ? c.serial : "null");
        EXPECT_EQ(checkSerial(c.serial, c.code), c.check);
    }
}

TEST(DatNames, StatusAndMatch)
{
    EXPECT_STREQ(datStatusName(DatStatus::good), "good");
    EXPECT_STREQ(datStatusName(DatStatus::baddump), "baddump");
    EXPECT_STREQ(datStatusName(DatStatus::verified), "verified");
    // DatMatch::none has no name, so a caller must test for null before using the result as text,
    // as lookupOf does.
    EXPECT_EQ(datMatchName(DatMatch::none), nullptr);
    EXPECT_STREQ(datMatchName(DatMatch::sha1), "sha1");
    EXPECT_STREQ(datMatchName(DatMatch::crc32Size), "crc32+size");
    EXPECT_STREQ(datMatchName(DatMatch::trimmed), "trimmed");
    EXPECT_STREQ(datMatchName(DatMatch::overdump), "overdump");
}

}  // namespace
