#include "cli/program_search.h"

#include <cstdio>
#include <cstring>

namespace {

enum class Candidate { passes, fails, tooLong };

// Appends the length bytes of part to out, with a slash between it and what
// out already holds unless one is there. False when out has no room.
bool appendPart(char* out, size_t size, const char* part, size_t length)
{
    size_t used = strlen(out);
    bool needsSlash = used > 0 && out[used - 1] != '/' && length > 0 && part[0] != '/';
    int written = snprintf(out + used, size - used, "%s%.*s", needsSlash ? "/" : "", static_cast<int>(length), part);
    return written >= 0 && static_cast<size_t>(written) < size - used;
}

// The candidate typed in the folder entry (length bytes; empty for the
// current folder), relative ones after the current folder.
Candidate tryCandidate(const char* entry, size_t length, const char* typed, const char* folder,
                       ProgramTest isProgram, char* out, size_t size)
{
    if (size == 0)
        return Candidate::tooLong;
    out[0] = '\0';
    bool relative = length > 0 ? entry[0] != '/' : typed[0] != '/';
    if (relative && folder == nullptr)
        return Candidate::fails;
    if ((relative && !appendPart(out, size, folder, strlen(folder))) ||
        !appendPart(out, size, entry, length) || !appendPart(out, size, typed, strlen(typed)))
        return Candidate::tooLong;
    return isProgram(out) ? Candidate::passes : Candidate::fails;
}

}  // namespace

bool findProgram(const ProgramSearch* search, char* out, size_t size)
{
    const char* typed = search->typed;
    if (typed[0] == '\0')
        return false;
    if (strchr(typed, '/') != nullptr)
        return tryCandidate("", 0, typed, search->folder, search->isProgram, out, size) == Candidate::passes;
    if (search->searchPath == nullptr)
        return false;
    for (const char* entry = search->searchPath;; entry++) {
        size_t length = strcspn(entry, ":");
        Candidate found = tryCandidate(entry, length, typed, search->folder, search->isProgram, out, size);
        // A candidate too long to test might have been the one the shell ran.
        if (found != Candidate::fails)
            return found == Candidate::passes;
        entry += length;
        if (*entry == '\0')
            return false;
    }
}
