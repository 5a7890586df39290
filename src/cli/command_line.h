// Turning one command-line text into arguments, as a C runtime's start-up
// code does where the system hands a program a single UTF-16 text (Windows).
// Pure functions over fixed storage, so they run and are tested on any platform.
#ifndef VELDRAM_COMMAND_LINE_H
#define VELDRAM_COMMAND_LINE_H

#include <cstddef>

enum : size_t {
    kMaxCommandLine = 32767,  // the longest text Windows hands a program, in UTF-16 units
    kMaxWords = kMaxCommandLine / 2 + 1,
    kMaxArguments = 131072,
    kArgumentBytes = 4 << 20,
    kArgumentUnits = kArgumentBytes,  // so that ASCII arguments fit exactly as many as before
};

// The words of a command line, before wildcard expansion.
struct CommandWords {
    size_t count;
    char16_t* words[kMaxWords];
    bool isPattern[kMaxWords];   // '*' or '?' outside quotes
    char16_t text[kMaxCommandLine + 1];
};

// Splits text into words: blanks and tabs separate them; a double quote
// switches quoting on or off; \" is a literal quote and \\" one backslash and
// a switch. Every character that matters is ASCII, so the split works on
// UTF-16 units. False when text is longer than kMaxCommandLine.
bool splitCommandLine(const char16_t* text, CommandWords* out);

// The UTF-8 form of the first units of text takes this many bytes, without
// a terminator. A surrogate that is not half of a pair counts as U+FFFD.
size_t utf8Length(const char16_t* text, size_t units);
// Writes that UTF-8 form and a terminator to out, which has room for
// utf8Length(text, units) + 1 bytes.
void writeUtf8(const char16_t* text, size_t units, char* out);

// The finished argument vector, NUL-terminated like the one main() gets. Each
// argument is kept twice: as UTF-8, what the driver sees and shows, and as the
// UTF-16 text the system gave, which is what opens the file even when it
// holds a surrogate that UTF-8 cannot carry.
struct ArgumentVector {
    size_t count;
    char* values[kMaxArguments + 1];
    char16_t* paths[kMaxArguments + 1];
    size_t used;
    char text[kArgumentBytes];
    size_t unitsUsed;
    char16_t units[kArgumentUnits];
};

// Attribute bits of a directory entry, as the system reports them.
enum : unsigned {
    kEntryHidden = 0x02,
    kEntrySystem = 0x04,
    kEntryVolumeLabel = 0x08,
    kEntryDirectory = 0x10,
};

struct DirectoryEntry {
    const char16_t* name;
    unsigned attributes;
};

// Each of these is false when the vector is full.
bool appendArgument(ArgumentVector* arguments, const char16_t* value);
// One entry the system listed for pattern: added as the pattern's directory
// part and the entry's name, unless the entry is hidden, a system or volume
// entry, a directory, "." or "..".
bool appendMatch(ArgumentVector* arguments, const char16_t* pattern, const DirectoryEntry* entry);
// A pattern and every entry the listing gave for it, in order; a pattern that
// matched nothing stays as typed.
bool expandPattern(ArgumentVector* arguments, const char16_t* pattern, const DirectoryEntry* entries,
                   size_t count);

// The UTF-16 form of value when value is one of the vector's UTF-8 values
// (the very pointer, not a copy); null otherwise.
const char16_t* systemPath(const ArgumentVector* arguments, const char* value);

#endif
