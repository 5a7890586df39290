// Which names veldram reads: the rule that chooses the members of an archive
// the listing stops at and the files a folder walk lists, and the suffix test
// that the DAT names share.
#ifndef VELDRAM_ARCHIVE_MEMBER_NAMES_H
#define VELDRAM_ARCHIVE_MEMBER_NAMES_H

#include <cstddef>

enum class ArchiveKind { none, zip, sevenZip };

// Whether a walk stops at a member of this name, length bytes:
// isWalkedMemberName for images, another test for other files.
using MemberNameTest = bool (*)(const char* name, size_t length);

// Whether text, length bytes, ends in suffix (lower-case ASCII), in any case.
bool endsWithIgnoringCase(const char* text, size_t length, const char* suffix);

// An image's name (.gba, .agb, .mb or .bin, in any case), then ".gz": a
// gzip-compressed image.
bool isGzipImageName(const char* name, size_t length);

// An archive's name (.zip or .7z, in any case), and which kind it names.
ArchiveKind archiveKindOfName(const char* name, size_t length);

// The names read as images or walked as archives: an image's, one of those
// and .gz, or an archive's.
bool isWalkedMemberName(const char* name, size_t length);

#endif
