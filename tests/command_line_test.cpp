#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/command_line.h"

namespace {

struct Word {
    std::string text;
    bool isPattern;
    bool operator==(const Word& other) const { return text == other.text && isPattern == other.isPattern; }
};

std::ostream& operator<<(std::ostream& out, const Word& word)
{
    return out << '[' << word.text << (word.isPattern ? "]*" : "]");
}

std::vector<Word> split(const std::string& text)
{
    static CommandWords words;
    EXPECT_TRUE(splitCommandLine(text.c_str(), &words)) << text;
    std::vector<Word> result;
    for (size_t i = 0; i < words.count; i++)
        result.push_back({words.words[i], words.isPattern[i]});
    return result;
}

TEST(SplitCommandLine, QuotingBackslashesAndPatterns)
{
    struct Case {
        const char* text;
        std::vector<Word> words;
    } cases[] = {
        {"", {}},
        {" \t ", {}},
        {"veldram a b", {{"veldram", false}, {"a", false}, {"b", false}}},
        {"  a\t\tb  ", {{"a", false}, {"b", false}}},
        {"\"a b\" c", {{"a b", false}, {"c", false}}},
        {"a\"b c\"d", {{"ab cd", false}}},
        {"\"\"", {{"", false}}},
        {"a \"\" b", {{"a", false}, {"", false}, {"b", false}}},
        {"\"unclosed quote", {{"unclosed quote", false}}},
        {"a \"b c", {{"a", false}, {"b c", false}}},
        {"a\\b\\c\\", {{"a\\b\\c\\", false}}},
        {"a\\\"b", {{"a\"b", false}}},
        {"\"a\\\"b\"", {{"a\"b", false}}},
        {"\"C:\\dir\\\\\" x", {{"C:\\dir\\", false}, {"x", false}}},
        {"a\\\\\"b c\"", {{"a\\b c", false}}},
        {"a\\\\\\\"b c", {{"a\\\\b c", false}}},
        {"*.gba", {{"*.gba", true}}},
        {"rom?.gba", {{"rom?.gba", true}}},
        {"\"*.gba\" \"a?\"", {{"*.gba", false}, {"a?", false}}},
        {"\"my roms\"\\*.gba", {{"my roms\\*.gba", true}}},
        {"-a* -p", {{"-a*", true}, {"-p", false}}},
        {"\"a\\\" *\"", {{"a\" *", false}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(split(c.text), c.words) << "text: " << c.text;
}

TEST(SplitCommandLine, RefusesTextLongerThanWindowsAllows)
{
    static CommandWords words;
    std::string longest(kMaxCommandLine, 'x');
    EXPECT_TRUE(splitCommandLine(longest.c_str(), &words));
    EXPECT_FALSE(splitCommandLine((longest + "x").c_str(), &words));

    std::string mostWords;
    for (size_t i = 0; i < kMaxWords; i++)
        mostWords += i == 0 ? "\"\"" : " x";
    mostWords.resize(kMaxCommandLine);
    ASSERT_TRUE(splitCommandLine(mostWords.c_str(), &words));
    EXPECT_LE(words.count, static_cast<size_t>(kMaxWords));
}

std::vector<std::string> values(const ArgumentVector& arguments)
{
    EXPECT_EQ(arguments.values[arguments.count], nullptr);
    return std::vector<std::string>(arguments.values, arguments.values + arguments.count);
}

TEST(ExpandPattern, EntriesWithThePatternsDirectoryPart)
{
    const DirectoryEntry twoRoms[] = {{"b.gba", 0x20}, {"a.gba", 0}};
    const DirectoryEntry mixed[] = {
        {".", kEntryDirectory}, {"..", kEntryDirectory}, {"x.gba", 0x20},
        {".hidden.gba", kEntryHidden}, {"boot.gba", kEntrySystem | kEntryHidden},
        {"LABEL", kEntryVolumeLabel}, {"folder.gba", kEntryDirectory}, {"y.gba", 0x01},
    };
    const DirectoryEntry skippedOnly[] = {{".hidden.gba", kEntryHidden}, {"sub", kEntryDirectory}};
    const DirectoryEntry option[] = {{"-p", 0}};
    struct Case {
        const char* pattern;
        const DirectoryEntry* entries;
        size_t count;
        std::vector<std::string> expected;
    } cases[] = {
        {"*.gba", twoRoms, 2, {"b.gba", "a.gba"}},  // listing order, not sorted
        {"roms\\*.gba", twoRoms, 1, {"roms\\b.gba"}},
        {"roms/sub\\*.gba", twoRoms, 1, {"roms/sub/b.gba"}},
        {"roms\\sub/*.gba", twoRoms, 1, {"roms\\sub\\b.gba"}},
        {"/abs\\x/*", twoRoms, 1, {"/abs/x/b.gba"}},
        {"C:*.gba", twoRoms, 1, {"C:b.gba"}},
        {"C:\\roms\\*.gba", twoRoms, 1, {"C:\\roms\\b.gba"}},
        {"*", mixed, 8, {"x.gba", "y.gba"}},
        {"nothing*.gba", nullptr, 0, {"nothing*.gba"}},
        {"*", skippedOnly, 2, {}},
        {"-?", option, 1, {"-p"}},
    };
    for (const Case& c : cases) {
        auto arguments = std::make_unique<ArgumentVector>();
        ASSERT_TRUE(appendArgument(arguments.get(), "before"));
        ASSERT_TRUE(expandPattern(arguments.get(), c.pattern, c.entries, c.count));
        ASSERT_TRUE(appendArgument(arguments.get(), "after"));
        std::vector<std::string> expected = c.expected;
        expected.insert(expected.begin(), "before");
        expected.push_back("after");
        EXPECT_EQ(values(*arguments), expected) << "pattern: " << c.pattern;
    }
}

TEST(ExpandPattern, SaysWhenTheVectorIsFull)
{
    auto arguments = std::make_unique<ArgumentVector>();
    std::string quarter(kArgumentBytes / 4 - 1, 'x');
    for (int i = 0; i < 4; i++)
        ASSERT_TRUE(appendArgument(arguments.get(), quarter.c_str()));
    const DirectoryEntry entry = {"a.gba", 0};
    EXPECT_FALSE(appendArgument(arguments.get(), "x"));
    EXPECT_FALSE(appendMatch(arguments.get(), "*", &entry));
    EXPECT_EQ(arguments->count, 4u);

    auto many = std::make_unique<ArgumentVector>();
    for (size_t i = 0; i < kMaxArguments; i++)
        ASSERT_TRUE(appendArgument(many.get(), ""));
    EXPECT_FALSE(expandPattern(many.get(), "*", &entry, 1));
    EXPECT_EQ(many->values[kMaxArguments], nullptr);
}

}  // namespace
