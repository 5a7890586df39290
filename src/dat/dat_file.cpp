// A DAT file's bytes, read whole into memory through the reader the images
// go through, and bounded as it is; the DATs inside an archive, through the
// walk the images of an archive go through.
#include <cstdio>
#include <memory>
#include <vector>

#include "archive/archive.h"
#include "dat/dat.h"
#include "reading/file_input.h"
#include "reading/read_messages.h"

namespace {

const char kUnreadableMessage[] = "the file cannot be read, or its compressed data is damaged";
const char kNoDatMemberMessage[] = "the archive holds no .dat or .xml file";
const char kUnreadableArchiveMessage[] = "the archive cannot be read";

bool fail(DatMessage* message, const char* text)
{
    snprintf(message->text, sizeof message->text, "%s", text);
    return false;
}

// The rest of the file after the bytes already read, a piece past
// kMostDatBytes at the most: a DAT that passes the bound is read no further.
bool readRest(FileInput* input, std::vector<uint8_t>* bytes, DatMessage* message)
{
    uint8_t piece[kWholeInputPiece];
    long got = 0;
    while (bytes->size() <= kMostDatBytes && (got = readFileMore(input, piece, sizeof piece, kMostDatBytes + sizeof piece)) > 0)
        bytes->insert(bytes->end(), piece, piece + got);
    if (got == kInputPassedBound)
        return fail(message, kDatTooLargeMessage);
    if (got < 0)
        return fail(message, kUnreadableMessage);
    return true;
}

// The member the walk stands at, whole, or a piece past kMostDatBytes at
// the most. The last read's result: negative, with *why set, when the
// member cannot be read.
long readWholeMember(ArchiveWalk* walk, std::vector<uint8_t>* bytes, const char** why)
{
    size_t have = 0;
    long got;
    do {
        bytes->resize(have + kWholeInputPiece);
        got = readMember(walk, bytes->data() + have, kWholeInputPiece, why);
        have += got > 0 ? static_cast<size_t>(got) : 0;
    } while (got > 0 && have <= kMostDatBytes);
    bytes->resize(have);
    return got;
}

// The DAT member the walk stands at, named name; a failure names it.
bool readMemberDat(Dat* dat, ArchiveWalk* walk, const char* name, DatMessage* message)
{
    std::vector<uint8_t> bytes;
    const char* why = nullptr;
    const bool read = readWholeMember(walk, &bytes, &why) >= 0 ? readDat(dat, bytes.data(), bytes.size(), message)
                                                               : fail(message, why);
    if (!read)
        message->member = name;
    return read;
}

// What the walk says of an archive it cannot go through, as the reason its
// DATs cannot be read: its own row's text, but where it speaks of images or
// of a header.
const char* archiveReason(const char* walkMessage)
{
    if (walkMessage == kNoImageMessage)
        return kNoDatMemberMessage;
    return walkMessage == kCantReadHeaderMessage ? kUnreadableArchiveMessage : walkMessage;
}

// Every DAT member of the archive, in archive order.
bool readArchiveDats(Dat* dat, const ArchiveInput* input, ArchiveKind kind, DatMessage* message)
{
    ArchiveWalk walk;
    const char* why = nullptr;
    const char* name = nullptr;
    MemberStep step = MemberStep::failed;
    bool read = true;
    if (beginArchiveWalk(&walk, input, kind, &kArchiveLimits, isDatMemberName, &why))
        while (read && (step = nextImageMember(&walk, &name, &why)) == MemberStep::image)
            read = readMemberDat(dat, &walk, name, message);
    endArchiveWalk(&walk);
    return read && (step == MemberStep::end || fail(message, archiveReason(why)));
}

// The file's DATs: its own bytes, or the members of the archive its first
// bytes say it is.
bool readFileDats(Dat* dat, FileInput* input, int fd, DatMessage* message)
{
    std::vector<uint8_t> bytes(kHeaderReadMost);
    const long got = beginFileRead(input, fd, bytes.data(), bytes.size());
    if (got < 0)
        return fail(message, kUnreadableMessage);
    bytes.resize(static_cast<size_t>(got));
    const ArchiveKind kind = fileIsPlain(input) ? archiveKind(bytes.data(), bytes.size()) : ArchiveKind::none;
    if (kind == ArchiveKind::none)
        return readRest(input, &bytes, message) && readDat(dat, bytes.data(), bytes.size(), message);
    ArchiveInput archive = {fd, bytes.data(), bytes.size(), nullptr, 0};
    archive.rest = heldFileBytes(input, &archive.restLength);
    return readArchiveDats(dat, &archive, kind, message);
}

}  // namespace

bool isDatMemberName(const char* name, size_t length)
{
    return endsWithIgnoringCase(name, length, ".dat") || endsWithIgnoringCase(name, length, ".xml");
}

bool readDatFile(Dat* dat, int fd, DatMessage* message)
{
    std::unique_ptr<FileInput> input(new FileInput);
    startFileInput(input.get());
    const bool read = readFileDats(dat, input.get(), fd, message);
    endFileInput(input.get());
    return read;
}
