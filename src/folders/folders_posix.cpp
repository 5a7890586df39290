#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "folders/folder_system.h"

namespace {

unsigned char typeOf(int folder, const char* name, int flags)
{
    struct stat info;
    if (fstatat(folder, name, &info, flags) != 0)
        return DT_UNKNOWN;
    return S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : S_ISLNK(info.st_mode) ? DT_LNK : DT_UNKNOWN;
}

// Whether an entry is walked, and as what. Only an image's name costs a
// look at what a link leads to.
bool walkedKind(int folder, const struct dirent* entry, EntryKind* kind)
{
    const char* name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return false;
    unsigned char type = entry->d_type != DT_UNKNOWN ? entry->d_type : typeOf(folder, name, AT_SYMLINK_NOFOLLOW);
    *kind = type == DT_DIR ? EntryKind::folder : EntryKind::file;
    if (type == DT_DIR)
        return true;
    if (!isImageFileName(name))
        return false;
    if (type == DT_LNK)
        type = typeOf(folder, name, 0);
    return type == DT_REG;
}

}  // namespace

bool namesFolder(FolderWalk* walk)
{
    struct stat info;
    return stat(walk->path, &info) == 0 && S_ISDIR(info.st_mode);
}

FolderRead readFolderEntries(FolderWalk* walk)
{
    DIR* folder = opendir(walk->path);
    if (folder == nullptr)
        return FolderRead::failed;
    FolderRead read = FolderRead::done;
    while (read == FolderRead::done) {
        errno = 0;
        const struct dirent* entry = readdir(folder);
        if (entry == nullptr) {
            read = errno == 0 ? FolderRead::done : FolderRead::failed;
            break;
        }
        EntryKind kind;
        if (walkedKind(dirfd(folder), entry, &kind) && !keepEntry(walk, entry->d_name, strlen(entry->d_name), kind))
            read = FolderRead::full;
    }
    closedir(folder);
    return read;
}

bool endsInSeparator(const char* path, size_t length)
{
    return length > 0 && path[length - 1] == '/';
}

// O_NONBLOCK: a file made a FIFO since the folder was read must not keep the
// open waiting for a writer; it reads nothing different from a regular file.
int openFoundFile(FolderWalk* walk)
{
    const int fd = open(walk->path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat info;
    if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        close(fd);
        return -1;
    }
    return fd;
}
