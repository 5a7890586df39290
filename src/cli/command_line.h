// Turning one command-line text into arguments, as a C runtime's start-up
// code does where the system hands a program a single text (Windows). Pure
// functions over fixed storage, so they run and are tested on any platform.
#ifndef VELDRAM_COMMAND_LINE_H
#define VELDRAM_COMMAND_LINE_H

#include <cstddef>

enum : size_t {
    kMaxCommandLine = 32767,  // the longest text Windows hands a program
    kMaxWords = kMaxCommandLine / 2 + 1,
    kMaxArguments = 131072,
    kArgumentBytes = 4 << 20,
};

// The words of a command line, before wildcard expansion.
struct CommandWords {
    size_t count;
    char* words[kMaxWords];
    bool isPattern[kMaxWords];   // '*' or '?' outside quotes
    char text[kMaxCommandLine + 1];
};

// Splits text into words: blanks and tabs separate them; a double quote
// switches quoting on or off; \" is a literal quote and \\" one backslash and
// a switch. False when text is longer than kMaxCommandLine.
bool splitCommandLine(const char* text, CommandWords* out);

// The finished argument vector, NUL-terminated like the one main() gets.
struct ArgumentVector {
    size_t count;
    char* values[kMaxArguments + 1];
    size_t used;
    char text[kArgumentBytes];
};

// Attribute bits of a directory entry, as the system reports them.
enum : unsigned {
    kEntryHidden = 0x02,
    kEntrySystem = 0x04,
    kEntryVolumeLabel = 0x08,
    kEntryDirectory = 0x10,
};

struct DirectoryEntry {
    const char* name;
    unsigned attributes;
};

// Each of these is false when the vector is full.
bool appendArgument(ArgumentVector* arguments, const char* value);
// One entry the system listed for pattern: added as the pattern's directory
// part and the entry's name, unless the entry is hidden, a system or volume
// entry, a directory, "." or "..".
bool appendMatch(ArgumentVector* arguments, const char* pattern, const DirectoryEntry* entry);
// A pattern and every entry the listing gave for it, in order; a pattern that
// matched nothing stays as typed.
bool expandPattern(ArgumentVector* arguments, const char* pattern, const DirectoryEntry* entries,
                   size_t count);

#endif
