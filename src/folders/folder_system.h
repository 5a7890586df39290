// What the walk asks of the system, one implementation for each: reading a
// folder's entries, telling a folder, opening a file.
#ifndef VELDRAM_FOLDER_SYSTEM_H
#define VELDRAM_FOLDER_SYSTEM_H

#include <cstddef>

#include "folders/folders.h"

enum class EntryKind : unsigned char { folder, file };

enum class FolderRead { done, failed, full };

// Whether walk->path names a folder, following a symbolic link.
bool namesFolder(FolderWalk* walk);

// Reads the folder at walk->path and keeps, through keepEntry, every entry
// that is a folder (a link to one is passed over) or an image file (a
// regular file, or a link to one, with an image's name).
FolderRead readFolderEntries(FolderWalk* walk);

// Keeps one entry of the folder being read; false when the store is full.
bool keepEntry(FolderWalk* walk, const char* name, size_t length, EntryKind kind);

// Whether the first length bytes of path end in a separator, after which a
// name is joined without another.
bool endsInSeparator(const char* path, size_t length);

#endif
