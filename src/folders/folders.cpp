#include "folders/folders.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "folders/folder_system.h"

namespace {

// Before any ".gz": what makes a name an image's, lower case.
const char* const kImageEndings[] = {".gba", ".agb", ".mb", ".bin"};
const char* const kArchiveEndings[] = {".zip", ".7z"};
const char kGzipEnding[] = ".gz";

char lowerCase(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether the length bytes of name end in ending, whose letters are lower case.
bool hasEnding(const char* name, size_t length, const char* ending)
{
    const size_t size = strlen(ending);
    if (length < size)
        return false;
    const char* tail = name + length - size;
    return std::equal(ending, ending + size, tail, [](char want, char got) { return want == lowerCase(got); });
}

bool hasAnyEnding(const char* name, size_t length, const char* const* endings, size_t count)
{
    return std::any_of(endings, endings + count, [&](const char* ending) { return hasEnding(name, length, ending); });
}

uint32_t* indexEnd(FolderWalk* walk)
{
    return reinterpret_cast<uint32_t*>(walk->store + kFolderStoreBytes);
}

// A level's indices, from the lowest address: the store's end grows down.
uint32_t* levelIndices(FolderWalk* walk, const FolderLevel* level)
{
    return indexEnd(walk) - level->indexStart - level->count;
}

const char* entryName(const FolderWalk* walk, uint32_t index)
{
    return reinterpret_cast<const char*>(walk->store + index + 1);
}

// Reads the folder at walk->path (length bytes) into a new level, sorted.
FolderStart openLevel(FolderWalk* walk, size_t pathLength, const char** message)
{
    FolderLevel* level = &walk->levels[walk->depth];
    *level = FolderLevel{pathLength, walk->namesUsed, walk->indicesUsed, 0, 0};
    const FolderRead read = readFolderEntries(walk);
    level->count = walk->indicesUsed - level->indexStart;
    if (read != FolderRead::done) {
        walk->namesUsed = level->namesStart;
        walk->indicesUsed = level->indexStart;
        *message = read == FolderRead::full ? kFolderTooLargeMessage : kCantReadFolderMessage;
        return FolderStart::failed;
    }
    uint32_t* indices = levelIndices(walk, level);
    std::sort(indices, indices + level->count,
              [walk](uint32_t a, uint32_t b) { return strcmp(entryName(walk, a), entryName(walk, b)) < 0; });
    walk->depth++;
    return FolderStart::walking;
}

void closeLevel(FolderWalk* walk)
{
    walk->depth--;
    walk->namesUsed = walk->levels[walk->depth].namesStart;
    walk->indicesUsed = walk->levels[walk->depth].indexStart;
}

// Puts name after the folder's path; the path's length.
size_t joinName(FolderWalk* walk, size_t folderLength, const char* name)
{
    size_t length = folderLength;
    if (!endsInSeparator(walk->path, length))
        walk->path[length++] = '/';
    const size_t size = strlen(name);
    memcpy(walk->path + length, name, size + 1);
    return length + size;
}

}  // namespace

bool isImageFileName(const char* name)
{
    size_t length = strlen(name);
    if (hasAnyEnding(name, length, kArchiveEndings, std::size(kArchiveEndings)))
        return true;
    if (hasEnding(name, length, kGzipEnding))
        length -= strlen(kGzipEnding);
    return hasAnyEnding(name, length, kImageEndings, std::size(kImageEndings));
}

bool keepEntry(FolderWalk* walk, const char* name, size_t length, EntryKind kind)
{
    if (length > kMostEntryNameBytes)
        return true;
    const size_t cost = 1 + length + 1 + sizeof(uint32_t);
    if (walk->namesUsed + walk->indicesUsed * sizeof(uint32_t) + cost > kFolderStoreBytes)
        return false;
    unsigned char* entry = walk->store + walk->namesUsed;
    entry[0] = static_cast<unsigned char>(kind);
    memcpy(entry + 1, name, length);
    entry[1 + length] = '\0';
    indexEnd(walk)[-1 - static_cast<ptrdiff_t>(walk->indicesUsed)] = static_cast<uint32_t>(walk->namesUsed);
    walk->indicesUsed++;
    walk->namesUsed += 1 + length + 1;
    return true;
}

FolderStart beginFolderWalk(FolderWalk* walk, const char* path, const char** message)
{
    const size_t length = strlen(path);
    walk->depth = 0;
    walk->namesUsed = 0;
    walk->indicesUsed = 0;
    if (length > kMostWalkedArgumentBytes)
        return FolderStart::notFolder;
    memcpy(walk->path, path, length + 1);
    if (!namesFolder(walk))
        return FolderStart::notFolder;
    return openLevel(walk, length, message);
}

WalkStep nextFolderFile(FolderWalk* walk, const char** path, const char** message)
{
    *path = walk->path;
    while (walk->depth > 0) {
        FolderLevel* level = &walk->levels[walk->depth - 1];
        if (level->next == level->count) {
            closeLevel(walk);
            continue;
        }
        const uint32_t index = levelIndices(walk, level)[level->next++];
        const size_t length = joinName(walk, level->pathLength, entryName(walk, index));
        if (static_cast<EntryKind>(walk->store[index]) == EntryKind::file)
            return WalkStep::file;
        if (walk->depth == kMostFolderLevels) {
            *message = kFoldersTooDeepMessage;
            return WalkStep::failed;
        }
        if (openLevel(walk, length, message) == FolderStart::failed)
            return WalkStep::failed;
    }
    return WalkStep::end;
}
