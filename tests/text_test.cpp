/*
 * Table-driven checks of the functions that measure, check, encode and decode UTF-8 and UTF-16,
 * spot control characters, map code page 437 and give a character's width in columns. Nearly every
 * test lists inputs with their expected results and runs one loop over them, naming the input in
 * the failure message so that a bad row can be found. The rows sit on both sides of each boundary,
 * where a wrong comparison would show. The tests share no state and can run in any order; the
 * helpers only adapt arguments and print code points.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "text/text.h"

namespace {

// Borrows the string's storage, so the pointer holds only while the string lives unchanged.
// Callers pass size() beside it, because a zero byte is data here and cannot mark the end.
const unsigned char* bytesOf(const std::string& text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

// Pads to four digits and grows beyond that: 0x41 gives U+0041, 0x10FFFF gives U+10FFFF. The
// longest result, U+FFFFFFFF, is ten characters and its terminator, which fits the buffer.
std::string hex(char32_t codePoint)
{
    char out[16];
    snprintf(out, sizeof out, "U+%04X", static_cast<unsigned>(codePoint));
    return out;
}

struct LengthCase {
    std::string text;
    // Bytes taken by the sequence or control that text begins with, or 0 if it begins with none.
    // Whatever follows that first one is not counted.
    size_t length;
};

TEST(Utf8SequenceLength, WellFormedOverlongSurrogateTooHighAndTruncated)
{
    // A hex escape swallows every hex digit after it, so "\xC2\x80" "A" is split to keep the A a
    // separate character. The refused rows lie just past a limit: C0 80 would spell U+0000 in two
    // bytes, ED A0 80 would be U+D800, and F4 90 80 80 would be U+110000.
    const LengthCase cases[] = {
        {"", 0},
        {std::string(1, '\0'), 1},
        {"A", 1},
        {"\x7F", 1},
        {"\xC2\x80", 2},
        {"\xDF\xBF", 2},
        {"\xE0\xA0\x80", 3},
        {"\xED\x9F\xBF", 3},  // U+D7FF, just below the surrogates
        {"\xEE\x80\x80", 3},  // U+E000, just above them
        {"\xEF\xBF\xBF", 3},
        {"\xF0\x90\x80\x80", 4},
        {"\xF4\x8F\xBF\xBF", 4},
        {"\xC2\x80" "A", 2},
        // overlong forms
        {"\xC0\x80", 0},
        {"\xC1\xBF", 0},
        {"\xE0\x80\x80", 0},
        {"\xE0\x9F\xBF", 0},
        {"\xF0\x80\x80\x80", 0},
        {"\xF0\x8F\xBF\xBF", 0},
        // surrogates
        {"\xED\xA0\x80", 0},
        {"\xED\xBF\xBF", 0},
        // above U+10FFFF
        {"\xF4\x90\x80\x80", 0},
        {"\xF5\x80\x80\x80", 0},
        {"\xFF", 0},
        // a continuation byte without a lead
        {"\x80", 0},
        {"\xBF", 0},
        // truncated, or a continuation that is not one
        {"\xC2", 0},
        {"\xE0\xA0", 0},
        {"\xF0\x90\x80", 0},
        {"\xC2" "A", 0},
        {"\xE0\xA0" "A", 0},
        {"\xF0\x90\x80\xC0", 0},
    };
    for (const LengthCase& c : cases)
        EXPECT_EQ(utf8SequenceLength(bytesOf(c.text), c.text.size()), c.length) << testing::PrintToString(c.text);
}

// A whole text: every sequence well formed, to its last byte; a zero byte
// is a character like any other.
TEST(IsUtf8, EverySequenceToTheEnd)
{
    // The bad rows "ok\xC3" and "a\xED\xA0\x80" start with whole characters, so looking at the
    // first sequence alone would pass them. Empty text counts as UTF-8, although
    // utf8SequenceLength gives 0 for it. The row with a zero inside needs its length spelled out,
    // or the string would end at "a".
    const struct {
        std::string text;
        bool utf8;
    } cases[] = {
        {"", true},
        {"plain", true},
        {std::string("a\0b", 3), true},
        {"Démos ポケモン 🎮", true},
        {"ok\xC3", false},        // cut at the end
        {"\xC3ok", false},        // cut before the next character
        {"a\xED\xA0\x80", false},  // a surrogate
        {"\x82t\x82", false},     // code page 437
    };
    for (const auto& c : cases)
        EXPECT_EQ(isUtf8(bytesOf(c.text), c.text.size()), c.utf8) << testing::PrintToString(c.text);
}

struct EncodingCase {
    char32_t codePoint;
    std::string utf8;
};

TEST(Utf8Codec, RoundTripAtEveryLengthBoundary)
{
    // The first and last code point of each encoded length. U+07FF has eleven one bits, the most
    // two bytes can carry, giving DF BF; U+0800 is the first to need three.
    const EncodingCase cases[] = {
        {0x00, std::string(1, '\0')},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(hex(c.codePoint));
        char out[kMaxUtf8Length];
        const size_t length = encodeUtf8(c.codePoint, out);
        // Built from the returned count, not from a terminator: the U+0000 row is itself one zero
        // byte.
        EXPECT_EQ(std::string(out, length), c.utf8);
        EXPECT_EQ(utf8EncodedLength(c.codePoint), c.utf8.size());
        // Stops the test here on a mismatch, so decodeUtf8 is only given a sequence already found
        // well formed and whole.
        ASSERT_EQ(utf8SequenceLength(bytesOf(c.utf8), c.utf8.size()), c.utf8.size());
        EXPECT_EQ(decodeUtf8(bytesOf(c.utf8), c.utf8.size()), c.codePoint);
    }
}

TEST(Utf8Codec, WhatIsNoCharacterIsEncodedAsTheReplacementCharacter)
{
    EXPECT_EQ(kReplacementCharacter, U'\uFFFD');
    // Both ends of the surrogates, the first value past U+10FFFF, and the largest that 32 bits
    // hold.
    for (char32_t codePoint : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
        SCOPED_TRACE(hex(codePoint));
        char out[kMaxUtf8Length];
        EXPECT_EQ(std::string(out, encodeUtf8(codePoint, out)), "\xEF\xBF\xBD");
        // The predicted length must agree with the three bytes really written, even for a value
        // that gets replaced.
        EXPECT_EQ(utf8EncodedLength(codePoint), 3u);
    }
}

std::vector<char32_t> decodeAll(const std::u16string& text)
{
    std::vector<char32_t> characters;
    size_t taken = 0;
    // Moves on by the units each call reports, so the loop ends only if decodeUtf16 takes at least
    // one unit every time. D83D DE00 'x' takes two units, then one.
    for (size_t at = 0; at < text.size(); at += taken)
        characters.push_back(decodeUtf16(text.data() + at, text.size() - at, &taken));
    return characters;
}

TEST(Utf16Decoder, PairsAndLoneSurrogates)
{
    const char32_t r = 0xFFFD;
    const struct {
        std::u16string text;
        std::vector<char32_t> characters;
    } cases[] = {
        {u"", {}},
        {u"A\u00E9\u30DD", {0x41, 0xE9, 0x30DD}},
        {u"\uD7FF\uE000\uFFFF", {0xD7FF, 0xE000, 0xFFFF}},
        {{0xD800, 0xDC00}, {0x10000}},
        {{0xDBFF, 0xDFFF}, {0x10FFFF}},
        {{0xD83D, 0xDE00, u'x'}, {0x1F600, u'x'}},
        {{0xD800}, {r}},
        {{0xD800, u'A'}, {r, u'A'}},
        {{0xDC00}, {r}},
        {{0xDFFF, u'A'}, {r, u'A'}},
        {{0xDC00, 0xD800}, {r, r}},
        {{0xD800, 0xD800, 0xDC00}, {r, 0x10000}},
        {{0xDBFF, 0xE000}, {r, 0xE000}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeAll(c.text), c.characters) << testing::PrintToString(c.text);
}

TEST(Utf16Decoder, APairCutByTheCountIsALoneSurrogate)
{
    // The low half is there in memory but outside the count of 1; reading it anyway would give
    // U+1F600 and take two units.
    const char16_t pair[] = {0xD83D, 0xDE00};
    size_t taken = 0;
    EXPECT_EQ(decodeUtf16(pair, 1, &taken), U'\uFFFD');
    EXPECT_EQ(taken, 1u);
}

TEST(ControlLength, C0DeleteC1AndBidiControlsAndTheirNeighbours)
{
    // Only the control itself is measured: "\x1B[31m" gives 1, for the escape byte. C2 7F gives 0
    // although 7F alone is a control, since the text begins with a broken sequence. Some
    // neighbours differ from a control in one byte, as E3 80 8E does from E2 80 8E, so that every
    // byte has to be compared.
    const LengthCase cases[] = {
        {"", 0},
        {std::string(1, '\0'), 1},
        {"\x01", 1},
        {"\x1B[31m", 1},
        {"\x1F", 1},
        {" ", 0},
        {"~", 0},
        {"\x7F", 1},
        // C1 as UTF-8; the bytes alone are no UTF-8 control
        {"\xC2\x80", 2},
        {"\xC2\x9B", 2},
        {"\xC2\x9F", 2},
        {"\xC2\xA0", 0},
        {"\xC2\x7F", 0},
        {"\xC3\x80", 0},
        {"\xC2", 0},
        {"\x85", 0},
        {"\x9B", 0},
        // bidi controls
        {"\xE2\x80\x8E", 3},  // U+200E
        {"\xE2\x80\x8F", 3},  // U+200F
        {"\xE2\x80\xAA", 3},  // U+202A
        {"\xE2\x80\xAB", 3},
        {"\xE2\x80\xAC", 3},
        {"\xE2\x80\xAD", 3},
        {"\xE2\x80\xAE", 3},  // U+202E
        {"\xE2\x81\xA6", 3},  // U+2066
        {"\xE2\x81\xA7", 3},
        {"\xE2\x81\xA8", 3},
        {"\xE2\x81\xA9", 3},  // U+2069
        {"\xD8\x9C", 2},      // U+061C
        // the line and paragraph separators
        {"\xE2\x80\xA8", 3},  // U+2028
        {"\xE2\x80\xA9", 3},  // U+2029
        {"\xE2\x80\xA7", 0},  // U+2027
        {"\xE2\x80\xAE" "abc", 3},
        // their neighbours
        {"\xE2\x80\x8D", 0},  // U+200D
        {"\xE2\x80\x90", 0},  // U+2010
        {"\xE2\x80\xAF", 0},  // U+202F
        {"\xE2\x81\xA5", 0},  // U+2065
        {"\xE2\x81\xAA", 0},  // U+206A
        {"\xE2\x82\xA6", 0},  // U+20A6
        {"\xE3\x80\x8E", 0},  // U+300E
        {"\xD8\x9B", 0},      // U+061B
        {"\xD8\x9D", 0},      // U+061D
        {"\xD9\x9C", 0},      // U+065C
        {"\xE2\x80", 0},
        {"\xD8", 0},
    };
    for (const LengthCase& c : cases)
        EXPECT_EQ(controlLength(bytesOf(c.text), c.text.size()), c.length) << testing::PrintToString(c.text);
}

TEST(Cp437CodePoint, LowBytesAreThemselvesHighBytesTheTable)
{
    const struct {
        // Unsigned, so that bytes from 0x80 up stay positive where plain char is signed.
        unsigned char byte;
        char32_t codePoint;
    } cases[] = {
        {0x00, 0x00}, {0x1F, 0x1F}, {0x41, 0x41},   {0x7F, 0x7F},   {0x80, 0xC7},   {0x9B, 0xA2},
        {0xB3, 0x2502}, {0xC4, 0x2500}, {0xCD, 0x2550}, {0xE1, 0xDF}, {0xFE, 0x25A0}, {0xFF, 0xA0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cp437CodePoint(c.byte), c.codePoint) << "byte " << static_cast<int>(c.byte);
}

// Each range's first and last code point and the one on either side.
TEST(TableWidth, EdgesOfEveryWideAndZeroWidthRange)
{
    // Where ranges touch, the outer neighbour is not 1: 0x33FF and 0x3400 are both wide, and
    // 0xFE0F, of width 0, comes right before the wide 0xFE10. Such neighbours may stand in the
    // other list.
    const struct {
        char32_t codePoint;
        size_t width;
    } cases[] = {
        // wide
        {0x10FF, 1}, {0x1100, 2}, {0x115F, 2}, {0x1160, 1},
        {0x2328, 1}, {0x2329, 2}, {0x232A, 2}, {0x232B, 1},
        {0x2E7F, 1}, {0x2E80, 2}, {0x303E, 2}, {0x303F, 1},
        {0x3040, 1}, {0x3041, 2}, {0x33FF, 2}, {0x3400, 2},
        {0x4DBF, 2}, {0x4DC0, 1},
        {0x4DFF, 1}, {0x4E00, 2}, {0x9FFF, 2}, {0xA000, 2},
        {0xA4CF, 2}, {0xA4D0, 1},
        {0xABFF, 1}, {0xAC00, 2}, {0xD7A3, 2}, {0xD7A4, 1},
        {0xF8FF, 1}, {0xF900, 2}, {0xFAFF, 2}, {0xFB00, 1},
        {0xFE10, 2}, {0xFE19, 2}, {0xFE1A, 1},
        {0xFE30, 2}, {0xFE6F, 2}, {0xFE70, 1},
        {0xFEFF, 1}, {0xFF00, 2}, {0xFF60, 2}, {0xFF61, 1},
        {0xFFDF, 1}, {0xFFE0, 2}, {0xFFE6, 2}, {0xFFE7, 1},
        {0x1F2FF, 1}, {0x1F300, 2}, {0x1F64F, 2}, {0x1F650, 1},
        {0x1F8FF, 1}, {0x1F900, 2}, {0x1F9FF, 2}, {0x1FA00, 1},
        {0x1FFFF, 1}, {0x20000, 2}, {0x2FFFD, 2}, {0x2FFFE, 1},
        {0x2FFFF, 1}, {0x30000, 2}, {0x3FFFD, 2}, {0x3FFFE, 1},
        // zero width
        {0x02FF, 1}, {0x0300, 0}, {0x036F, 0}, {0x0370, 1},
        {0x0482, 1}, {0x0483, 0}, {0x0489, 0}, {0x048A, 1},
        {0x0590, 1}, {0x0591, 0}, {0x05BD, 0}, {0x05BE, 1},
        {0x060F, 1}, {0x0610, 0}, {0x061A, 0}, {0x061B, 1},
        {0x064A, 1}, {0x064B, 0}, {0x065F, 0}, {0x0660, 1},
        {0x1AAF, 1}, {0x1AB0, 0}, {0x1AFF, 0}, {0x1B00, 1},
        {0x1DBF, 1}, {0x1DC0, 0}, {0x1DFF, 0}, {0x1E00, 1},
        {0x200A, 1}, {0x200B, 0}, {0x200F, 0}, {0x2010, 1},
        {0x20CF, 1}, {0x20D0, 0}, {0x20FF, 0}, {0x2100, 1},
        {0xFDFF, 1}, {0xFE00, 0}, {0xFE0F, 0},
        {0xFE1F, 1}, {0xFE20, 0}, {0xFE2F, 0},
        {0xE00FF, 1}, {0xE0100, 0}, {0xE01EF, 0}, {0xE01F0, 1},
        // ordinary
        {0x00, 1}, {0x41, 1}, {0xE9, 1}, {0x0416, 1}, {0x2500, 1}, {0xFFFD, 1}, {0x10FFFF, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tableWidth(c.codePoint), c.width) << hex(c.codePoint);
}

}  // namespace
