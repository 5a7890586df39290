// What any DAT that reads must hold to: every name within the text and
// ended, every rom in a game, and every indexed rom found again by its own
// sums, as it is and as a part an image repeats.
#ifndef VELDRAM_FUZZ_DAT_CHECKS_H
#define VELDRAM_FUZZ_DAT_CHECKS_H

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dat/dat.h"
#include "dat/dat_build.h"

namespace dat_checks {

inline void fail(const char* what)
{
    fprintf(stderr, "dat: %s\n", what);
    abort();
}

inline void checkText(const Dat* dat, size_t offset, bool mayBeNone)
{
    if (offset == kNoText) {
        if (!mayBeNone)
            fail("a name is missing");
        return;
    }
    if (offset >= dat->text.size() || memchr(&dat->text[offset], '\0', dat->text.size() - offset) == nullptr)
        fail("a text lies outside the DAT's text or is not ended");
}

inline void checkFoundAgain(const Dat* dat, const DatRom* rom)
{
    if (rom->status == DatStatus::nodump || (!rom->hasSha1 && !(rom->hasSize && rom->hasCrc32)))
        return;
    ImageSums sums = {};
    sums.size = rom->size;
    sums.crc32 = rom->crc32;
    memcpy(sums.sha1, rom->sha1, kSha1Size);
    if (!rom->hasSha1)
        memset(sums.sha1, 0x5A, kSha1Size);
    DatLookup lookup = lookUpImage(dat, &sums, nullptr);
    if (lookup.rom == nullptr)
        fail("an indexed rom is not found by its own sums");
    if (lookup.match == DatMatch::sha1 && memcmp(lookup.rom->sha1, sums.sha1, kSha1Size) != 0)
        fail("a SHA-1 match with another SHA-1");
    if (lookup.match == DatMatch::crc32Size &&
        (lookup.rom->hasSha1 || lookup.rom->size != sums.size || lookup.rom->crc32 != sums.crc32))
        fail("a size and CRC32 match with another size or CRC32, or with a SHA-1");
}

// Reads the DAT's bytes with the given reader into a fresh Dat, indexes
// what it read, and checks it.
inline void readAndCheck(bool (*reader)(DatBuild*, const uint8_t*, size_t), const uint8_t* data, size_t size)
{
    Dat dat;
    DatMessage message = {};
    DatBuild build = {&dat, &message, SIZE_MAX};
    if (!reader(&build, data, size)) {
        if (message.text[0] == '\0' || strnlen(message.text, sizeof message.text) == sizeof message.text)
            fail("a failure without its message");
        return;
    }
    dat.gameMatches.resize(dat.games.size());
    indexRoms(&dat, 0);
    if (!dat.text.empty() && dat.text.back() != '\0')
        fail("the text does not end in a zero byte");
    for (const DatGame& game : dat.games) {
        checkText(&dat, game.name, false);
        checkText(&dat, game.serial, true);
        checkText(&dat, game.gameId, true);
    }
    uint8_t code[4] = {'A', 'X', 'V', 'E'};
    for (const DatRom& rom : dat.roms) {
        if (rom.game >= dat.games.size())
            fail("a rom outside every game");
        checkText(&dat, rom.name, false);
        checkText(&dat, rom.serial, true);
        checkSerial(datSerial(&dat, &rom), code);
        checkFoundAgain(&dat, &rom);
        noteDatMatch(&dat, &rom);
    }
    DatTally tally = tallyDat(&dat);
    if (tally.matched + tally.missing != dat.games.size() || tally.duplicated > tally.matched)
        fail("the tally does not add up");
}

}  // namespace dat_checks

#endif
