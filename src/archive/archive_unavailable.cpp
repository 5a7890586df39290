// The archive walk of a Windows build made without the cross-built
// libarchive: every file is read as an image, as before archives were known.
#include "archive/archive.h"

const ArchiveLimits kArchiveLimits = {10000, 256ULL * 1024 * 1024};

const char kNoImageMessage[] = "No image in archive";
const char kEncryptedMessage[] = "Encrypted member";
const char kDamagedMemberMessage[] = "Damaged member";
const char kDamagedArchiveMessage[] = "Damaged archive";
const char kMemberLimitMessage[] = "Stopped: too many members";
const char kDecodedLimitMessage[] = "Stopped: too much to decode";

ArchiveKind archiveKind(const uint8_t*, size_t)
{
    return ArchiveKind::none;
}

bool beginArchiveWalk(ArchiveWalk* walk, const char*, const wchar_t*, ArchiveKind, const ArchiveLimits*,
                      const char** message)
{
    *walk = ArchiveWalk{};
    *message = "Couldn't load libarchive";
    return false;
}

MemberStep nextImageMember(ArchiveWalk*, const char**, const char** message)
{
    *message = "Couldn't load libarchive";
    return MemberStep::failed;
}

long readMember(ArchiveWalk*, void*, size_t, const char** message)
{
    *message = "Couldn't load libarchive";
    return -1;
}

void endArchiveWalk(ArchiveWalk*) {}
