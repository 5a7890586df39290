// The Windows command-line splitting and wildcard expansion, on any text: the
// input is split, and every pattern word is expanded against a listing made
// of the other words, with attributes taken from their first bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/command_line.h"

namespace {

CommandWords words;
ArgumentVector arguments;
DirectoryEntry entries[kMaxWords];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();
    if (!splitCommandLine(text.c_str(), &words))
        return 0;
    if (words.count > 0 && words.words[words.count - 1] + strlen(words.words[words.count - 1]) >=
                               words.text + sizeof words.text)
        abort();

    size_t listed = 0;
    for (size_t i = 0; i < words.count; i++)
        if (!words.isPattern[i])
            entries[listed++] = {words.words[i], static_cast<unsigned char>(words.words[i][0])};
    arguments.count = 0;
    arguments.used = 0;
    arguments.values[0] = nullptr;
    for (size_t i = 0; i < words.count; i++) {
        bool fits = words.isPattern[i] ? expandPattern(&arguments, words.words[i], entries, listed)
                                       : appendArgument(&arguments, words.words[i]);
        if (!fits)
            break;
    }
    if (arguments.values[arguments.count] != nullptr)
        abort();
    return 0;
}
