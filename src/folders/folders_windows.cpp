#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstring>
#include <iterator>

#include "folders/folder_system.h"

namespace {

const wchar_t kEveryEntry[] = L"*";

// The UTF-16 form of walk->path, with room left for kEveryEntry; its length
// in units, or 0 when it does not fit.
size_t toSystemPath(FolderWalk* walk)
{
    const int room = static_cast<int>(std::size(walk->systemPath) - std::size(kEveryEntry) - 1);
    const int units = MultiByteToWideChar(CP_UTF8, 0, walk->path, -1, walk->systemPath, room);
    return units > 0 ? static_cast<size_t>(units - 1) : 0;
}

bool isDotName(const wchar_t* name)
{
    return wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0;
}

// A folder that is a reparse point (a symbolic link or a junction) is not
// followed; a file that is one is a link to a file, opened through it.
bool walkedKind(const WIN32_FIND_DATAW* found, const char* name, EntryKind* kind)
{
    const bool folder = (found->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    *kind = folder ? EntryKind::folder : EntryKind::file;
    if (folder)
        return (found->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    return isImageFileName(name);
}

// Converts and keeps one entry; false when the store is full.
bool keepFound(FolderWalk* walk, const WIN32_FIND_DATAW* found)
{
    char name[kMostEntryNameBytes + 1];
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, found->cFileName, -1, name, sizeof name, nullptr, nullptr);
    EntryKind kind;
    // A name that does not fit is longer than any system makes.
    if (bytes <= 0 || isDotName(found->cFileName) || !walkedKind(found, name, &kind))
        return true;
    return keepEntry(walk, name, static_cast<size_t>(bytes - 1), kind);
}

}  // namespace

bool namesFolder(FolderWalk* walk)
{
    if (toSystemPath(walk) == 0)
        return false;
    const DWORD attributes = GetFileAttributesW(walk->systemPath);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

FolderRead readFolderEntries(FolderWalk* walk)
{
    size_t units = toSystemPath(walk);
    if (units == 0)
        return FolderRead::failed;
    if (!endsInSeparator(walk->path, strlen(walk->path)))
        walk->systemPath[units++] = L'\\';
    wcscpy(walk->systemPath + units, kEveryEntry);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(walk->systemPath, &found);
    if (search == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? FolderRead::done : FolderRead::failed;
    FolderRead read = FolderRead::done;
    do {
        if (!keepFound(walk, &found))
            read = FolderRead::full;
    } while (read == FolderRead::done && FindNextFileW(search, &found));
    if (read == FolderRead::done && GetLastError() != ERROR_NO_MORE_FILES)
        read = FolderRead::failed;
    FindClose(search);
    return read;
}

// After a drive's colon a name is joined as it is: "C:x" is x in the
// drive's current folder, "C:/x" in its root.
bool endsInSeparator(const char* path, size_t length)
{
    return length > 0 && (path[length - 1] == '/' || path[length - 1] == '\\' || path[length - 1] == ':');
}

int openFoundFile(FolderWalk* walk)
{
    if (toSystemPath(walk) == 0)
        return -1;
    return _wopen(walk->systemPath, _O_RDONLY | _O_BINARY);
}
