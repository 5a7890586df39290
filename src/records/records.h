// One JSON object a line for each image, for programs to read. Every string
// is valid UTF-8 and valid JSON; control characters (C0, DEL, C1) and the
// characters that reorder text (bidi controls) are written as \uXXXX, so a
// record is safe on a terminal as well as in a file or a pipe.
#ifndef VELDRAM_RECORDS_H
#define VELDRAM_RECORDS_H

#include <cstdint>

#include "header/cartridge_header.h"
#include "sums/sums.h"

// What one record says. Pointers that do not apply are null.
struct ImageRecord {
    const char* argument;           // the command-line argument, as given
    const char* member;             // the archive member; null for a plain or gzip file
    const CartridgeHeader* header;  // null when no header was read
    bool withSums;                  // the run asked for sums: the sum fields are written
    const ImageSums* sums;          // null when they could not be computed
    const char* error;              // why the file gave no header or no sums
};

// Writes the record and its newline to standard output.
void writeRecord(const ImageRecord* record);

// Whether a character would act on a terminal, or reorder text around it,
// instead of showing: C0 controls, DEL, C1 controls and the bidi controls.
bool isControlCharacter(char32_t c);

// The character a code-page-437 byte stands for; bytes below 0x20 and 0x7F
// stand for the control characters of the same value.
char32_t cp437Character(uint8_t byte);

// The region a game code's fourth letter names, or null.
const char* regionName(uint8_t letter);

#endif
