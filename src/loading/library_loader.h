// Shared libraries loaded at run time, by file name, when they are first
// needed: a run that does not need one never maps it, nor the libraries it
// needs in turn. A library gives a table of calls, one function pointer for
// each symbol asked of it, and is loaded whole or not at all. (Windows links
// what it needs and loads nothing.)
#ifndef VELDRAM_LOADING_LIBRARY_LOADER_H
#define VELDRAM_LOADING_LIBRARY_LOADER_H

#include <cstddef>
#include <mutex>

// The loader writes a symbol's address into a function pointer of the table:
// they must have the same size and form, as POSIX requires of dlsym.
static_assert(sizeof(void (*)()) == sizeof(void*), "function pointers are as wide as data pointers");

// One symbol the library must have, and where its address goes: the offset
// of a function pointer in the caller's table of calls (offsetof).
struct LibrarySymbol {
    const char* name;
    size_t slot;
};

// A library by the file name its major version gives it ("libarchive.so.13")
// and the symbols wanted of it.
struct LibraryFile {
    const char* file;
    const LibrarySymbol* symbols;
    size_t symbolCount;
};

// Loads the library and writes the address of each symbol into its slot of
// calls. All or nothing: when the library cannot be loaded or lacks one of
// the symbols, every slot is null, the library is unloaded again, and the
// result is false. A library that loaded stays loaded for the run.
bool loadLibrary(const LibraryFile* library, void* calls);

// A library's outcome for the run; zero, as a static starts, is untried.
enum class LibraryState { untried, loaded, missing };

// Tries to load the library into calls the first time only, and keeps the
// outcome in *state: calls once it is loaded, null while it is missing,
// without trying again.
const void* loadLibraryOnce(LibraryState* state, const LibraryFile* library, void* calls);

// What a module keeps for the run of a library it loads: the outcome and the
// table of calls (a struct of function pointers). Threads that ask for the
// library at once wait for the first one's load.
template <typename Calls>
struct LoadedLibrary {
    std::once_flag tried;
    LibraryState state;
    Calls calls;
};

template <typename Calls>
const Calls* loadOnce(LoadedLibrary<Calls>* loaded, const LibraryFile* library)
{
    std::call_once(loaded->tried, [loaded, library] { loadLibraryOnce(&loaded->state, library, &loaded->calls); });
    return loaded->state == LibraryState::loaded ? &loaded->calls : nullptr;
}

#endif
