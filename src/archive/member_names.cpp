/*
 * Classifies file names purely by their endings, every test going through one comparison that
 * takes an explicit length, so names need no terminating zero.
 */
#include "archive/member_names.h"

#include <cstring>

namespace {

bool endsInImageSuffix(const char* name, size_t length)
{
    static const char* const kImageEndings[] = {".gba", ".agb", ".mb", ".bin"};
    for (const char* ending : kImageEndings)
        if (endsWithIgnoringCase(name, length, ending))
            return true;
    return false;
}

}  // namespace

bool endsWithIgnoringCase(const char* text, size_t length, const char* suffix)
{
    size_t suffixLength = strlen(suffix);
    // Without this check a short name would wrap the unsigned start index below and read out of
    // bounds.
    if (length < suffixLength)
        return false;
    for (size_t i = 0; i < suffixLength; i++) {
        char c = text[length - suffixLength + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

bool isGzipImageName(const char* name, size_t length)
{
    // The first test proves at least three bytes, so length - 3 cannot wrap: "x.gba.gz" has 8, and
    // its first 5, "x.gba", are tested next.
    return endsWithIgnoringCase(name, length, ".gz") && endsInImageSuffix(name, length - 3);
}

ArchiveKind archiveKindOfName(const char* name, size_t length)
{
    if (endsWithIgnoringCase(name, length, ".zip"))
        return ArchiveKind::zip;
    return endsWithIgnoringCase(name, length, ".7z") ? ArchiveKind::sevenZip : ArchiveKind::none;
}

bool isWalkedMemberName(const char* name, size_t length)
{
    return endsInImageSuffix(name, length) || isGzipImageName(name, length) ||
           archiveKindOfName(name, length) != ArchiveKind::none;
}
