#include "reading/image_read.h"

#include <cstring>

namespace {

long pullMember(void* context, uint8_t* buffer, size_t size)
{
    ImageReader* reader = static_cast<ImageReader*>(context);
    return readMember(reader->pulledWalk, buffer, size, &reader->pullFailure);
}

// A gzip member's header, inflated as a file's; a failure of the member
// itself keeps its own message.
long readGzipMemberHeader(ImageReader* reader, const ImageSource* source, uint8_t* bytes, size_t size,
                          const char** failure)
{
    reader->pulledWalk = source->walk;
    reader->pullFailure = nullptr;
    const InputPull pull = {pullMember, reader};
    const long got = beginPulledRead(&reader->file, &pull, bytes, size);
    if (got < 0)
        *failure = reader->pullFailure;
    return got;
}

// A file's header through the file input, 256 bytes at a time; a member's
// in one read, however libarchive decodes it.
long readHeaderBytes(ImageReader* reader, const ImageSource* source, CartridgeHeader* header,
                     const char** failure)
{
    uint8_t* bytes = reinterpret_cast<uint8_t*>(header);
    switch (source->kind) {
    case SourceKind::file:
        return beginFileRead(&reader->file, source->fd, bytes, sizeof *header);
    case SourceKind::member:
        return readMember(source->walk, bytes, sizeof *header, failure);
    case SourceKind::gzipMember:
        return readGzipMemberHeader(reader, source, bytes, sizeof *header, failure);
    }
    return -1;
}

// The next piece after the header, into reader->pieces: its size, 0 at the
// end of the image, or -1 with *failure set.
long readPiece(ImageReader* reader, const ImageSource* source, const char** failure)
{
    switch (source->kind) {
    case SourceKind::file:
    case SourceKind::gzipMember: {
        long got = readFileMore(&reader->file, reader->pieces, sizeof reader->pieces, kMostImageBytes);
        if (got >= 0)
            return got;
        // The member's own failure is this member's only: a plain file read
        // after it must not inherit it.
        const char* memberFailure = source->kind == SourceKind::gzipMember ? reader->pullFailure : nullptr;
        *failure = got == kInputPassedBound  ? kTooLargeMessage
                   : memberFailure != nullptr ? memberFailure
                                              : kCantReadImageMessage;
        return -1;
    }
    case SourceKind::member:
        return readMember(source->walk, reader->pieces, sizeof reader->pieces, failure);
    }
    return -1;
}

// Only a file's own first bytes make it an archive: a gzip-compressed
// archive is inflated as an image, and a member is walked into only by its
// name, by the archive walk itself.
ArchiveKind ownArchiveKind(const ImageReader* reader, const ImageSource* source, const ImageRead* read)
{
    if (source->kind != SourceKind::file || read->headerBytes <= 0 || !fileIsPlain(&reader->file))
        return ArchiveKind::none;
    return archiveKind(reinterpret_cast<const uint8_t*>(&read->header), static_cast<size_t>(read->headerBytes));
}

void tellPiece(const ReadProgress* progress, size_t bytes)
{
    if (progress->pieceRead != nullptr)
        progress->pieceRead(progress->context, bytes);
}

// The header bytes that came and every piece after them, to the image's end,
// into one pass. Returns null, or why there are no sums.
const char* sumImage(ImageReader* reader, const ImageSource* source, const ImageRead* read, ImageSums* sums)
{
    SumsPass pass;
    if (!startSums(&pass))
        return kCantComputeSumsMessage;
    if (reader->withPrefixes)
        keepPrefixes(&pass, &reader->prefixes);
    addToSums(&pass, reinterpret_cast<const uint8_t*>(&read->header), static_cast<size_t>(read->headerBytes));
    const char* failure = nullptr;
    long piece = 0;
    while (failure == nullptr && (piece = readPiece(reader, source, &failure)) > 0) {
        addToSums(&pass, reader->pieces, static_cast<size_t>(piece));
        tellPiece(&reader->progress, static_cast<size_t>(piece));
        if (pass.size > kMostImageBytes)
            failure = kTooLargeMessage;
    }
    if (failure != nullptr) {
        abandonSums(&pass);
        return failure;
    }
    return finishSums(&pass, sums) ? nullptr : kCantComputeSumsMessage;
}

// Every image member in archive order; returns the message of the archive's
// own error row, or null.
const char* readArchiveMembers(ImageReader* reader, const ArchiveInput* input, ArchiveKind kind, bool sums,
                               const ImageSink* members)
{
    ArchiveWalk walk;
    const char* message = nullptr;
    ImageMember member = {};
    MemberStep step = MemberStep::failed;
    bool goOn = true;
    if (beginArchiveWalk(&walk, input, kind, &kArchiveLimits, isWalkedMemberName, &message))
        while (goOn && (step = nextImageMember(&walk, &member.name, &message)) == MemberStep::image) {
            member.stored = storedMemberName(&walk, &member.storedLength);
            const ImageSource source = memberSource(&walk);
            ImageRead read;
            readImage(reader, &source, sums, &read);
            goOn = members->image(members->context, &member, &read);
        }
    endArchiveWalk(&walk);
    return step == MemberStep::failed ? message : nullptr;
}

}  // namespace

ImageSource fileSource(int fd)
{
    return ImageSource{SourceKind::file, fd, nullptr};
}

ImageSource memberSource(ArchiveWalk* walk)
{
    return ImageSource{walk->memberGzip ? SourceKind::gzipMember : SourceKind::member, -1, walk};
}

void startImageReader(ImageReader* reader, const ReadProgress* progress, bool withPrefixes)
{
    startFileInput(&reader->file);
    reader->pulledWalk = nullptr;
    reader->pullFailure = nullptr;
    reader->progress = *progress;
    reader->withPrefixes = withPrefixes;
    reader->prefixes = SumsPrefixes{};
}

void endImageReader(ImageReader* reader)
{
    releasePrefixes(&reader->prefixes);
    endFileInput(&reader->file);
}

ArchiveInput archiveInputOf(const ImageReader* reader, const ImageSource* source, const ImageRead* read)
{
    ArchiveInput input{source->fd, reinterpret_cast<const uint8_t*>(&read->header),
                       static_cast<size_t>(read->headerBytes), nullptr, 0};
    input.rest = heldFileBytes(&reader->file, &input.restLength);
    return input;
}

void readImage(ImageReader* reader, const ImageSource* source, bool sums, ImageRead* read)
{
    memset(&read->header, 0, sizeof read->header);
    read->archive = ArchiveKind::none;
    read->failure = nullptr;
    read->sumsFailure = nullptr;
    read->sums = ImageSums{};
    read->prefixes = nullptr;
    releasePrefixes(&reader->prefixes);
    // Asked before anything is read: such a file is not read past its header.
    const bool tooLarge =
        sums && source->kind == SourceKind::file && isRegularFileLargerThan(source->fd, kMostImageBytes);
    read->headerBytes = readHeaderBytes(reader, source, &read->header, &read->failure);
    read->archive = ownArchiveKind(reader, source, read);
    if (read->archive != ArchiveKind::none)
        return;
    if (read->headerBytes < kShownHeaderBytes) {
        if (read->failure == nullptr)
            read->failure = kCantReadHeaderMessage;
        return;
    }
    if (sums)
        read->sumsFailure = tooLarge ? kTooLargeMessage : sumImage(reader, source, read, &read->sums);
    if (sums && read->sumsFailure == nullptr && reader->withPrefixes)
        read->prefixes = &reader->prefixes;
}

void readImageFile(ImageReader* reader, int fd, bool sums, const ImageSink* members, ImageRead* read)
{
    const ImageSource source = fileSource(fd);
    readImage(reader, &source, sums, read);
    if (read->archive == ArchiveKind::none)
        return;
    const ArchiveInput input = archiveInputOf(reader, &source, read);
    read->failure = readArchiveMembers(reader, &input, read->archive, sums, members);
}
