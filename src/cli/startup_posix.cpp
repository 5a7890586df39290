#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "cli/program_search.h"
#include "cli/startup.h"

namespace {

// Room for the program's path. PATH_MAX is not defined everywhere, so the
// size is ours; a longer path leaves argument 0 as typed.
const size_t kProgramPathBytes = 4096;

char programFile[kProgramPathBytes];

bool isProgramFile(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode) && access(path, X_OK) == 0;
}

// Linux names the running executable in /proc, which not every system (nor
// every container) has.
bool readProcLink()
{
    ssize_t length = readlink("/proc/self/exe", programFile, sizeof programFile);
    // A full buffer may hold a cut-off path.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof programFile)
        return false;
    programFile[length] = '\0';
    return true;
}

// realpath with a null buffer is the one form that needs no PATH_MAX; the
// buffer it allocates is freed here at once.
bool resolveInto(const char* path, char* out, size_t size)
{
    char* resolved = realpath(path, nullptr);
    size_t length = resolved != nullptr ? strlen(resolved) : size;
    bool fits = length < size;
    if (fits)
        memcpy(out, resolved, length + 1);
    free(resolved);
    return fits;
}

bool searchAsTheShellDid(const char* typed)
{
    char folder[kProgramPathBytes];
    char found[kProgramPathBytes];
    const char* current = getcwd(folder, sizeof folder);
    const ProgramSearch search = {typed, getenv("PATH"), current, isProgramFile};
    return findProgram(&search, found, sizeof found) &&
           resolveInto(found, programFile, sizeof programFile);
}

const char* programPath(const char* typed)
{
    return readProcLink() || searchAsTheShellDid(typed) ? programFile : typed;
}

}  // namespace

// The shell has split and expanded the arguments already.
bool prepareArguments(int* argc, char*** argv)
{
    static char* programOnly[2];
    if (*argc < 1) {
        *argc = 1;
        *argv = programOnly;
    }
    const char* typed = (*argv)[0] != nullptr ? (*argv)[0] : "veldram";
    (*argv)[0] = const_cast<char*>(programPath(typed));
    return true;
}

namespace {

bool isFolder(int fd)
{
    struct stat info;
    return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

// A folder opens for reading here, but holds no image: it gives the row it
// gives where it cannot be opened at all. A terminal would wait for someone
// to type an image.
int keepReadable(int fd, bool* unreadable)
{
    *unreadable = false;
    if (fd < 0)
        return -1;
    if (isFolder(fd)) {
        close(fd);
        return -1;
    }
    *unreadable = isatty(fd) == 1;
    if (*unreadable) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// Without O_NONBLOCK, opening a FIFO waits for a writer, for ever if none
// comes, and the rows already listed would never be written.
int openImage(const char* path, bool* unreadable)
{
    int fd = keepReadable(open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC), unreadable);
    // Of the flags opened with, F_SETFL changes only O_NONBLOCK: zero clears it.
    if (fd >= 0 && fcntl(fd, F_SETFL, 0) != 0) {
        *unreadable = true;
        close(fd);
        return -1;
    }
    return fd;
}

bool namesRegularFile(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

// Its flags are shared with whoever gave it: they stay as they are.
int openStandardInput(bool* unreadable)
{
    return keepReadable(fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0), unreadable);
}

const char* systemFileName(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

void closeImage(int fd)
{
    close(fd);
}

bool isTerminal(FILE* stream)
{
    return isatty(fileno(stream)) == 1;
}

bool terminalTakesUtf8()
{
    if (setlocale(LC_CTYPE, "") == nullptr)
        return false;
    const char* codeset = nl_langinfo(CODESET);
    return strcmp(codeset, "UTF-8") == 0 || strcmp(codeset, "utf8") == 0;
}

bool useUtf8Text()
{
    return terminalTakesUtf8() || setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
}
