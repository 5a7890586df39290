/*
 * Walks a folder tree depth first and hands out one image file a call, in sorted order within each
 * folder. beginFolderWalk must come first: it resets the walk and opens the top level, and
 * nextFolderFile then resumes from the stack of levels. All levels share one store, where entries
 * grow from the front and their indices from the back, and a closing level gives back its part of
 * both. The path handed out is the walk's own buffer, overwritten by the next call.
 */
#include "folders/folders.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "archive/member_names.h"
#include "folders/folder_system.h"

namespace {

uint32_t* indexEnd(FolderWalk* walk)
{
    return reinterpret_cast<uint32_t*>(walk->store + kFolderStoreBytes);
}

// A level's indices, from the lowest address: the store's end grows down.
uint32_t* levelIndices(FolderWalk* walk, const FolderLevel* level)
{
    // With indexStart 3 and count 2, the level's indices are the fifth and fourth from the store's
    // end.
    return indexEnd(walk) - level->indexStart - level->count;
}

const char* entryName(const FolderWalk* walk, uint32_t index)
{
    // The byte at index is the entry's kind; the name follows it.
    return reinterpret_cast<const char*>(walk->store + index + 1);
}

// Reads the folder at walk->path (length bytes) into a new level, sorted.
FolderStart openLevel(FolderWalk* walk, size_t pathLength, const char** message)
{
    FolderLevel* level = &walk->levels[walk->depth];
    *level = FolderLevel{pathLength, walk->namesUsed, walk->indicesUsed, 0, 0};
    // keepEntry moves namesUsed and indicesUsed on, so the level had to note both before this.
    const FolderRead read = readFolderEntries(walk);
    level->count = walk->indicesUsed - level->indexStart;
    if (read != FolderRead::done) {
        // Drops entries kept before the read broke off; depth is not raised yet, so the level
        // never joins the stack.
        walk->namesUsed = level->namesStart;
        walk->indicesUsed = level->indexStart;
        *message = read == FolderRead::full ? kFolderTooLargeMessage : kCantReadFolderMessage;
        return FolderStart::failed;
    }
    uint32_t* indices = levelIndices(walk, level);
    // Only the indices move; the names stay where they were stored.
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
    // Deeper joins write only past folderLength, so the folder's own path is still intact here.
    if (!endsInSeparator(walk->path, length))
        walk->path[length++] = '/';
    const size_t size = strlen(name);
    memcpy(walk->path + length, name, size + 1);
    return length + size;
}

}  // namespace

bool isImageFileName(const char* name)
{
    return isWalkedMemberName(name, strlen(name));
}

bool keepEntry(FolderWalk* walk, const char* name, size_t length, EntryKind kind)
{
    // Passed over, not a failure: false would mean a full store.
    if (length > kMostEntryNameBytes)
        return true;
    // Kind byte, name, terminator and index: a name of 8 bytes costs 14.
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
        // True at once for an empty folder.
        if (level->next == level->count) {
            closeLevel(walk);
            continue;
        }
        // next moves on before any descent, so the walk resumes after this entry, even when
        // opening it fails.
        const uint32_t index = levelIndices(walk, level)[level->next++];
        const size_t length = joinName(walk, level->pathLength, entryName(walk, index));
        if (static_cast<EntryKind>(walk->store[index]) == EntryKind::file)
            return WalkStep::file;
        // Checked before openLevel, which writes to levels[depth].
        if (walk->depth == kMostFolderLevels) {
            *message = kFoldersTooDeepMessage;
            return WalkStep::failed;
        }
        if (openLevel(walk, length, message) == FolderStart::failed)
            return WalkStep::failed;
    }
    return WalkStep::end;
}
