/*
 * Turns the text fields of games and roms into entries of a Dat, refusing malformed ones with a
 * message. A reader calls openGame, then addRom and the setters, then closeGame; build->game
 * carries the open game's index between these calls and ties each rom to it. Strings are copied
 * into dat->text and kept as offsets. A failure may leave entries already added, which readDat
 * removes.
 */
#include "dat/dat_build.h"

#include <cstdio>

namespace {

constexpr size_t kNoGame = SIZE_MAX;

// Returns an offset, as growing the vector may move the text. The view must not point into
// dat->text itself, since insert cannot take a range of its own vector.
size_t addText(Dat* dat, std::string_view text)
{
    size_t offset = dat->text.size();
    dat->text.insert(dat->text.end(), text.begin(), text.end());
    dat->text.push_back('\0');
    return offset;
}

size_t addTextIfGiven(Dat* dat, std::string_view text)
{
    return text.empty() ? kNoText : addText(dat, text);
}

// The value of each byte as a hexadecimal digit, 0xFF for any other byte: a
// table, as digits and letters come in no order a branch could learn.
struct HexTable {
    uint8_t value[256];
};

constexpr HexTable makeHexTable()
{
    HexTable table = {};
    // A zero left in the table would pass for the digit 0.
    for (int byte = 0; byte < 256; byte++)
        table.value[byte] = 0xFF;
    for (int digit = 0; digit < 10; digit++)
        table.value['0' + digit] = static_cast<uint8_t>(digit);
    for (int letter = 0; letter < 6; letter++) {
        table.value['a' + letter] = static_cast<uint8_t>(10 + letter);
        table.value['A' + letter] = static_cast<uint8_t>(10 + letter);
    }
    return table;
}

constexpr HexTable kHex = makeHexTable();

uint8_t hexDigit(char c)
{
    return kHex.value[static_cast<uint8_t>(c)];
}

bool isHex(std::string_view text, size_t digits)
{
    // A digit's value leaves the high four bits clear and 0xFF sets them, so one test after the
    // loop covers every character.
    uint8_t any = 0;
    for (char c : text)
        any |= hexDigit(c);
    return text.size() == digits && (any & 0xF0) == 0;
}

// Expects digits that passed isHex, at most 8 of them: "1f" gives 1, then 1 * 16 + 15 = 31.
uint32_t hexValue(std::string_view text)
{
    uint32_t value = 0;
    for (char c : text)
        value = value << 4 | hexDigit(c);
    return value;
}

// A size in decimal digits, up to 2^64 - 1.
bool parseSize(std::string_view text, uint64_t* size)
{
    if (text.empty() || text.size() > 20)
        return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, which could wrap. After 1844674407370955161 a last digit 5
        // gives exactly 2^64 - 1 and passes; with 6 the limit drops to 1844674407370955160 and the
        // size is refused.
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    *size = value;
    return true;
}

DatStatus statusOf(std::string_view text)
{
    if (text == "baddump")
        return DatStatus::baddump;
    if (text == "nodump")
        return DatStatus::nodump;
    if (text == "verified")
        return DatStatus::verified;
    return DatStatus::good;
}

// A field not given only leaves its flag false; one given but malformed fails the DAT.
bool convertSums(DatBuild* build, const RomText* text, DatRom* rom)
{
    rom->hasSize = !text->size.empty();
    if (rom->hasSize && !parseSize(text->size, &rom->size))
        return failWithText(build, "rom size \"", text->size, "\" is not a number");
    rom->hasCrc32 = !text->crc32.empty();
    if (rom->hasCrc32 && !isHex(text->crc32, 8))
        return failWithText(build, "rom crc \"", text->crc32, "\" is not 8 hexadecimal digits");
    if (rom->hasCrc32)
        rom->crc32 = hexValue(text->crc32);
    rom->hasSha1 = !text->sha1.empty();
    if (rom->hasSha1 && !isHex(text->sha1, 2 * kSha1Size))
        return failWithText(build, "rom sha1 \"", text->sha1, "\" is not 40 hexadecimal digits");
    for (size_t i = 0; rom->hasSha1 && i < kSha1Size; i++)
        rom->sha1[i] = static_cast<uint8_t>(hexValue(text->sha1.substr(2 * i, 2)));
    return true;
}

}  // namespace

// External linkage comes from the header's extern declaration; a const here would otherwise be
// local to this file.
const char kNotADatMessage[] = "not a DAT: neither XML nor clrmamepro text";

static_assert(kMostDatGames == 1000000 && kMostDatRoms == 1000000, "the messages name the bounds");

bool failWith(DatBuild* build, const char* text)
{
    snprintf(build->message->text, sizeof build->message->text, "%s", text);
    return false;
}

// A value from the DAT shows its first bytes only, so that the message has
// room for the rest.
bool failWithText(DatBuild* build, const char* before, std::string_view value, const char* after)
{
    // The view need not end in a zero byte, so the precision bounds what snprintf reads.
    const int shown = static_cast<int>(value.size() < 48 ? value.size() : 48);
    snprintf(build->message->text, sizeof build->message->text, "%s%.*s%s", before, shown, value.data(), after);
    return false;
}

bool placeFailure(DatBuild* build, unsigned long line)
{
    // Copied first, as snprintf must not read from the buffer it writes. At most 200 bytes are
    // kept, which leaves room for the longest line number in the 256.
    DatMessage why = *build->message;
    snprintf(build->message->text, sizeof build->message->text, "line %lu: %.200s", line, why.text);
    return false;
}

bool failAt(DatBuild* build, unsigned long line, const char* text)
{
    failWith(build, text);
    return placeFailure(build, line);
}

bool openGame(DatBuild* build, std::string_view name)
{
    Dat* dat = build->dat;
    if (build->game != kNoGame)
        return failWith(build, "a game inside a game");
    if (name.empty())
        return failWith(build, "a game without a name");
    if (dat->games.size() >= kMostDatGames)
        return failWith(build, "more than 1000000 games");
    build->game = dat->games.size();
    dat->games.push_back(DatGame{addText(dat, name), kNoText, kNoText});
    return true;
}

bool addRom(DatBuild* build, const RomText* text)
{
    Dat* dat = build->dat;
    if (build->game == kNoGame)
        return failWith(build, "a rom outside a game");
    if (text->name.empty())
        return failWith(build, "a rom without a name");
    if (dat->roms.size() >= kMostDatRoms)
        return failWith(build, "more than 1000000 roms");
    DatRom rom = {};
    // Converted before any text is added, so a refused rom leaves nothing behind.
    if (!convertSums(build, text, &rom))
        return false;
    rom.game = build->game;
    rom.status = statusOf(text->status);
    rom.name = addText(dat, text->name);
    rom.serial = addTextIfGiven(dat, text->serial);
    dat->roms.push_back(rom);
    return true;
}

// Keys are compared exactly, case included, so "CRC" gives null.
std::string_view* romField(RomText* rom, std::string_view key, std::string_view statusKey)
{
    if (key == "name")
        return &rom->name;
    if (key == "size")
        return &rom->size;
    if (key == "crc")
        return &rom->crc32;
    if (key == "sha1")
        return &rom->sha1;
    if (key == statusKey)
        return &rom->status;
    if (key == "serial")
        return &rom->serial;
    return nullptr;
}

// Ignored between games. A second serial replaces the first, whose text stays in dat->text unused;
// an empty one sets kNoText again.
void setGameSerial(DatBuild* build, std::string_view serial)
{
    if (build->game != kNoGame)
        build->dat->games[build->game].serial = addTextIfGiven(build->dat, serial);
}

void setGameId(DatBuild* build, std::string_view gameId)
{
    if (build->game != kNoGame)
        build->dat->games[build->game].gameId = addTextIfGiven(build->dat, gameId);
}

// The game stays listed even without roms, and tallyDat then counts it as missing.
void closeGame(DatBuild* build)
{
    build->game = kNoGame;
}
