/*
 * Checks the functions that turn one UTF-16 command line into an argument vector, following the
 * order a program would use them. Text is split into words flagged as patterns or not, patterns
 * are replaced by directory entries, and each argument is kept twice, as UTF-8 for display and as
 * UTF-16 for opening files. The helpers at the top copy results into standard containers so that
 * whole tables of cases compare with a single EXPECT_EQ. Limits are tested at the last size that
 * fits and the first that does not.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/command_line.h"

namespace {

// Equality covers the flag as well as the text, so a word split correctly but wrongly marked as a
// pattern still fails.
struct Word {
    std::u16string text;
    bool isPattern;
    bool operator==(const Word& other) const { return text == other.text && isPattern == other.isPattern; }
};

// The string is sized without a terminator, yet writeUtf8 stores one: it lands on the string's own
// terminator, which for empty text is also what &out[0] refers to.
std::string utf8(const std::u16string& text)
{
    std::string out(utf8Length(text.c_str(), text.size()), '\0');
    writeUtf8(text.c_str(), text.size(), &out[0]);
    return out;
}

// Lets gtest print a readable mismatch: a pattern shows as [*.gba]* and a plain word as [*.gba].
std::ostream& operator<<(std::ostream& out, const Word& word)
{
    return out << '[' << utf8(word.text) << (word.isPattern ? "]*" : "]");
}

std::vector<Word> split(const std::u16string& text)
{
    // The same storage serves each call, so the words are copied into result before the next split
    // overwrites them. Only the first count entries belong to the current text.
    static CommandWords words;
    EXPECT_TRUE(splitCommandLine(text.c_str(), &words)) << utf8(text);
    std::vector<Word> result;
    for (size_t i = 0; i < words.count; i++)
        result.push_back({words.words[i], words.isPattern[i]});
    return result;
}

// The two halves of U+1F3AE: 0x1F3AE - 0x10000 is 0xF3AE, whose upper ten bits 0x3C give 0xD83C
// and lower ten 0x3AE give 0xDFAE. Side by side in that order they are a valid pair, so the cases
// separate or reverse them.
const char16_t kLoneHigh = 0xD83C;
const char16_t kLoneLow = 0xDFAE;

// A backslash is special only before a quote: one makes the quote literal (a\"b gives a"b), while
// two give one backslash and leave the quote to open or close (a\\"b c" gives a\b c). A wildcard
// makes a pattern only when it stands outside quotes, even if other parts of the word are quoted.
// An empty pair of quotes is a word; blanks alone are none.
TEST(SplitCommandLine, QuotingBackslashesAndPatterns)
{
    struct Case {
        std::u16string text;
        std::vector<Word> words;
    } cases[] = {
        {u"", {}},
        {u" \t ", {}},
        {u"veldram a b", {{u"veldram", false}, {u"a", false}, {u"b", false}}},
        {u"  a\t\tb  ", {{u"a", false}, {u"b", false}}},
        {u"\"a b\" c", {{u"a b", false}, {u"c", false}}},
        {u"a\"b c\"d", {{u"ab cd", false}}},
        {u"\"\"", {{u"", false}}},
        {u"a \"\" b", {{u"a", false}, {u"", false}, {u"b", false}}},
        {u"\"unclosed quote", {{u"unclosed quote", false}}},
        {u"a \"b c", {{u"a", false}, {u"b c", false}}},
        {u"a\\b\\c\\", {{u"a\\b\\c\\", false}}},
        {u"a\\\"b", {{u"a\"b", false}}},
        {u"\"a\\\"b\"", {{u"a\"b", false}}},
        {u"\"C:\\dir\\\\\" x", {{u"C:\\dir\\", false}, {u"x", false}}},
        {u"a\\\\\"b c\"", {{u"a\\b c", false}}},
        {u"a\\\\\\\"b c", {{u"a\\\\b c", false}}},
        {u"*.gba", {{u"*.gba", true}}},
        {u"rom?.gba", {{u"rom?.gba", true}}},
        {u"\"*.gba\" \"a?\"", {{u"*.gba", false}, {u"a?", false}}},
        {u"\"my roms\"\\*.gba", {{u"my roms\\*.gba", true}}},
        {u"-a* -p", {{u"-a*", true}, {u"-p", false}}},
        {u"\"a\\\" *\"", {{u"a\" *", false}}},
        // Names the ANSI code page cannot hold are names, not patterns.
        {u"ポケ.gba Ελληνικά.gba \U0001F3AE.gba", {{u"ポケ.gba", false}, {u"Ελληνικά.gba", false},
                                                   {u"\U0001F3AE.gba", false}}},
        {u"\"ポケ モン\"\\ポ*.gba ？.gba", {{u"ポケ モン\\ポ*.gba", true}, {u"？.gba", false}}},
        {u"\u3000a\u00A0b", {{u"\u3000a\u00A0b", false}}},  // only blanks and tabs separate
        {std::u16string{u'a', kLoneHigh, u' ', kLoneLow, u'*'},
         {{std::u16string{u'a', kLoneHigh}, false}, {std::u16string{kLoneLow, u'*'}, true}}},
    };
    // Cases share the splitter's storage, so its count has to restart: the third case leaves three
    // words and the fourth expects two.
    for (const Case& c : cases)
        EXPECT_EQ(split(c.text), c.words) << "text: " << utf8(c.text);
}

TEST(SplitCommandLine, RefusesTextLongerThanWindowsAllows)
{
    static CommandWords words;
    // The limit counts UTF-16 units without the terminator, not bytes: each of these units would
    // take three bytes in UTF-8.
    std::u16string longest(kMaxCommandLine, u'ポ');
    EXPECT_TRUE(splitCommandLine(longest.c_str(), &words));
    EXPECT_FALSE(splitCommandLine((longest + u"x").c_str(), &words));

    std::u16string mostWords;
    // After the opening empty word, each further word costs two units, a blank and an x, so the
    // loop builds 2 * kMaxWords units. The resize then cuts or NUL-pads this to the longest
    // accepted text.
    for (size_t i = 0; i < kMaxWords; i++)
        mostWords += i == 0 ? u"\"\"" : u" x";
    mostWords.resize(kMaxCommandLine);
    ASSERT_TRUE(splitCommandLine(mostWords.c_str(), &words));
    EXPECT_LE(words.count, static_cast<size_t>(kMaxWords));
}

TEST(Utf8FromUtf16, EveryLengthAndEveryUnpairedSurrogate)
{
    struct Case {
        std::u16string text;
        // Where an "a" follows an escape, the literal is split in two, because "\xBDa" would be
        // read as one hexadecimal escape.
        std::string utf8;
    } cases[] = {
        {u"", ""},
        {u"veldram.gba", "veldram.gba"},
        {u"\u007F\u0080", "\x7F\xC2\x80"},
        {u"\u07FF\u0800", "\xDF\xBF\xE0\xA0\x80"},
        {u"Pokémon", "Pok\xC3\xA9mon"},
        {u"ポケ", "\xE3\x83\x9D\xE3\x82\xB1"},
        {u"Ελ", "\xCE\x95\xCE\xBB"},
        {u"\uD7FF\uE000\uFFFD\uFFFF", "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xEF\xBF\xBF"},
        {u"\U0001F3AE", "\xF0\x9F\x8E\xAE"},
        {u"\U00010000\U0010FFFF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        // An unpaired surrogate becomes U+FFFD; what follows it is kept.
        {std::u16string{u'a', kLoneHigh}, "a\xEF\xBF\xBD"},
        {std::u16string{kLoneHigh, u'a'}, "\xEF\xBF\xBD" "a"},
        {std::u16string{kLoneLow, u'a'}, "\xEF\xBF\xBD" "a"},
        {std::u16string{kLoneHigh, kLoneHigh, kLoneLow}, "\xEF\xBF\xBD\xF0\x9F\x8E\xAE"},
        {std::u16string{kLoneLow, kLoneHigh}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {std::u16string{0xDBFF, 0xE000}, "\xEF\xBF\xBD\xEE\x80\x80"},
        {std::u16string{0xDC00, 0xD800}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        // Prints the units themselves; utf8() would go through the functions under test and show
        // different lone surrogates alike.
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(utf8Length(c.text.c_str(), c.text.size()), c.utf8.size());
        // Two spare characters check the end of the write: the first must become the terminator
        // and the second must stay '#'. The expected tail needs its explicit length 2, since "\0#"
        // would otherwise end at the NUL.
        std::string out(c.utf8.size() + 2, '#');
        writeUtf8(c.text.c_str(), c.text.size(), &out[0]);
        EXPECT_EQ(out, c.utf8 + std::string("\0#", 2));
    }
}

// The text is three units, and a count of 2 cuts the pair. The high half must become U+FFFD, 1 + 3
// = 4 bytes, although its partner lies just past the count; reading on would give 1 + 4 = 5. A
// count of 0 still writes the terminator.
TEST(Utf8FromUtf16, StopsAtTheCountEvenWithinAPair)
{
    const std::u16string text = u"a\U0001F3AE";
    char out[8];
    EXPECT_EQ(utf8Length(text.c_str(), 2), 4u);
    writeUtf8(text.c_str(), 2, out);
    EXPECT_STREQ(out, "a\xEF\xBF\xBD");
    writeUtf8(text.c_str(), 0, out);
    EXPECT_STREQ(out, "");
}

// Both arrays end in a null pointer at index count, as argv does, so that slot has to exist even
// in a full vector.
std::vector<std::string> values(const ArgumentVector& arguments)
{
    EXPECT_EQ(arguments.values[arguments.count], nullptr);
    return std::vector<std::string>(arguments.values, arguments.values + arguments.count);
}

std::vector<std::u16string> paths(const ArgumentVector& arguments)
{
    EXPECT_EQ(arguments.paths[arguments.count], nullptr);
    return std::vector<std::u16string>(arguments.paths, arguments.paths + arguments.count);
}

TEST(ExpandPattern, EntriesWithThePatternsDirectoryPart)
{
    const DirectoryEntry twoRoms[] = {{u"b.gba", 0x20}, {u"a.gba", 0}};
    // Directory, hidden, system and volume label flags each exclude an entry; 0x20 and 0x01 do
    // not, which leaves x.gba and y.gba.
    const DirectoryEntry mixed[] = {
        {u".", kEntryDirectory}, {u"..", kEntryDirectory}, {u"x.gba", 0x20},
        {u".hidden.gba", kEntryHidden}, {u"boot.gba", kEntrySystem | kEntryHidden},
        {u"LABEL", kEntryVolumeLabel}, {u"folder.gba", kEntryDirectory}, {u"y.gba", 0x01},
        {u"system.gba", kEntrySystem},
    };
    // Entries that are all skipped expand to nothing, whereas a listing with no entries keeps the
    // pattern as typed.
    const DirectoryEntry skippedOnly[] = {{u".hidden.gba", kEntryHidden}, {u"sub", kEntryDirectory}};
    const DirectoryEntry option[] = {{u"-p", 0}};
    // With no flags set, "." is still dropped by its name, but "..x" is an ordinary name and
    // stays.
    const DirectoryEntry unicode[] = {{u"ポケモン.gba", 0}, {u"\U0001F3AE.gba", 0}, {u"..x", 0}, {u".", 0}};
    struct Case {
        std::u16string pattern;
        const DirectoryEntry* entries;
        size_t count;
        std::vector<std::string> expected;
    } cases[] = {
        {u"*.gba", twoRoms, 2, {"b.gba", "a.gba"}},  // listing order, not sorted
        {u"roms\\*.gba", twoRoms, 1, {"roms\\b.gba"}},
        {u"roms/sub\\*.gba", twoRoms, 1, {"roms/sub/b.gba"}},
        {u"roms\\sub/*.gba", twoRoms, 1, {"roms\\sub\\b.gba"}},
        {u"/abs\\x/*", twoRoms, 1, {"/abs/x/b.gba"}},
        {u"C:*.gba", twoRoms, 1, {"C:b.gba"}},
        {u"C:\\roms\\*.gba", twoRoms, 1, {"C:\\roms\\b.gba"}},
        {u"*", mixed, 9, {"x.gba", "y.gba"}},
        {u"nothing*.gba", nullptr, 0, {"nothing*.gba"}},
        {u"ポ*.gba", nullptr, 0, {"ポ*.gba"}},
        {u"*", skippedOnly, 2, {}},
        {u"-?", option, 1, {"-p"}},
        {u"ゲーム/Ελ\\*", unicode, 4, {"ゲーム/Ελ/ポケモン.gba", "ゲーム/Ελ/\U0001F3AE.gba", "ゲーム/Ελ/..x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.pattern));
        auto arguments = std::make_unique<ArgumentVector>();
        // Neighbours on both sides show that matches are added in place and that appending still
        // works afterwards, even when the expansion added nothing.
        ASSERT_TRUE(appendArgument(arguments.get(), u"before"));
        ASSERT_TRUE(expandPattern(arguments.get(), c.pattern.c_str(), c.entries, c.count));
        ASSERT_TRUE(appendArgument(arguments.get(), u"after"));
        std::vector<std::string> expected = c.expected;
        expected.insert(expected.begin(), "before");
        expected.push_back("after");
        EXPECT_EQ(values(*arguments), expected);
        for (size_t i = 0; i < arguments->count; i++)
            EXPECT_EQ(utf8(arguments->paths[i]), arguments->values[i]);
    }
}

// Conversion to U+FFFD cannot be undone, so a file with such a name can be opened only through
// paths, which must keep the original units.
TEST(ExpandPattern, AnUnpairedSurrogateIsShownAsReplacementAndKeptForOpening)
{
    const std::u16string name = {u'a', kLoneHigh, u'.', u'g', u'b', u'a'};
    const std::u16string typed = {kLoneLow, u'.', u'g', u'b', u'a'};
    const DirectoryEntry entries[] = {{name.c_str(), 0}};
    auto arguments = std::make_unique<ArgumentVector>();
    ASSERT_TRUE(appendArgument(arguments.get(), typed.c_str()));
    ASSERT_TRUE(expandPattern(arguments.get(), u"ゲーム\\*", entries, 1));
    EXPECT_EQ(values(*arguments),
              (std::vector<std::string>{"\xEF\xBF\xBD.gba", "ゲーム\\a\xEF\xBF\xBD.gba"}));
    EXPECT_EQ(paths(*arguments), (std::vector<std::u16string>{typed, u"ゲーム\\" + name}));
}

TEST(SystemPath, FindsTheUtf16FormOfEachValueAndOfNothingElse)
{
    auto arguments = std::make_unique<ArgumentVector>();
    const std::u16string typed[] = {u"Z:\\veldram.exe", u"", u"ポケモン.gba", u"-p", u"", u"\U0001F3AE"};
    for (const std::u16string& value : typed)
        ASSERT_TRUE(appendArgument(arguments.get(), value.c_str()));
    // The lookup goes by address, not by text: the two empty values at indexes 1 and 4 are equal
    // strings but must lead to their own paths.
    for (size_t i = 0; i < arguments->count; i++)
        EXPECT_EQ(systemPath(arguments.get(), arguments->values[i]), arguments->paths[i]) << i;

    // An equal copy elsewhere, a pointer into the middle of a value and the end of the used bytes
    // are not starts of stored values, so each gives null.
    std::string copy = arguments->values[2];
    EXPECT_EQ(systemPath(arguments.get(), copy.c_str()), nullptr);
    EXPECT_EQ(systemPath(arguments.get(), arguments->values[2] + 1), nullptr);
    EXPECT_EQ(systemPath(arguments.get(), arguments->text + arguments->used), nullptr);
    auto empty = std::make_unique<ArgumentVector>();
    EXPECT_EQ(systemPath(empty.get(), empty->text), nullptr);
}

TEST(ExpandPattern, SaysWhenTheVectorIsFull)
{
    auto arguments = std::make_unique<ArgumentVector>();
    // With its terminator each value takes a quarter of kArgumentBytes, so after four even "x" is
    // refused, and the refusals leave count at 4.
    std::u16string quarter(kArgumentBytes / 4 - 1, u'x');
    for (int i = 0; i < 4; i++)
        ASSERT_TRUE(appendArgument(arguments.get(), quarter.c_str()));
    const DirectoryEntry entry = {u"a.gba", 0};
    EXPECT_FALSE(appendArgument(arguments.get(), u"x"));
    EXPECT_FALSE(appendMatch(arguments.get(), u"*", &entry));
    EXPECT_EQ(arguments->count, 4u);

    // Three UTF-8 bytes a unit: the bytes run out first.
    auto wide = std::make_unique<ArgumentVector>();
    std::u16string kana(kArgumentBytes / 3 - 1, u'ポ');
    ASSERT_TRUE(appendArgument(wide.get(), kana.c_str()));
    // Holds only if kArgumentBytes leaves 1 when divided by 3. With three bytes left, "abc" and
    // "ポ" each need four including the terminator, while "ab" needs exactly three and must still
    // fit after those two refusals.
    ASSERT_EQ(kArgumentBytes - wide->used, 3u);
    EXPECT_FALSE(appendArgument(wide.get(), u"abc"));
    EXPECT_FALSE(appendArgument(wide.get(), u"ポ"));
    EXPECT_TRUE(appendArgument(wide.get(), u"ab"));
    EXPECT_EQ(values(*wide).back(), "ab");

    // Empty values use little space, so here the number of arguments is the limit reached. The
    // refused expansion must leave the closing null pointers in place.
    auto many = std::make_unique<ArgumentVector>();
    for (size_t i = 0; i < kMaxArguments; i++)
        ASSERT_TRUE(appendArgument(many.get(), u""));
    EXPECT_FALSE(expandPattern(many.get(), u"*", &entry, 1));
    EXPECT_EQ(many->values[kMaxArguments], nullptr);
    EXPECT_EQ(many->paths[kMaxArguments], nullptr);
}

}  // namespace
