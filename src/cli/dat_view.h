// What the run's DATs say of each image, as a row's notes and a record's
// fields, the rows of the DAT games no image matched, and the count that
// ends a run on a terminal.
#ifndef VELDRAM_CLI_DAT_VIEW_H
#define VELDRAM_CLI_DAT_VIEW_H

#include <cstddef>
#include <cstdio>

#include "dat/dat.h"
#include "header/cartridge_header.h"
#include "listing/listing.h"
#include "records/records.h"

// One image's lookup, and its header's game code against the entry's serial.
struct DatView {
    DatLookup lookup;
    const char* serial;  // the entry's, or its game's; null when none
    SerialCheck serialCheck;
};

// Looks the image up and counts the match in dat's tally; an image without
// sums (null) is looked up in nothing.
DatView viewImage(Dat* dat, const CartridgeHeader* header, const ImageSums* sums, const SumsPrefixes* prefixes);

// The record's DAT fields; all null for an image without sums.
DatFields datFields(const Dat* dat, const DatView* view, const ImageSums* sums);

// The notes that follow a data row's others: "[= NAME]", with ", trimmed"
// or ", overdump" before the bracket when a repair matched, then "[bad dump]"
// for an entry of that status and "[DAT serial XXXX]" where the header's
// game code differs from the entry's serial; "[not in DAT]" for no match.
// Returns the pieces written into pieces (room for kDatNotePieces).
enum : size_t { kDatNotePieces = 7 };
size_t datNotes(const Dat* dat, const DatView* view, NotePiece* pieces);

// After the images: a row, or a record, for each DAT game no image matched,
// in DAT order. Stops early when standard output fails.
void listMissingGames(const Dat* dat, const Listing* listing, bool records);

// The line that counts the DAT's games matched, missing and duplicated and
// the images in no DAT.
void writeDatTally(FILE* stream, const Dat* dat, size_t imagesNotInDat);

#endif
