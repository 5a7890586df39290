/*
 * Looks each image up in the DAT once, and turns the resulting view into either record fields or
 * row notes, so both outputs rest on the same lookup. The lookup also counts the match in the
 * DAT's shared state. The missing-games list and the closing tally read that state, so they belong
 * after the last image has been viewed.
 */
#include "cli/dat_view.h"

namespace {

const char kMissingMessage[] = "Missing";

// Each result closes the bracket that datNotes opens with "[= ", so a new case must end in "]"
// too.
const char* matchEnding(DatMatch match)
{
    switch (match) {
    case DatMatch::trimmed: return ", trimmed]";
    case DatMatch::overdump: return ", overdump]";
    default: return "]";
    }
}

SerialAgreement agreement(SerialCheck check)
{
    switch (check) {
    case SerialCheck::agrees: return SerialAgreement::agrees;
    case SerialCheck::differs: return SerialAgreement::differs;
    default: return SerialAgreement::none;
    }
}

void writeMissingRecord(const char* game)
{
    DatFields fields = {};
    fields.game = game;
    // The values follow ImageRecord's field order, and the record points at the local fields, so
    // it must be written before this function returns.
    const ImageRecord record = {nullptr, nullptr, nullptr, 0, nullptr, true, nullptr, kMissingMessage, &fields};
    writeRecord(&record);
}

void writeMissingRow(const Listing* listing, const char* game)
{
    printUnlinkedRow(listing, kMissingMessage);
    // The flag is true for the name taken from the DAT and false for the fixed text around it.
    const NotePiece pieces[] = {{"[= ", false}, {game, true}, {"]", false}};
    writeNotePieces(listing, pieces, sizeof pieces / sizeof pieces[0]);
}

}  // namespace

DatView viewImage(Dat* dat, const CartridgeHeader* header, const ImageSums* sums, const SumsPrefixes* prefixes)
{
    DatView view = {{DatMatch::none, nullptr, nullptr}, nullptr, SerialCheck::none};
    if (sums == nullptr)
        return view;
    view.lookup = lookUpImage(dat, sums, prefixes);
    if (view.lookup.rom == nullptr)
        return view;
    // Reached only with an entry found, once per call: viewing the same image twice would count it
    // twice.
    noteDatMatch(dat, view.lookup.rom);
    view.serial = datSerial(dat, view.lookup.rom);
    view.serialCheck = checkSerial(view.serial, header->gameCode);
    return view;
}

DatFields datFields(const Dat* dat, const DatView* view, const ImageSums* sums)
{
    DatFields fields = {};
    const DatRom* rom = view->lookup.rom;
    if (sums == nullptr)
        return fields;
    // Set before the test for a match, so that a conflict is reported even when no entry was
    // chosen.
    if (view->lookup.conflict != nullptr)
        fields.conflict = datGameName(dat, view->lookup.conflict);
    if (rom == nullptr)
        return fields;
    fields.game = datGameName(dat, rom);
    fields.rom = datRomName(dat, rom);
    fields.status = datStatusName(rom->status);
    fields.match = datMatchName(view->lookup.match);
    fields.serial = view->serial;
    fields.serialOk = agreement(view->serialCheck);
    return fields;
}

size_t datNotes(const Dat* dat, const DatView* view, NotePiece* pieces)
{
    const DatRom* rom = view->lookup.rom;
    // A view made without sums has no entry either, and gets this same note.
    if (rom == nullptr) {
        pieces[0] = NotePiece{"[not in DAT]", false};
        return 1;
    }
    size_t count = 0;
    pieces[count++] = NotePiece{"[= ", false};
    pieces[count++] = NotePiece{datGameName(dat, rom), true};
    pieces[count++] = NotePiece{matchEnding(view->lookup.match), false};
    if (rom->status == DatStatus::baddump)
        pieces[count++] = NotePiece{"[bad dump]", false};
    // With a bad dump as well, these three bring the count to 3 + 1 + 3 = 7, exactly
    // kDatNotePieces; another note needs that constant raised.
    if (view->serialCheck == SerialCheck::differs) {
        pieces[count++] = NotePiece{"[DAT serial ", false};
        pieces[count++] = NotePiece{view->serial, true};
        pieces[count++] = NotePiece{"]", false};
    }
    return count;
}

void listMissingGames(const Dat* dat, const Listing* listing, bool records)
{
    for (size_t game = 0; game < dat->games.size() && !ferror(stdout); game++) {
        if (dat->gameMatches[game] != 0)
            continue;
        const char* name = datText(dat, dat->games[game].name);
        if (records)
            writeMissingRecord(name);
        else
            writeMissingRow(listing, name);
    }
}

void writeDatTally(FILE* stream, const Dat* dat, size_t imagesNotInDat)
{
    const DatTally tally = tallyDat(dat);
    fprintf(stream, "DAT games: %lu matched, %lu missing, %lu duplicated; images not in the DAT: %lu\n",
            static_cast<unsigned long>(tally.matched), static_cast<unsigned long>(tally.missing),
            static_cast<unsigned long>(tally.duplicated), static_cast<unsigned long>(imagesNotInDat));
}
