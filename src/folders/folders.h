// Walking folders: every image file below a folder, depth first, each
// folder's entries in the byte order of their (UTF-8) names, the same on
// every system. A folder's entries are read whole, kept in a store of fixed
// size, sorted and then visited, so that one folder is open at a time and a
// walk costs no more than its store, however large a folder or deep a tree.
#ifndef VELDRAM_FOLDERS_H
#define VELDRAM_FOLDERS_H

#include <cstddef>
#include <cstdint>

enum : size_t {
    // Folders open at once, the walked one first: a folder further down
    // gives an error row and is not read.
    kMostFolderLevels = 64,
    // The entries the open folders keep, together: a kept entry (a folder,
    // or an image file; others are passed over) costs its name's bytes and
    // 6 more. A folder whose entries do not fit gives an error row.
    kFolderStoreBytes = 8 << 20,
    // No system here names an entry with more (255 bytes on Linux, 255
    // UTF-16 units on Windows); a longer name is passed over.
    kMostEntryNameBytes = 1023,
    // No longer argument can be walked (Linux takes none longer).
    kMostWalkedArgumentBytes = 128 << 10,
    kWalkPathBytes = kMostWalkedArgumentBytes + kMostFolderLevels * (kMostEntryNameBytes + 1) + 1,
};

inline constexpr char kCantReadFolderMessage[] = "Couldn't read folder";
inline constexpr char kFoldersTooDeepMessage[] = "Stopped: folders too deep";
inline constexpr char kFolderTooLargeMessage[] = "Stopped: folder too large";

// Whether a file's name is an image's: it ends in .gba, .agb, .mb or .bin,
// in any case, or in one of those followed by .gz, or in .zip or .7z.
bool isImageFileName(const char* name);

// One open folder of a walk. Its entries are count indices into the
// store, kept at its end in sorted order.
struct FolderLevel {
    size_t pathLength;  // of the folder's path in the walk's path
    size_t namesStart;  // where its names begin in the store
    size_t indexStart;  // indices kept before its own
    size_t count;
    size_t next;        // of count, the next to visit
};

// One walk at a time; a run makes one, for all its folder arguments. The
// fields belong to the functions below.
struct FolderWalk {
    char path[kWalkPathBytes];  // the path of what the walk stands at
    FolderLevel levels[kMostFolderLevels];
    size_t depth;               // folders open
    size_t namesUsed;           // bytes from the store's start
    size_t indicesUsed;         // 4-byte indices from the store's end
    alignas(uint32_t) unsigned char store[kFolderStoreBytes];
#ifdef _WIN32
    wchar_t systemPath[32768];  // the UTF-16 form of a path, for the system
#endif
};

enum class FolderStart {
    notFolder,  // path names no folder: the caller lists it as a file
    failed,     // a folder that gives an error row
    walking,
};

// Starts a walk at path, as typed: a folder, or a symbolic link to one (the
// argument is the user's own choice; links met on the way are not followed).
// failed sets *message.
FolderStart beginFolderWalk(FolderWalk* walk, const char* path, const char** message);

enum class WalkStep {
    file,    // *path is an image file's path below the argument
    failed,  // *path is a folder below it that gives the error row *message
    end,
};

// The next step of the walk. *path is the argument as typed, a slash (none
// after an argument that ends in one) and the names below it joined by
// slashes; it holds until the next call.
WalkStep nextFolderFile(FolderWalk* walk, const char** path, const char** message);

// Opens the file the walk stands at for reading: its descriptor, or -1 when
// it cannot be opened or is no longer a regular file.
int openFoundFile(FolderWalk* walk);

#endif
