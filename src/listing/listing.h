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
// On a terminal, the bytes of names, titles and codes that the terminal would
// obey show as '?'; an HTML link target stays the real name.
void selectListingStyle(const ListingOptions* options, bool terminal);

// A terminal acts on the bytes below 0x20 and on 0x7F instead of showing
// them: there they show as '?', one byte for one byte.
unsigned char shownByte(unsigned char byte, bool terminal);
void maskControlBytes(char* text);
// Text from outside the program (an argument, a name) on standard output: in
// HTML with & < > " as entities, on a terminal with control bytes as '?'.
void writeOutsideText(const char* text, bool html, bool terminal);

// What a row names: a file, or an image member of an archive file. The table
// shows "file/member"; an HTML link leads to the file.
struct RowName {
    const char* file;    // the base name of the argument
    const char* member;  // the member's path in the archive; null for a file
};

void writeOpening();
// A data row without its end of line; writeNoteSuffix ends it.
void printFileRow(const char* name, const CartridgeHeader* header);
void writeNoteSuffix(const char* notes);
void printErrorRow(const char* name, const char* message);
void printFileRow(const RowName* name, const CartridgeHeader* header);
void printErrorRow(const RowName* name, const char* message);
void writeClosing();

#endif
