#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "cli/command_line.h"
#include "cli/startup.h"

namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows text is UTF-16");

// The longest path Windows has, terminator included.
const DWORD kMaxSystemPath = 32768;

CommandWords words;
ArgumentVector arguments;

// The console's output code page before the run switched it to UTF-8; 0
// while it has not been switched.
UINT savedOutputCodePage = 0;

const char16_t* fromSystem(const wchar_t* text)
{
    return reinterpret_cast<const char16_t*>(text);
}

const wchar_t* toSystem(const char16_t* text)
{
    return reinterpret_cast<const wchar_t*>(text);
}

bool appendProgramPath(const char16_t* typed)
{
    static wchar_t path[kMaxSystemPath];
    DWORD length = GetModuleFileNameW(nullptr, path, kMaxSystemPath);
    // A full buffer means the path was cut off.
    bool known = length > 0 && length < kMaxSystemPath;
    return appendArgument(&arguments, known ? fromSystem(path) : typed);
}

// Lists what the system finds for pattern, in the order it finds them.
bool expandSystemPattern(const char16_t* pattern)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(toSystem(pattern), &found);
    if (search == INVALID_HANDLE_VALUE)
        return expandPattern(&arguments, pattern, nullptr, 0);
    bool fits = true;
    do {
        DirectoryEntry entry = {fromSystem(found.cFileName), found.dwFileAttributes};
        fits = appendMatch(&arguments, pattern, &entry);
    } while (fits && FindNextFileW(search, &found));
    FindClose(search);
    return fits;
}

void restoreOutputCodePage()
{
    if (savedOutputCodePage != 0)
        SetConsoleOutputCP(savedOutputCodePage);
}

// Ctrl-C and Ctrl-Break end the run through the default handler, which
// comes next because this one returns FALSE; the console gets its code page
// back first.
BOOL WINAPI restoreOnBreak(DWORD)
{
    restoreOutputCodePage();
    return FALSE;
}

}  // namespace

// The C runtime's own argv is not used: the UTF-16 text is split and expanded
// here so that every Windows build treats quotes and wildcards the same way
// and no name passes through the ANSI code page.
bool prepareArguments(int* argc, char*** argv)
{
    if (!splitCommandLine(fromSystem(GetCommandLineW()), &words))
        return false;
    bool fits = appendProgramPath(words.count > 0 ? words.words[0] : u"veldram");
    for (size_t i = 1; fits && i < words.count; i++)
        fits = words.isPattern[i] ? expandSystemPattern(words.words[i]) : appendArgument(&arguments, words.words[i]);
    if (!fits)
        return false;
    *argc = static_cast<int>(arguments.count);
    *argv = arguments.values;
    return true;
}

int openImage(const char* path, bool* unreadable)
{
    *unreadable = false;
    const char16_t* systemForm = systemPath(&arguments, path);
    // Only a caller with an argument vector of its own gets here.
    if (systemForm == nullptr)
        return _open(path, _O_RDONLY | _O_BINARY);
    return _wopen(toSystem(systemForm), _O_RDONLY | _O_BINARY);
}

bool namesRegularFile(const char* path)
{
    const char16_t* systemForm = systemPath(&arguments, path);
    struct _stat64 info;
    const int found = systemForm == nullptr ? _stat64(path, &info) : _wstat64(toSystem(systemForm), &info);
    return found == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
}

// A console would wait for someone to type an image; the descriptor of a
// redirected file or a pipe reads bytes as they are, never CR LF as LF.
int openStandardInput(bool* unreadable)
{
    DWORD mode;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    *unreadable = input != INVALID_HANDLE_VALUE && input != nullptr && GetConsoleMode(input, &mode) != 0;
    if (*unreadable)
        return -1;
    const int fd = _dup(_fileno(stdin));
    if (fd >= 0)
        _setmode(fd, _O_BINARY);
    return fd;
}

void closeImage(int fd)
{
    _close(fd);
}

const char* systemFileName(const char* path)
{
    const char* name = path;
    for (const char* at = path; *at != '\0'; at++)
        if (*at == '/' || *at == '\\')
            name = at + 1;
    return name;
}

// A console, not any character device: NUL is one too. Only standard output
// and standard error are asked about.
bool isTerminal(FILE* stream)
{
    DWORD mode;
    HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

// The console shows UTF-8 whatever its own code page, for the length of the
// run: the frame, the names and the titles all go out as UTF-8.
bool terminalTakesUtf8()
{
    UINT current = GetConsoleOutputCP();
    if (current != 0 && current != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        savedOutputCodePage = current;
        atexit(restoreOutputCodePage);
        SetConsoleCtrlHandler(restoreOnBreak, TRUE);
    }
    return true;
}

// Widths come from the program's own table on Windows.
bool useUtf8Text()
{
    return true;
}
