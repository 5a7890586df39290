/*
 * Checks how a cartridge header is read: the complement byte over 0xA0 to 0xBC, the title text and
 * the maker name. Apart from one complement test that takes its headers from whole images built by
 * makeImage, the headers start zeroed and a test sets just the bytes it is about, so a stray byte
 * read by the function under test shows in the result. The maker tests approach MakerTable from
 * two sides, by lookup through findMakerName and by walking its rows, and compare both with the
 * copy in kMakerLines.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "header/cartridge_header.h"
#include "image_writer.h"

namespace {

// The image must hold at least sizeof(CartridgeHeader) bytes, since the copy does not check its
// length. The 512-byte images used here do.
CartridgeHeader headerOf(const std::string& image)
{
    CartridgeHeader header;
    memcpy(&header, image.data(), sizeof header);
    return header;
}

CartridgeHeader zeroHeader()
{
    CartridgeHeader header;
    memset(&header, 0, sizeof header);
    return header;
}

// With nothing to subtract, the result is the constant from which the range's bytes are taken
// away.
TEST(Complement, AllZeroRangeGivesE7)
{
    CartridgeHeader header = zeroHeader();
    EXPECT_EQ(computeComplement(&header), 0xE7);
}

TEST(Complement, CoversExactlyTitleThroughVersion)
{
    CartridgeHeader header = zeroHeader();
    // The four values inside the range are different powers of two, so a missed byte can be told
    // from the result. All four give 0xE7 - 15 = 0xD8, while missing the version would give 0xE7 -
    // 13 = 0xDA.
    header.title[0] = 1;    // 0xA0, first byte of the range
    header.version = 2;     // 0xBC, last byte of the range
    header.reserved1[0] = 4;
    header.fixedValue = 8;
    header.logo[155] = 0x55;  // 0x9F, just before the range
    header.complement = 0x77;  // 0xBD, the stored byte itself
    header.reserved2[0] = 0x66;  // 0xBE, just after
    EXPECT_EQ(computeComplement(&header), 0xE7 - 15);
}

TEST(Complement, WrapsModulo256)
{
    CartridgeHeader header = zeroHeader();
    // Taking away 0xFF is the same as adding 1 modulo 256, so each of the 12 title bytes raises
    // the result by one.
    memset(header.title, 0xFF, sizeof header.title);
    // 0xE7 - 12 * 0xFF = 0xE7 + 12 (mod 256)
    EXPECT_EQ(computeComplement(&header), 0xF3);
}

TEST(Complement, AgreesWithTheSumFormulaOnRealisticHeaders)
{
    // The strings with zero bytes need an explicit length, because a plain literal would end at
    // its first zero and leave a shorter game code.
    const ImageFields cases[] = {
        {"HELLO WORLD", "AHWE", "01", 0, 0, 1},
        {"\xFF\xFE\x80 ~", std::string("Z\0Z\n", 4), "8C", 0xFF, 0x80, 0xFF},
        {"", std::string(4, '\0'), "01", 0, 0, 0},
    };
    for (const ImageFields& fields : cases) {
        std::string image = makeImage(fields, 512);
        CartridgeHeader header = headerOf(image);
        // Two separate checks: against a second computation from the raw image, then against the
        // byte stored in the header.
        EXPECT_EQ(computeComplement(&header), headerComplement(image)) << fields.title;
        EXPECT_EQ(computeComplement(&header), header.complement) << fields.title;
    }
}

TEST(Title, StopsAtFirstZeroByteAndKeepsOtherBytes)
{
    struct Case {
        std::string stored;
        std::string shown;
    } cases[] = {
        {"TWELVECHARSX", "TWELVECHARSX"},
        {"", ""},
        {std::string("\0ABC", 4), ""},
        {std::string("AB\0CD", 5), "AB"},
        {"<a&\"\x01\x0A\xE9", "<a&\"\x01\x0A\xE9"},
    };
    for (const Case& c : cases) {
        CartridgeHeader header = zeroHeader();
        // A row's stored text must fit the 12 title bytes, as its own length drives the copy. The
        // first row fills them all and leaves no zero to stop at.
        memcpy(header.title, c.stored.data(), c.stored.size());
        memset(header.gameCode, 'G', sizeof header.gameCode);  // must not run into the title
        // Left uninitialised on purpose of the check: the end of the string has to come from
        // extractTitle.
        char title[kTitleBufferSize];
        EXPECT_EQ(std::string(extractTitle(&header, title)), c.shown);
    }
}

TEST(Title, ClearsWhatALongerTitleLeftInTheBuffer)
{
    char title[kTitleBufferSize];
    CartridgeHeader longer = zeroHeader();
    memcpy(longer.title, "ABCDEFGHIJKL", 12);
    // Fills the buffer that the second call reuses. If that call wrote just its two letters, the
    // string would read "XYCDEFGHIJKL".
    extractTitle(&longer, title);
    CartridgeHeader shorter = zeroHeader();
    memcpy(shorter.title, "XY", 2);
    EXPECT_STREQ(extractTitle(&shorter, title), "XY");
}

TEST(Maker, LooksUpExactCodeBytes)
{
    struct Case {
        // Two bytes with no terminator, so they are copied by count and printed one at a time. A
        // null name means that no maker may be found.
        const char code[2];
        const char* name;
    } cases[] = {
        {{'0', '1'}, "Nintendo (1)"},
        {{'5', '2'}, "Activision"},
        {{'8', 'C'}, "Bullet-Proof Software"},
        {{'0', 'A'}, "Jaleco"},
        {{'4', '6'}, "70"},
        {{'6', 'H'}, "BBC (?)"},
        {{'5', 'Z'}, "Conspiracy Entertainment"},
        {{'E', 'X'}, "Asmik (2)"},  // last row
        {{'0', 'a'}, nullptr},      // case matters
        {{'Z', 'Z'}, nullptr},
        {{'\0', '\0'}, nullptr},
        {{'1', '0'}, nullptr},      // 01 reversed
        {{'\0', '1'}, nullptr},
    };
    for (const Case& c : cases) {
        CartridgeHeader header = zeroHeader();
        memcpy(header.makerCode, c.code, 2);
        const char* name = findMakerName(&header);
        if (c.name == nullptr)
            EXPECT_EQ(name, nullptr) << c.code[0] << c.code[1];
        else
            EXPECT_STREQ(name, c.name) << c.code[0] << c.code[1];
    }
}

TEST(Maker, TableHasEveryCodeOnceAndEndsWithTheEndRow)
{
    size_t rows = 0;
    // The walk ends at the null name, not at a code, so the table must have that end row.
    // Comparing each row with the later ones covers every pair once.
    for (const MakerEntry* entry = MakerTable; entry->name != nullptr; entry++, rows++) {
        for (const MakerEntry* later = entry + 1; later->name != nullptr; later++)
            EXPECT_NE(entry->code, later->code) << entry->name << " / " << later->name;
        // A code is two header bytes with the first one high, so "01" is 0x3031 and no code needs
        // more than 16 bits.
        EXPECT_LE(entry->code, 0xFFFFu);
    }
    EXPECT_EQ(rows, 101u);
    // After the walk, rows is the index of the end row itself.
    EXPECT_EQ(MakerTable[rows].code, 0u);
}

// The whole maker table, four codes a line as the table it was taken from
// sets them out, so that a reader can check it line by line.
const struct {
    // Null in the unused places of the last, shorter line.
    const char* code;
    const char* name;
} kMakerLines[][4] = {
    {{"01", "Nintendo (1)"}, {"08", "Capcom"}, {"0A", "Jaleco"}, {"0H", "Star Fish"}},
    {{"18", "Hudson Soft"}, {"20", "Destination Software"}, {"28", "Kemco (Japan)"}, {"2L", "TAM"}},
    {{"2M", "Gu / Gajin"}, {"2Q", "MediaKite"}, {"33", "Nintendo (2)"}, {"41", "UBI Soft"}},
    {{"46", "70"}, {"47", "Spectrum Holobyte"}, {"4Z", "Crave Entertainment"}, {"50", "Absolute Entertainment"}},
    {{"51", "Acclaim"}, {"52", "Activision"}, {"54", "Take-Two Interactive"}, {"55", "Park Place"}},
    {{"56", "LJN"}, {"5A", "Bitmap Brothers / Mindscape"}, {"5D", "Midway"}, {"5G", "Majesco Sales"}},
    {{"5Z", "Conspiracy Entertainment"}, {"5H", "3DO"}, {"5L", "NewKid Co"}, {"5M", "Telegames"}},
    {{"5Q", "LEGO Software"}, {"60", "Titus"}, {"61", "Virgin"}, {"67", "Ocean"}},
    {{"69", "Electronic Arts"}, {"6F", "ElectroBrain"}, {"6H", "BBC (?)"}, {"6L", "BAM!"}},
    {{"6M", "Studio 3"}, {"6S", "TDK Mediactive"}, {"6U", "DreamCatcher"}, {"6W", "SEGA (US)"}},
    {{"6Y", "Light And Shadow"}, {"70", "Infogrames"}, {"72", "Broderbund (1)"}, {"75", "Carlton International Media (?)"}},
    {{"78", "THQ"}, {"79", "Accolade"}, {"7A", "Triffix Entertainment"}, {"7D", "Universal Interactive Studios"}},
    {{"7F", "Kemco (US)"}, {"7G", "Denki"}, {"7M", "Asmik (3)"}, {"83", "Lozc"}},
    {{"8C", "Bullet-Proof Software"}, {"8P", "SEGA (Japan)"}, {"93", "Tsuburava"}, {"99", "Victor Interactive Studios"}},
    {{"9B", "Tecmo"}, {"9C", "Imagineer"}, {"9N", "Marvelous Entertainment"}, {"9P", "KeyNet"}},
    {{"A4", "Konami (1)"}, {"A6", "Kawada"}, {"A7", "Takara"}, {"A9", "Technos Japan"}},
    {{"AA", "Broderbund (2)"}, {"AB", "Namco (1)"}, {"AF", "Namco (2)"}, {"AG", "Media Rings"}},
    {{"B1", "ASCII / Nexoft"}, {"B4", "Enix"}, {"B6", "HAL"}, {"BB", "Sunsoft"}},
    {{"BD", "Imagesoft"}, {"BF", "Sammy"}, {"BL", "MTO"}, {"BP", "Global A"}},
    {{"C0", "Taito"}, {"C2", "Kemco (?)"}, {"C3", "SquareSoft"}, {"C5", "Data East"}},
    {{"C6", "Tonkin House"}, {"C8", "KOEI"}, {"CA", "Palcom / Ultra"}, {"CB", "VAP"}},
    {{"CE", "FCI / Pony Canyon"}, {"D1", "Sofel"}, {"D2", "Quest"}, {"D9", "Banpresto"}},
    {{"DA", "Tomy"}, {"DD", "NCS"}, {"DF", "Altron"}, {"E1", "Towachiki"}},
    {{"E5", "Epoch"}, {"E7", "Athena"}, {"E8", "Asmik (1)"}, {"EA", "King Records"}},
    {{"EB", "Atlus"}, {"EE", "IGS"}, {"EL", "Spike"}, {"EM", "Konami (2)"}},
    {{"EX", "Asmik (2)"}},
};

TEST(Maker, EveryRowOfTheTableInItsOrder)
{
    const MakerEntry* entry = MakerTable;
    for (const auto& line : kMakerLines)
        for (const auto& row : line) {
            // The last line names one maker and its other three places are zero-initialised.
            // Skipping them without moving entry keeps both tables in step.
            if (row.code == nullptr)
                continue;
            SCOPED_TRACE(row.code);
            CartridgeHeader header = zeroHeader();
            memcpy(header.makerCode, row.code, 2);
            EXPECT_STREQ(findMakerName(&header), row.name);
            // Stops the test here, because going on would move entry past the end row.
            ASSERT_NE(entry->name, nullptr) << "the table ends early";
            // The casts to unsigned char come first so that a byte above 0x7F could not spread its
            // sign bits into the rest of the code.
            EXPECT_EQ(entry->code, static_cast<unsigned>(static_cast<unsigned char>(row.code[0])) << 8 |
                                       static_cast<unsigned char>(row.code[1]));
            EXPECT_STREQ(entry->name, row.name);
            entry++;
        }
    EXPECT_EQ(entry->name, nullptr) << "the table has rows past the last one here";
}

}  // namespace
