// Finding the running program's file from the word that started it, the way
// the shell found it, for systems that cannot say (no /proc/self/exe). Pure:
// the caller hands in the environment and the file test, so the search runs
// and is tested anywhere.
#ifndef VELDRAM_PROGRAM_SEARCH_H
#define VELDRAM_PROGRAM_SEARCH_H

#include <cstddef>

// True when path names a file the shell would run: an executable regular file.
using ProgramTest = bool (*)(const char* path);

// What the shell had when it ran the program: the word typed, the PATH
// value (null when unset) and the current folder (null when unknown).
struct ProgramSearch {
    const char* typed;
    const char* searchPath;
    const char* folder;
    ProgramTest isProgram;
};

// Writes to out the file the shell ran for the word typed: a word with a
// slash names it itself; any other word is looked for in each entry of
// searchPath (separated by colons, an empty entry meaning the current folder)
// and the first candidate that passes isProgram is taken. A relative path is
// put after folder. False when no candidate passes, or when one does not fit
// in size bytes.
bool findProgram(const ProgramSearch* search, char* out, size_t size);

#endif
