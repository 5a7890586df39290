// The listing: opening lines, one row per file, closing lines, on stdout.
#ifndef VELDRAM_LISTING_H
#define VELDRAM_LISTING_H

#include "header/cartridge_header.h"

// The run's flags, each 0 or 1, set by the option pass.
struct ListingOptions {
    int ansi;
    int html;
    int producer;
};

enum class ListingStyle { plain, ansi, html };

// html wins over ansi, ansi over plain. Fixed for the rest of the run.
void selectListingStyle(const ListingOptions* options);

void writeOpening();
// A data row without its end of line; writeNoteSuffix ends it.
void printFileRow(const char* name, const CartridgeHeader* header);
void writeNoteSuffix(const char* notes);
void printErrorRow(const char* name, const char* message);
void writeClosing();

#endif
