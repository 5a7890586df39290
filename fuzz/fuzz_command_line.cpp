// The Windows command-line splitting, wildcard expansion and UTF-8 conversion
// on any text: the input, taken as UTF-16 units, is split, and every pattern
// word is expanded against a listing made of the other words, with attributes
// taken from their first units. Every argument must come out as well-formed
// UTF-8 and lead back to its own UTF-16 form.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/command_line.h"

namespace {

CommandWords words;
ArgumentVector arguments;
DirectoryEntry entries[kMaxWords];

size_t sequenceLength(uint8_t lead)
{
    return lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                                           : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
}

// Well-formed UTF-8: no stray continuation byte, no overlong form, no
// surrogate, nothing past U+10FFFF.
bool isWellFormedUtf8(const char* text)
{
    const uint8_t* at = reinterpret_cast<const uint8_t*>(text);
    while (*at != 0) {
        size_t length = sequenceLength(at[0]);
        if (length == 0)
            return false;
        uint32_t c = length == 1 ? at[0] : at[0] & (0x7F >> length);
        for (size_t i = 1; i < length; i++) {
            if ((at[i] & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (at[i] & 0x3F);
        }
        const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < smallest[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            return false;
        at += length;
    }
    return true;
}

// A finding: says which property broke before stopping the fuzzer.
[[noreturn]] void fail(const char* what)
{
    fprintf(stderr, "command line: %s\n", what);
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); i++)
        text[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    text = text.c_str();
    if (!splitCommandLine(text.c_str(), &words))
        return 0;
    if (words.count > 0) {
        const char16_t* last = words.words[words.count - 1];
        while (*last != 0)
            last++;
        if (last >= words.text + kMaxCommandLine + 1)
            fail("the last word ends past the word storage");
    }

    size_t listed = 0;
    for (size_t i = 0; i < words.count; i++)
        if (!words.isPattern[i])
            entries[listed++] = {words.words[i], static_cast<unsigned>(words.words[i][0] & 0xFF)};
    arguments.count = 0;
    arguments.used = 0;
    arguments.unitsUsed = 0;
    arguments.values[0] = nullptr;
    arguments.paths[0] = nullptr;
    for (size_t i = 0; i < words.count; i++) {
        bool fits = words.isPattern[i] ? expandPattern(&arguments, words.words[i], entries, listed)
                                       : appendArgument(&arguments, words.words[i]);
        if (!fits)
            break;
    }
    if (arguments.values[arguments.count] != nullptr || arguments.paths[arguments.count] != nullptr)
        fail("the argument vector does not end in null pointers");
    for (size_t i = 0; i < arguments.count; i++) {
        if (!isWellFormedUtf8(arguments.values[i]))
            fail("an argument is not well-formed UTF-8");
        if (systemPath(&arguments, arguments.values[i]) != arguments.paths[i])
            fail("an argument does not lead back to its own UTF-16 form");
    }
    return 0;
}
