// A DAT file's bytes, read whole into memory through the reader the images
// go through, and bounded as it is.
#include <cstdio>
#include <memory>
#include <vector>

#include "archive/archive.h"
#include "dat/dat.h"
#include "reading/file_input.h"

namespace {

bool fail(DatMessage* message, const char* text)
{
    snprintf(message->text, sizeof message->text, "%s", text);
    return false;
}

// All the file's bytes, one more than kMostDatBytes at the most: a DAT that
// fills the bound is read no further.
bool readAll(FileInput* input, int fd, std::vector<uint8_t>* bytes, DatMessage* message)
{
    bytes->resize(kHeaderReadMost);
    long got = beginFileRead(input, fd, bytes->data(), kHeaderReadMost);
    if (got < 0)
        return fail(message, "the file cannot be read, or its compressed data is damaged");
    bytes->resize(static_cast<size_t>(got));
    if (fileIsPlain(input) && archiveKind(bytes->data(), bytes->size()) != ArchiveKind::none)
        return fail(message, "a DAT inside a .zip or .7z archive is not read: unpack it first");
    uint8_t piece[kWholeInputPiece];
    while (bytes->size() <= kMostDatBytes && (got = readFileMore(input, piece, sizeof piece, kMostDatBytes + sizeof piece)) > 0)
        bytes->insert(bytes->end(), piece, piece + got);
    if (got == kInputPassedBound)
        return fail(message, "larger than 64 MiB");
    if (got < 0)
        return fail(message, "the file cannot be read, or its compressed data is damaged");
    return true;
}

}  // namespace

bool readDatFile(Dat* dat, int fd, DatMessage* message)
{
    std::unique_ptr<FileInput> input(new FileInput);
    startFileInput(input.get());
    std::vector<uint8_t> bytes;
    bool read = readAll(input.get(), fd, &bytes, message);
    endFileInput(input.get());
    return read && readDat(dat, bytes.data(), bytes.size(), message);
}
