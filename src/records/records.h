// One JSON object a line for each image, for programs to read. Every string
// is valid UTF-8 and valid JSON; the controls that the listing masks on a
// terminal (C0, DEL, C1 and the bidi controls, see text/text.h) are
// written as \uXXXX, so a record is safe on a terminal as well as in a file
// or a pipe.
#ifndef VELDRAM_RECORDS_H
#define VELDRAM_RECORDS_H

#include <cstddef>
#include <cstdint>

#include "header/cartridge_header.h"
#include "sums/sums.h"

// What a record says of an image against the run's DATs (-d). Texts that
// do not apply are null.
enum class SerialAgreement { none, agrees, differs };

struct DatFields {
    const char* game;          // the DAT game matched, or the one missing
    const char* rom;           // the entry matched
    const char* status;        // its status: "good", "baddump", "verified"
    const char* match;         // "sha1", "crc32+size", "trimmed", "overdump"
    const char* serial;        // the entry's serial
    SerialAgreement serialOk;  // whether the header's game code agrees with it
    const char* conflict;      // the game of an entry whose size and CRC32 agree but SHA-1 differs
};

// What one record says. Pointers that do not apply are null.
struct ImageRecord {
    const char* argument;           // the command-line argument, as given; null for a DAT game no image matched
    const char* member;             // the archive member; null for a plain or gzip file
    // The member's name as the archive stores it, storedMemberLength bytes,
    // when that may differ from member; else null.
    const char* storedMember;
    size_t storedMemberLength;
    const CartridgeHeader* header;  // null when no header was read
    bool withSums;                  // the run asked for sums: the sum fields are written
    const ImageSums* sums;          // null when they could not be computed
    const char* error;              // why the file gave no header or no sums
    const DatFields* dat;           // with -d; null without, and no DAT fields are written
};

// Writes the record and its newline to standard output.
void writeRecord(const ImageRecord* record);

// The region a game code's fourth letter names, or null.
const char* regionName(uint8_t letter);

#endif
