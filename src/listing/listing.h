// The listing: opening lines, one row per file, closing lines, on stdout.
#ifndef VELDRAM_LISTING_H
#define VELDRAM_LISTING_H

#include "header/cartridge_header.h"
#include "listing/outside_text.h"

// The run's flags, each 0 or 1, set by the option pass.
struct ListingOptions {
    int ansi;
    int html;
    int producer;
};

enum class ListingStyle { plain, ansi, html };

// What a row names: a file, or an image member of an archive file. The table
// shows "file/member"; an HTML link leads to the file.
struct RowName {
    const char* file;    // the base name of the argument, or a walked file's path from it
    const char* member;  // the member's path in the archive; null for a file
    // Where the HTML link points: a relative path, each segment
    // percent-encoded and its slashes kept; null: at file, one name, a slash
    // in it encoded too. Empty: nowhere, as for standard input or a folder;
    // the row is written without a link.
    const char* link;
};

// One run's listing: its style, where it goes and how wide its File column
// is. The caller owns it; selectListingStyle sets it up.
struct Listing {
    ListingStyle style;
    TextForm form;
    size_t nameWidth;
};

// html wins over ansi, ansi over plain. Fixed for the rest of the run, as is
// output, which says where standard output goes: into a file or a pipe the
// bytes are those of the code page 437 table; on a terminal, text from
// outside is shown as writeOutsideText shows it, and a UTF-8 terminal gets
// the frame in UTF-8. An HTML link target stays the real name.
void selectListingStyle(Listing* listing, const ListingOptions* options, const TextForm* output);

// On a UTF-8 terminal the File column is as wide as the widest name (never
// narrower than 20); every name is given here before writeOpening.
void widenNameColumn(Listing* listing, const char* name);

void writeOpening(const Listing* listing);
// A data row without its end of line; writeNotePieces ends it.
void printFileRow(const Listing* listing, const RowName* name, const CartridgeHeader* header);
// The notes as pieces, each the program's own text or text from outside (a
// DAT's names), which goes as a file name does: masked on a terminal,
// escaped in HTML.
struct NotePiece {
    const char* text;
    bool outside;
};
void writeNotePieces(const Listing* listing, const NotePiece* pieces, size_t count);
void printErrorRow(const Listing* listing, const RowName* name, const char* message);
// A row for what no file gave (a DAT game no image matched): the message
// where an error row has it, under an empty File column and, in HTML,
// without a link; writeNotePieces ends it.
void printUnlinkedRow(const Listing* listing, const char* message);
void writeClosing(const Listing* listing);

#endif
