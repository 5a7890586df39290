#include <limits.h>
#include <unistd.h>

#include <cstdio>

#include "cli/startup.h"

namespace {

const char* programPath(const char* typed)
{
    static char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path);

    // A full buffer may hold a cut-off path.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path)
        return typed;
    path[length] = '\0';
    return path;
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

bool isTerminal(FILE* stream)
{
    return isatty(fileno(stream)) == 1;
}
