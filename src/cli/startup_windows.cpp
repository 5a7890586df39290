#include <windows.h>

#include <cstdio>
#include <io.h>

#include "cli/command_line.h"
#include "cli/startup.h"

namespace {

CommandWords words;
ArgumentVector arguments;

bool appendProgramPath(const char* typed)
{
    static char path[MAX_PATH + 1];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    // A full buffer means the path was cut off.
    bool known = length > 0 && length < sizeof path;
    return appendArgument(&arguments, known ? path : typed);
}

// Lists what the system finds for pattern, in the order it finds them.
bool expandSystemPattern(const char* pattern)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE)
        return expandPattern(&arguments, pattern, nullptr, 0);
    bool fits = true;
    do {
        DirectoryEntry entry = {found.cFileName, found.dwFileAttributes};
        fits = appendMatch(&arguments, pattern, &entry);
    } while (fits && FindNextFileA(search, &found));
    FindClose(search);
    return fits;
}

}  // namespace

// The C runtime's own argv is not used: the text is split and expanded here
// so that every Windows build treats quotes and wildcards the same way.
bool prepareArguments(int* argc, char*** argv)
{
    if (!splitCommandLine(GetCommandLineA(), &words))
        return false;
    bool fits = appendProgramPath(words.count > 0 ? words.words[0] : "veldram");
    for (size_t i = 1; fits && i < words.count; i++)
        fits = words.isPattern[i] ? expandSystemPattern(words.words[i]) : appendArgument(&arguments, words.words[i]);
    if (!fits)
        return false;
    *argc = static_cast<int>(arguments.count);
    *argv = arguments.values;
    return true;
}

// A console, not any character device: NUL is one too.
bool isTerminal(FILE* stream)
{
    DWORD mode;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}
