// How the two DAT readers add what they read: a game at a time, its roms
// within it, each field as the text the DAT gives, checked and converted in
// one place for both.
#ifndef VELDRAM_DAT_DAT_BUILD_H
#define VELDRAM_DAT_DAT_BUILD_H

#include <cstddef>
#include <string_view>

#include "dat/dat.h"

// One DAT being read into a Dat; a reader that fails leaves the rest to
// readDat, which takes back what it added.
struct DatBuild {
    Dat* dat;
    DatMessage* message;
    size_t game;  // the game open; SIZE_MAX between games
};

// A rom's fields as the DAT gives them; an empty one is not given.
struct RomText {
    std::string_view name;
    std::string_view size;
    std::string_view crc32;
    std::string_view sha1;
    std::string_view status;  // "baddump", "nodump", "verified", anything else good
    std::string_view serial;
};

// Where a rom's field of the given key goes; null for a key not read. The
// status comes under a key of each kind's own ("status", "flags").
std::string_view* romField(RomText* rom, std::string_view key, std::string_view statusKey);

// Each writes why into the message and returns false when the DAT cannot be
// read on; the reader then tells where (placeFailure), as only it knows.
bool openGame(DatBuild* build, std::string_view name);
bool addRom(DatBuild* build, const RomText* rom);
void setGameSerial(DatBuild* build, std::string_view serial);
void setGameId(DatBuild* build, std::string_view gameId);
void closeGame(DatBuild* build);

// Writes text as the message (about the DAT as a whole, until
// placeFailure says where); false.
bool failWith(DatBuild* build, const char* text);
// Writes before, at most the first 48 bytes of value, and after; false.
bool failWithText(DatBuild* build, const char* before, std::string_view value, const char* after);
// Puts "line N: " before the message written; false.
bool placeFailure(DatBuild* build, unsigned long line);
// failWith and placeFailure at once.
bool failAt(DatBuild* build, unsigned long line, const char* text);

extern const char kNotADatMessage[];

// The two kinds of DAT, from all their bytes (a UTF-8 byte order mark
// already skipped for the text kind).
bool readXmlDat(DatBuild* build, const uint8_t* bytes, size_t size);
bool readTextDat(DatBuild* build, const uint8_t* bytes, size_t size);

// Adds the roms from first on to the index.
void indexRoms(Dat* dat, size_t first);

#endif
