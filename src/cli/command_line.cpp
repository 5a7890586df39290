#include "cli/command_line.h"

#include <cstdint>
#include <cstring>

#include "text/text.h"

namespace {

bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

bool isSeparator(char16_t c)
{
    return c == u'/' || c == u'\\';
}

size_t unitCount(const char16_t* text)
{
    size_t count = 0;
    while (text[count] != 0)
        count++;
    return count;
}

// Reads one word starting at text, which is not a blank, into out.
// Returns where the word ends.
const char16_t* readWord(const char16_t* text, char16_t* out, bool* isPattern)
{
    bool quoting = false;

    *isPattern = false;
    while (*text != 0 && (quoting || !isBlank(*text))) {
        if (text[0] == u'\\' && text[1] == u'\\' && text[2] == u'"') {
            *out++ = u'\\';
            quoting = !quoting;
            text += 3;
        } else if (text[0] == u'\\' && text[1] == u'"') {
            *out++ = u'"';
            text += 2;
        } else if (text[0] == u'"') {
            quoting = !quoting;
            text++;
        } else {
            if (!quoting && (*text == u'*' || *text == u'?'))
                *isPattern = true;
            *out++ = *text++;
        }
    }
    *out = 0;
    return text;
}

// The pattern's directory part: up to its last separator, or a drive prefix.
size_t directoryLength(const char16_t* pattern)
{
    size_t length = 0;
    for (size_t i = 0; pattern[i] != 0; i++)
        if (isSeparator(pattern[i]))
            length = i + 1;
    if (length == 0 && pattern[0] != 0 && pattern[1] == u':')
        length = 2;
    return length;
}

bool isName(const char16_t* name, const char16_t* expected)
{
    while (*name != 0 && *name == *expected) {
        name++;
        expected++;
    }
    return *name == *expected;
}

bool skipsEntry(const DirectoryEntry* entry)
{
    const unsigned skipped = kEntryHidden | kEntrySystem | kEntryVolumeLabel | kEntryDirectory;
    return (entry->attributes & skipped) != 0 || isName(entry->name, u".") || isName(entry->name, u"..");
}

// Room for one more argument, its units and bytes terminators included, taken
// at once; false when full.
bool reserveArgument(ArgumentVector* arguments, size_t units, size_t bytes)
{
    if (arguments->count >= kMaxArguments || units > kArgumentUnits - arguments->unitsUsed ||
        bytes > kArgumentBytes - arguments->used)
        return false;
    arguments->paths[arguments->count] = arguments->units + arguments->unitsUsed;
    arguments->values[arguments->count] = arguments->text + arguments->used;
    arguments->unitsUsed += units;
    arguments->used += bytes;
    arguments->count++;
    arguments->paths[arguments->count] = nullptr;
    arguments->values[arguments->count] = nullptr;
    return true;
}

// Gives the argument just reserved its UTF-8 form from its UTF-16 one.
void finishArgument(ArgumentVector* arguments, size_t units)
{
    size_t last = arguments->count - 1;
    writeUtf8(arguments->paths[last], units, arguments->values[last]);
}

}  // namespace

bool splitCommandLine(const char16_t* text, CommandWords* out)
{
    // A word never takes more units than it consumed plus its terminator,
    // and every word but the last is followed by a blank: the text fits.
    if (unitCount(text) > kMaxCommandLine)
        return false;
    char16_t* storage = out->text;
    out->count = 0;
    for (;;) {
        while (isBlank(*text))
            text++;
        if (*text == 0)
            return true;
        out->words[out->count] = storage;
        text = readWord(text, storage, &out->isPattern[out->count]);
        storage += unitCount(storage) + 1;
        out->count++;
    }
}

size_t utf8Length(const char16_t* text, size_t units)
{
    size_t bytes = 0;
    size_t taken;
    for (size_t i = 0; i < units; i += taken)
        bytes += utf8EncodedLength(decodeUtf16(text + i, units - i, &taken));
    return bytes;
}

void writeUtf8(const char16_t* text, size_t units, char* out)
{
    size_t taken;
    for (size_t i = 0; i < units; i += taken)
        out += encodeUtf8(decodeUtf16(text + i, units - i, &taken), out);
    *out = '\0';
}

bool appendArgument(ArgumentVector* arguments, const char16_t* value)
{
    size_t units = unitCount(value);
    if (!reserveArgument(arguments, units + 1, utf8Length(value, units) + 1))
        return false;
    memcpy(arguments->paths[arguments->count - 1], value, (units + 1) * sizeof *value);
    finishArgument(arguments, units);
    return true;
}

bool appendMatch(ArgumentVector* arguments, const char16_t* pattern, const DirectoryEntry* entry)
{
    if (skipsEntry(entry))
        return true;
    // The directory part ends in an ASCII separator or colon, so no
    // surrogate pair spans the join and the two UTF-8 lengths add up.
    size_t directory = directoryLength(pattern);
    size_t name = unitCount(entry->name);
    if (!reserveArgument(arguments, directory + name + 1,
                         utf8Length(pattern, directory) + utf8Length(entry->name, name) + 1))
        return false;
    char16_t* path = arguments->paths[arguments->count - 1];
    const char16_t* firstSeparator = pattern;
    while (*firstSeparator != 0 && !isSeparator(*firstSeparator))
        firstSeparator++;
    for (size_t i = 0; i < directory; i++)
        path[i] = isSeparator(pattern[i]) ? *firstSeparator : pattern[i];
    memcpy(path + directory, entry->name, (name + 1) * sizeof *path);
    finishArgument(arguments, directory + name);
    return true;
}

bool expandPattern(ArgumentVector* arguments, const char16_t* pattern, const DirectoryEntry* entries,
                   size_t count)
{
    if (count == 0)
        return appendArgument(arguments, pattern);
    for (size_t i = 0; i < count; i++)
        if (!appendMatch(arguments, pattern, &entries[i]))
            return false;
    return true;
}

const char16_t* systemPath(const ArgumentVector* arguments, const char* value)
{
    // Values lie in text in the order they were added, so their offsets
    // ascend; offsets compare where pointers into other storage would not.
    const uintptr_t offset = reinterpret_cast<uintptr_t>(value) - reinterpret_cast<uintptr_t>(arguments->text);
    size_t low = 0;
    size_t high = arguments->count;
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        uintptr_t at = static_cast<uintptr_t>(arguments->values[middle] - arguments->text);
        if (at == offset)
            return arguments->paths[middle];
        if (at < offset)
            low = middle + 1;
        else
            high = middle;
    }
    return nullptr;
}
