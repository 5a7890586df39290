/*
 * Fills a caller's table of function pointers from a shared library, with loadLibraryOnce keeping
 * the outcome so that later calls skip the attempt.
 */
#include "loading/library_loader.h"

#include <dlfcn.h>

#include <cstring>

namespace {

void fillSlot(void* calls, size_t slot, void* address)
{
    memcpy(static_cast<char*>(calls) + slot, &address, sizeof address);
}

void clearSlots(const LibraryFile* library, void* calls)
{
    for (size_t i = 0; i < library->symbolCount; i++)
        fillSlot(calls, library->symbols[i].slot, nullptr);
}

}  // namespace

bool loadLibrary(const LibraryFile* library, void* calls)
{
    clearSlots(library, calls);
    // RTLD_NOW makes a symbol that cannot be resolved fail here, not at a later call through the
    // table.
    void* handle = dlopen(library->file, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return false;
    for (size_t i = 0; i < library->symbolCount; i++) {
        void* address = dlsym(handle, library->symbols[i].name);
        if (address == nullptr) {
            // Symbols found before the missing one are already in their slots and would dangle
            // once the library is closed.
            clearSlots(library, calls);
            dlclose(handle);
            return false;
        }
        fillSlot(calls, library->symbols[i].slot, address);
    }
    return true;
}

const void* loadLibraryOnce(LibraryState* state, const LibraryFile* library, void* calls)
{
    if (*state == LibraryState::untried)
        *state = loadLibrary(library, calls) ? LibraryState::loaded : LibraryState::missing;
    return *state == LibraryState::loaded ? calls : nullptr;
}
