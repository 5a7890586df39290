#include "cli/command_line.h"

#include <cstring>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Reads one word starting at text, which is not a blank, into out.
// Returns where the word ends.
const char* readWord(const char* text, char* out, bool* isPattern)
{
    bool quoting = false;

    *isPattern = false;
    while (*text != '\0' && (quoting || !isBlank(*text))) {
        if (text[0] == '\\' && text[1] == '\\' && text[2] == '"') {
            *out++ = '\\';
            quoting = !quoting;
            text += 3;
        } else if (text[0] == '\\' && text[1] == '"') {
            *out++ = '"';
            text += 2;
        } else if (text[0] == '"') {
            quoting = !quoting;
            text++;
        } else {
            if (!quoting && (*text == '*' || *text == '?'))
                *isPattern = true;
            *out++ = *text++;
        }
    }
    *out = '\0';
    return text;
}

// The pattern's directory part: up to its last separator, or a drive prefix.
size_t directoryLength(const char* pattern)
{
    size_t length = 0;
    for (size_t i = 0; pattern[i] != '\0'; i++)
        if (isSeparator(pattern[i]))
            length = i + 1;
    if (length == 0 && pattern[0] != '\0' && pattern[1] == ':')
        length = 2;
    return length;
}

bool skipsEntry(const DirectoryEntry* entry)
{
    const unsigned skipped = kEntryHidden | kEntrySystem | kEntryVolumeLabel | kEntryDirectory;
    return (entry->attributes & skipped) != 0 || strcmp(entry->name, ".") == 0 ||
           strcmp(entry->name, "..") == 0;
}

// Room for one more argument of size bytes, taken at once; null when full.
char* reserveArgument(ArgumentVector* arguments, size_t size)
{
    if (arguments->count >= kMaxArguments || size > kArgumentBytes - arguments->used)
        return nullptr;
    char* value = arguments->text + arguments->used;
    arguments->used += size;
    arguments->values[arguments->count++] = value;
    arguments->values[arguments->count] = nullptr;
    return value;
}

}  // namespace

bool splitCommandLine(const char* text, CommandWords* out)
{
    // A word never takes more bytes than it consumed plus its terminator,
    // and every word but the last is followed by a blank: the text fits.
    if (strlen(text) > kMaxCommandLine)
        return false;
    char* storage = out->text;
    out->count = 0;
    for (;;) {
        while (isBlank(*text))
            text++;
        if (*text == '\0')
            return true;
        out->words[out->count] = storage;
        text = readWord(text, storage, &out->isPattern[out->count]);
        storage += strlen(storage) + 1;
        out->count++;
    }
}

bool appendArgument(ArgumentVector* arguments, const char* value)
{
    size_t size = strlen(value) + 1;
    char* copy = reserveArgument(arguments, size);
    if (copy == nullptr)
        return false;
    memcpy(copy, value, size);
    return true;
}

bool appendMatch(ArgumentVector* arguments, const char* pattern, const DirectoryEntry* entry)
{
    if (skipsEntry(entry))
        return true;
    size_t directory = directoryLength(pattern);
    char* path = reserveArgument(arguments, directory + strlen(entry->name) + 1);
    if (path == nullptr)
        return false;
    const char* firstSeparator = strpbrk(pattern, "/\\");
    for (size_t i = 0; i < directory; i++)
        path[i] = isSeparator(pattern[i]) ? *firstSeparator : pattern[i];
    memcpy(path + directory, entry->name, strlen(entry->name) + 1);
    return true;
}

bool expandPattern(ArgumentVector* arguments, const char* pattern, const DirectoryEntry* entries,
                   size_t count)
{
    if (count == 0)
        return appendArgument(arguments, pattern);
    for (size_t i = 0; i < count; i++)
        if (!appendMatch(arguments, pattern, &entries[i]))
            return false;
    return true;
}
