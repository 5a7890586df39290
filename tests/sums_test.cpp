// The sums of one pass, however the data is cut into pieces, and the save
// type and logo checks.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image_writer.h"
#include "listing_rows.h"
#include "sums/sums.h"

namespace {

// The pointer is borrowed from data, so it holds only while that string lives unchanged.
const uint8_t* bytesOf(const std::string& data)
{
    return reinterpret_cast<const uint8_t*>(data.data());
}

// The sums of data fed in pieces of the given sizes, the last piece taking
// the rest; the pass keeps its prefixes in prefixes when it is given.
ImageSums sumsInPieces(const std::string& data, const std::vector<size_t>& pieces,
                       SumsPrefixes* prefixes = nullptr)
{
    SumsPass pass;
    EXPECT_TRUE(startSums(&pass));
    // Prefixes are asked for before the first byte is fed, since the smallest one ends after a
    // single byte.
    if (prefixes != nullptr)
        keepPrefixes(&pass, prefixes);
    size_t at = 0;
    for (size_t piece : pieces) {
        // A piece that reaches past the end is cut to what is left, and later pieces become empty,
        // so callers may list more pieces than the data needs.
        size_t size = std::min(piece, data.size() - at);
        addToSums(&pass, bytesOf(data) + at, size);
        at += size;
    }
    // With no pieces this one call feeds everything; when the pieces already covered the data it
    // adds zero bytes, which must change nothing.
    addToSums(&pass, bytesOf(data) + at, data.size() - at);
    ImageSums sums;
    EXPECT_TRUE(finishSums(&pass, &sums));
    return sums;
}

// An empty list of pieces means one single call with all the data: the reference that the cut-up
// passes are compared with.
ImageSums sumsOf(const std::string& data)
{
    return sumsInPieces(data, {});
}

bool sameSums(const ImageSums& a, const ImageSums& b)
{
    return a.size == b.size && a.crc32 == b.crc32 && memcmp(a.sha1, b.sha1, sizeof a.sha1) == 0 && a.save == b.save;
}

// Expected values are written out here, not computed, so an error shared by all the ways of
// feeding data still shows. The million bytes are exactly 15625 SHA-1 blocks of 64, which puts the
// closing padding in a block of its own.
TEST(Sums, KnownAnswers)
{
    const struct {
        std::string data;
        uint32_t crc32;
        const char* sha1;
    } cases[] = {
        {"", 0x00000000, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", 0x352441C2, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"123456789", 0xCBF43926, "f7c3bc1d808e04732adf679965ccc34ca7ae3441"},
        {std::string(1000000, 'a'), 0xDC25BFBC, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data.size());
        ImageSums sums = sumsOf(c.data);
        EXPECT_EQ(sums.size, c.data.size());
        EXPECT_EQ(sums.crc32, c.crc32);
        EXPECT_EQ(hexOf(sums.sha1, sizeof sums.sha1), c.sha1);
    }
}

std::string withMarkers(size_t size, const std::vector<std::pair<size_t, std::string>>& markers)
{
    // 0xFF occurs in no marker, so the filler can neither form one nor complete one that is cut
    // short.
    std::string data(size, '\xFF');
    // Replacing past the end makes the string longer: EEPROM_V at 592 in 598 bytes gives 600, and
    // the resize below brings it back to 598, leaving only EEPROM.
    for (const auto& marker : markers)
        data.replace(marker.first, marker.second.size(), marker.second);
    // A marker placed near the end is cut there.
    data.resize(size);
    return data;
}

// Every piece size from 1 to 40 bytes, a few large ones, and two pieces cut
// at every offset: a marker is found wherever the cuts fall.
TEST(Sums, PiecesGiveTheSumsOfTheWhole)
{
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string data(3000, '\0');
    for (char& byte : data)
        byte = static_cast<char>(random());
    // 1500 is a multiple of 4, as a marker's offset must be to count; the marker takes bytes 1500
    // to 1508.
    data.replace(1500, 9, "FLASH1M_V");
    const ImageSums whole = sumsOf(data);
    // Without this the comparisons below could all pass with the marker found nowhere.
    ASSERT_EQ(whole.save, SaveType::flash1m);
    for (size_t piece = 1; piece <= 40; piece++) {
        SCOPED_TRACE(piece);
        // Dividing and adding one gives enough pieces for all the data: for pieces of 7, 3000 / 7
        // + 1 = 429, of which 428 are full and the last is cut to 4 bytes.
        EXPECT_TRUE(sameSums(sumsInPieces(data, std::vector<size_t>(data.size() / piece + 1, piece)), whole));
    }
    // One below, at and above 256, then larger sizes; 4096 exceeds the 3000 bytes, so there the
    // first piece is everything.
    for (size_t piece : {255, 256, 257, 1024, 4096}) {
        SCOPED_TRACE(piece);
        EXPECT_TRUE(sameSums(sumsInPieces(data, std::vector<size_t>(data.size() / piece + 1, piece)), whole));
    }
    // These cuts run from 20 bytes before the marker to well past its last byte, so each place
    // inside it is cut once.
    for (size_t cut = 1480; cut <= 1520; cut++) {
        SCOPED_TRACE(cut);
        EXPECT_TRUE(sameSums(sumsInPieces(data, {cut}), whole));
        // The cuts fall at cut - 20, cut - 17, cut - 16 and cut + 1. For cut 1520 that is 1500,
        // 1503, 1504 and 1521, which spreads the marker over three pieces, one of them a single
        // byte.
        EXPECT_TRUE(sameSums(sumsInPieces(data, {cut - 20, 3, 1, 17}), whole));
    }
}

// Takes the digest through sha1Of instead of a pass, so the expected value does not come from the
// prefix code under test.
std::string sha1Hex(const std::string& data)
{
    uint8_t digest[kSha1Size];
    EXPECT_TRUE(sha1Of(bytesOf(data), data.size(), digest));
    return hexOf(digest, sizeof digest);
}

// Each prefix whose size is a power of two has the sums of those bytes
// alone, wherever the pieces are cut, and keeping them changes no sum.
TEST(SumsPrefixes, EachPowerOfTwoPrefixHasItsOwnSums)
{
    const std::string data = randomBytes(5000, 3);
    const ImageSums whole = sumsOf(data);
    // The cuts fall just before, on and just after a prefix's end at 512. In the sixth, 192 + 64
    // ends exactly at 256 and the piece of 4000 then runs over the ends at 512, 1024, 2048 and
    // 4096 in one call. In the last, 3 bytes pass the ends at 1 and 2, and the next byte reaches
    // 4.
    const std::vector<std::vector<size_t>> cuttings = {{}, {1}, {511}, {512}, {513}, {192, 64, 4000}, {3, 1, 1, 1}};
    for (const auto& pieces : cuttings) {
        SCOPED_TRACE(pieces.size() > 0 ? pieces[0] : 0);
        SumsPrefixes prefixes;
        EXPECT_TRUE(sameSums(sumsInPieces(data, pieces, &prefixes), whole));
        ASSERT_EQ(prefixes.count, 13u);  // 1 to 4096 bytes
        EXPECT_FALSE(prefixes.failed);
        for (size_t i = 0; i < prefixes.count; i++) {
            // Entry i belongs to the first 2^i bytes: entry 9 covers 512.
            const std::string prefix = data.substr(0, size_t{1} << i);
            EXPECT_EQ(prefixes.crc32[i], sumsOf(prefix).crc32) << i;
            EXPECT_EQ(hexOf(prefixes.sha1[i], kSha1Size), sha1Hex(prefix)) << i;
        }
        releasePrefixes(&prefixes);
        EXPECT_EQ(prefixes.endSha1, nullptr);
    }
}

TEST(SumsPrefixes, AnImageOfAPowerOfTwoIsItsOwnLastPrefix)
{
    // 4096 is 2^12, so the prefix at index 12 ends on the very last byte and must be recorded
    // although no byte follows it.
    const std::string data = randomBytes(4096, 5);
    SumsPrefixes prefixes;
    const ImageSums sums = sumsInPieces(data, {256}, &prefixes);
    ASSERT_EQ(prefixes.count, 13u);
    EXPECT_EQ(prefixes.crc32[12], sums.crc32);
    EXPECT_EQ(memcmp(prefixes.sha1[12], sums.sha1, kSha1Size), 0);
    releasePrefixes(&prefixes);
}

// What an image would sum to with fill after its end, worked out from its
// own sums and end state, is what the padded bytes sum to.
TEST(SumsPrefixes, PaddingIsWorkedOutWithoutTheBytes)
{
    const std::string data = randomBytes(3000, 11);
    for (uint8_t fill : {0x00, 0xFF}) {
        // 3000 bytes leave 56 in the last SHA-1 block, so the counts try no fill, fill that stays
        // within that block, and fill that runs into the next ones. 1096 brings the total to 4096,
        // and 70000 adds over a thousand blocks.
        for (uint64_t count : {0, 1, 63, 64, 1096, 70000}) {
            SCOPED_TRACE(std::to_string(fill) + " " + std::to_string(count));
            const std::string padded = data + std::string(count, static_cast<char>(fill));
            SumsPrefixes prefixes;
            const ImageSums sums = sumsInPieces(data, {700}, &prefixes);
            // The CRC32 is carried on from its value alone, while the SHA-1 below needs the end
            // state that the pass left in prefixes.
            EXPECT_EQ(crc32Padded(sums.crc32, fill, count), sumsOf(padded).crc32);
            uint8_t digest[kSha1Size];
            ASSERT_TRUE(sha1Padded(&prefixes, fill, count, digest));
            EXPECT_EQ(hexOf(digest, sizeof digest), sha1Hex(padded));
            // The end state stays as it was for another padding.
            ASSERT_TRUE(sha1Padded(&prefixes, fill, 0, digest));
            EXPECT_EQ(hexOf(digest, sizeof digest), sha1Hex(data));
            releasePrefixes(&prefixes);
        }
    }
}

TEST(SumsPrefixes, NoEndStateWithoutPrefixes)
{
    // All zero, so endSha1 is null and there is no state to carry on from; the call has to report
    // that instead of giving a digest.
    SumsPrefixes none = {};
    uint8_t digest[kSha1Size];
    EXPECT_FALSE(sha1Padded(&none, 0, 10, digest));
}

TEST(SumsPrefixes, DoubledCrc32IsTheCrc32OfTheDataTwice)
{
    // The second half's length goes into the calculation along with the CRC32, so odd and even
    // sizes are tried, down to a single byte.
    for (size_t size : {1, 7, 256, 4099}) {
        const std::string data = randomBytes(size, static_cast<uint32_t>(size));
        EXPECT_EQ(crc32Doubled(sumsOf(data).crc32, size), sumsOf(data + data).crc32) << size;
    }
}

// A marker counts only at an offset divisible by 4. When several count, the order is EEPROM, SRAM,
// FLASH1M, FLASH512, FLASH, wherever each one stands in the data.
TEST(Sums, SaveTypeFromAlignedMarkersInOrderOfPreference)
{
    const struct {
        const char* label;
        std::string data;
        SaveType save;
    } cases[] = {
        {"none", withMarkers(600, {}), SaveType::none},
        {"EEPROM at 0", withMarkers(600, {{0, "EEPROM_V124"}}), SaveType::eeprom},
        {"SRAM at 4", withMarkers(600, {{4, "SRAM_V113"}}), SaveType::sram},
        {"FLASH1M at 252, across a scan block", withMarkers(600, {{252, "FLASH1M_V103"}}), SaveType::flash1m},
        {"FLASH512 at 256", withMarkers(600, {{256, "FLASH512_V131"}}), SaveType::flash512},
        {"FLASH at 508", withMarkers(600, {{508, "FLASH_V126"}}), SaveType::flash},
        {"EEPROM at 1", withMarkers(600, {{1, "EEPROM_V124"}}), SaveType::none},
        {"SRAM at 2", withMarkers(600, {{2, "SRAM_V113"}}), SaveType::none},
        {"FLASH at 3", withMarkers(600, {{3, "FLASH_V126"}}), SaveType::none},
        {"FLASH1M at 258", withMarkers(600, {{258, "FLASH1M_V103"}}), SaveType::none},
        {"unaligned EEPROM, aligned FLASH", withMarkers(600, {{5, "EEPROM_V"}, {100, "FLASH_V"}}), SaveType::flash},
        {"EEPROM after FLASH", withMarkers(600, {{8, "FLASH_V"}, {400, "EEPROM_V"}}), SaveType::eeprom},
        {"SRAM after FLASH1M", withMarkers(600, {{8, "FLASH1M_V"}, {400, "SRAM_V"}}), SaveType::sram},
        {"FLASH1M after FLASH512 and FLASH",
         withMarkers(600, {{8, "FLASH_V"}, {100, "FLASH512_V"}, {400, "FLASH1M_V"}}), SaveType::flash1m},
        {"FLASH512 after FLASH", withMarkers(600, {{8, "FLASH_V"}, {400, "FLASH512_V"}}), SaveType::flash512},
        {"all five", withMarkers(600, {{0, "FLASH_V"}, {100, "FLASH512_V"}, {200, "FLASH1M_V"}, {300, "SRAM_V"},
                                       {400, "EEPROM_V"}}), SaveType::eeprom},
        {"marker ends the data", withMarkers(600, {{590, "FLASH512_V"}}), SaveType::none},  // 590 is unaligned
        {"aligned marker ends the data", withMarkers(600, {{592, "EEPROM_V"}}), SaveType::eeprom},
        {"marker cut by the end", withMarkers(598, {{592, "EEPROM_V"}}), SaveType::none},
        {"prefixes alone", withMarkers(600, {{0, "EEPROM"}, {100, "SRAM_"}, {200, "FLASH1M"}, {300, "FLASH_"}}),
         SaveType::none},
        {"lower case", withMarkers(600, {{0, "eeprom_v"}}), SaveType::none},
        {"a whole image shorter than the longest marker", "SRAM_V", SaveType::sram},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(sumsOf(c.data).save, c.save);
        // Both ends are included: a cut at 0 makes the first piece empty, and a cut at the size
        // makes the last one empty.
        for (size_t cut = 0; cut <= c.data.size(); cut++)
            ASSERT_EQ(sumsInPieces(c.data, {cut}).save, c.save) << "cut at " << cut;
        // The longest marker, FLASH512_V, has 10 bytes, so these pieces are both shorter and
        // longer than any marker; in pieces of 1 it arrives over ten calls.
        for (size_t piece = 1; piece <= 12; piece++)
            ASSERT_EQ(sumsInPieces(c.data, std::vector<size_t>(c.data.size() / piece + 1, piece)).save, c.save)
                << "pieces of " << piece;
    }
}

TEST(Sums, SaveTypeNames)
{
    // No save type gives a null pointer, not an empty string, so a caller has to test for it
    // before using the name as text.
    EXPECT_EQ(saveTypeName(SaveType::none), nullptr);
    EXPECT_STREQ(saveTypeName(SaveType::eeprom), "EEPROM");
    EXPECT_STREQ(saveTypeName(SaveType::sram), "SRAM");
    EXPECT_STREQ(saveTypeName(SaveType::flash1m), "FLASH1M");
    EXPECT_STREQ(saveTypeName(SaveType::flash512), "FLASH512");
    EXPECT_STREQ(saveTypeName(SaveType::flash), "FLASH");
}

std::string digestOf(const CartridgeHeader& header)
{
    uint8_t digest[kSha1Size];
    EXPECT_TRUE(maskedLogoDigest(&header, digest));
    return hexOf(digest, sizeof digest);
}

CartridgeHeader randomHeader(uint32_t seed)
{
    std::mt19937 random(seed);
    CartridgeHeader header;
    // The header is viewed as an array of its own size, so the loop fills every byte, whatever
    // field it belongs to.
    for (uint8_t& byte : reinterpret_cast<uint8_t(&)[sizeof header]>(header))
        byte = static_cast<uint8_t>(random());
    return header;
}

// Only the free bits (2 and 7 of 0x9C, 0 and 1 of 0x9E) leave the digest as
// it is; every other bit of 0x04-0x9F changes it, and no byte outside does.
TEST(Logo, OnlyTheFreeBitsAreMasked)
{
    const CartridgeHeader header = randomHeader(19);
    const std::string digest = digestOf(header);
    for (size_t offset = 0; offset < sizeof header; offset++)
        for (int bit = 0; bit < 8; bit++) {
            // A fresh copy for each bit keeps the difference from header to exactly one bit.
            CartridgeHeader changed = header;
            reinterpret_cast<uint8_t*>(&changed)[offset] ^= static_cast<uint8_t>(1 << bit);
            const bool free = (offset == 0x9C && (bit == 2 || bit == 7)) || (offset == 0x9E && bit < 2);
            const bool inLogo = offset >= 0x04 && offset <= 0x9F;
            // The digest must stay the same exactly when the bit is free or lies outside the logo:
            // bit 2 of 0x9C leaves it, bit 3 of 0x9C changes it, and any bit of 0x03 or 0xA0
            // leaves it.
            EXPECT_EQ(digestOf(changed) == digest, free || !inLogo) << "offset " << offset << " bit " << bit;
        }
}

TEST(Logo, ZerosAndRandomBytesAreNotTheLogo)
{
    CartridgeHeader zeros;
    // The declaration alone leaves the bytes unset, so they are cleared here before the check
    // reads them.
    memset(&zeros, 0, sizeof zeros);
    EXPECT_EQ(checkLogo(&zeros), LogoCheck::other);
    for (uint32_t seed = 1; seed <= 20; seed++) {
        CartridgeHeader header = randomHeader(seed);
        EXPECT_EQ(checkLogo(&header), LogoCheck::other);
    }
}

}  // namespace
