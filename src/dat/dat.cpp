/*
 * Adds one DAT to the run's lists, all or nothing, and answers for its entries afterwards. readDat
 * picks a parser by the first bytes, lets it append to the vectors, then either cuts them back to
 * their old sizes or brings gameMatches and the index up to date. Matches noted per game are
 * summed by tallyDat. The text functions return pointers into dat->text, which reading another DAT
 * may move.
 */
#include "dat/dat.h"

#include "dat/dat_build.h"

namespace {

const uint8_t kUtf8Mark[] = {0xEF, 0xBB, 0xBF};

bool isSpace(uint8_t byte)
{
    return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
}

// An XML DAT begins with markup, after a byte order mark and blank space
// perhaps; so does one in UTF-16, which expat reads too.
bool looksLikeXml(const uint8_t* bytes, size_t size)
{
    size_t at = 0;
    if (size >= sizeof kUtf8Mark && memcmp(bytes, kUtf8Mark, sizeof kUtf8Mark) == 0)
        at = sizeof kUtf8Mark;
    while (at < size && isSpace(bytes[at]))
        at++;
    // The scan above stops at a UTF-16 mark, which is neither blank nor '<', so the mark alone
    // decides.
    bool utf16Mark = size >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF));
    return utf16Mark || (at < size && bytes[at] == '<');
}

bool readEitherKind(DatBuild* build, const uint8_t* bytes, size_t size)
{
    if (size > kMostDatBytes)
        return failWith(build, kDatTooLargeMessage);
    if (looksLikeXml(bytes, size))
        return readXmlDat(build, bytes, size);
    if (size >= sizeof kUtf8Mark && memcmp(bytes, kUtf8Mark, sizeof kUtf8Mark) == 0)
        return readTextDat(build, bytes + sizeof kUtf8Mark, size - sizeof kUtf8Mark);
    return readTextDat(build, bytes, size);
}

// Each character of a serial that ends one of its parts.
bool endsSerialPart(char c)
{
    return c == '\0' || c == ',' || c == ' ' || c == '-';
}

}  // namespace

bool readDat(Dat* dat, const uint8_t* bytes, size_t size, DatMessage* message)
{
    const size_t texts = dat->text.size();
    const size_t games = dat->games.size();
    const size_t roms = dat->roms.size();
    DatBuild build = {dat, message, SIZE_MAX};
    if (!readEitherKind(&build, bytes, size)) {
        dat->text.resize(texts);
        dat->games.resize(games);
        dat->roms.resize(roms);
        return false;
    }
    dat->gameMatches.resize(dat->games.size());
    // Indexed only once the whole DAT is in, as the index would otherwise keep numbers of roms
    // that a failure cuts off.
    indexRoms(dat, roms);
    return true;
}

void noteDatMatch(Dat* dat, const DatRom* rom)
{
    // The count stops at its maximum, as wrapping to zero would turn a matched game into a missing
    // one.
    if (dat->gameMatches[rom->game] < UINT32_MAX)
        dat->gameMatches[rom->game]++;
}

DatTally tallyDat(const Dat* dat)
{
    DatTally tally = {};
    for (uint32_t matches : dat->gameMatches) {
        // A game matched three times counts as matched and as duplicated, so only matched and
        // missing add up to all games.
        tally.matched += matches > 0 ? 1 : 0;
        tally.missing += matches == 0 ? 1 : 0;
        tally.duplicated += matches > 1 ? 1 : 0;
    }
    return tally;
}

const char* datText(const Dat* dat, size_t offset)
{
    return offset == kNoText ? nullptr : dat->text.data() + offset;
}

const char* datGameName(const Dat* dat, const DatRom* rom)
{
    return datText(dat, dat->games[rom->game].name);
}

const char* datRomName(const Dat* dat, const DatRom* rom)
{
    return datText(dat, rom->name);
}

const char* datSerial(const Dat* dat, const DatRom* rom)
{
    return datText(dat, rom->serial != kNoText ? rom->serial : dat->games[rom->game].serial);
}

const char* datStatusName(DatStatus status)
{
    static const char* const kNames[] = {"good", "baddump", "verified", "nodump"};
    return kNames[static_cast<int>(status)];
}

const char* datMatchName(DatMatch match)
{
    static const char* const kNames[] = {nullptr, "sha1", "crc32+size", "trimmed", "overdump"};
    return kNames[static_cast<int>(match)];
}

SerialCheck checkSerial(const char* serial, const uint8_t gameCode[4])
{
    if (serial == nullptr)
        return SerialCheck::none;
    const char* part = serial;
    for (const char* at = serial;; at++) {
        if (!endsSerialPart(*at))
            continue;
        // The length test comes first, so memcmp stays inside the part. For the code AXVE,
        // "AGB-AXVE-USA" gives AGB, too short, then AXVE, which agrees; an empty serial has one
        // empty part and differs.
        if (at - part == 4 && memcmp(part, gameCode, 4) == 0)
            return SerialCheck::agrees;
        if (*at == '\0')
            return SerialCheck::differs;
        part = at + 1;
    }
}
