#include <limits.h>
#include <unistd.h>

#include "cli/veldram.h"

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
