/*
 * Wraps the system's descriptor calls so that callers see one interface on both platforms; the
 * positioned read loops over short reads, while the sequential one makes a single call.
 */
#include "archive/file_bytes.h"

#ifdef _WIN32
#include <io.h>
#include <stdio.h>
#include <sys/stat.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

bool regularFileSize(int fd, uint64_t* size)
{
#ifdef _WIN32
    struct _stati64 status;
    if (_fstati64(fd, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG)
        return false;
#else
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
#endif
    *size = static_cast<uint64_t>(status.st_size);
    return true;
}

long readFileOn(int fd, void* buffer, size_t count)
{
#ifdef _WIN32
    return _read(fd, buffer, static_cast<unsigned>(count));
#else
    return static_cast<long>(read(fd, buffer, count));
#endif
}

long readFileAt(int fd, uint64_t offset, void* buffer, size_t count)
{
    char* into = static_cast<char*>(buffer);
    size_t got = 0;
    while (got < count) {
#ifdef _WIN32
        // _read takes an unsigned count but returns an int, so one call asks for at most 1 GiB and
        // the loop gathers the rest.
        const unsigned ask = count - got < 1u << 30 ? static_cast<unsigned>(count - got) : 1u << 30;
        if (_lseeki64(fd, static_cast<__int64>(offset + got), SEEK_SET) < 0)
            return -1;
        const int part = _read(fd, into + got, ask);
#else
        const ssize_t part = pread(fd, into + got, count - got, static_cast<off_t>(offset + got));
#endif
        if (part < 0)
            return -1;
        // Zero bytes means the file ended: what was gathered so far is returned, not an error.
        if (part == 0)
            break;
        got += static_cast<size_t>(part);
    }
    return static_cast<long>(got);
}
