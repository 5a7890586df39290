// DAT files, the lists of known good dumps that collection managers match
// images against: read from their bytes (the Logiqx XML kind and the
// clrmamepro text kind), indexed once, and looked up by an image's sums,
// with a miss explained where the image is a known dump padded out (trimmed)
// or repeated (overdump).
#ifndef VELDRAM_DAT_DAT_H
#define VELDRAM_DAT_DAT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "sums/sums.h"

// Bounds on what one run reads, so that a hostile DAT costs little: no DAT
// larger than 64 MiB is read (the largest DAT of a cartridge system is a few
// MiB), and all the DATs of a run hold at most 1,000,000 games and as many
// roms. In an XML DAT, entities may expand to 1 MiB of text; past that, the
// text that entities give may be at most 10 times the DAT's own bytes.
constexpr size_t kMostDatBytes = size_t{64} << 20;
// The reason a DAT past that bound is not read; it names the bound.
inline constexpr char kDatTooLargeMessage[] = "larger than 64 MiB";
static_assert(kMostDatBytes == size_t{64} << 20, "kDatTooLargeMessage names the bound");
constexpr size_t kMostDatGames = 1000000;
constexpr size_t kMostDatRoms = 1000000;
constexpr unsigned long long kEntityTextAlwaysAllowed = 1 << 20;
constexpr float kMostEntityAmplification = 10.0f;

// Where a DAT gives no text: no serial, no game id.
constexpr size_t kNoText = SIZE_MAX;

// A rom's status: good where the DAT gives none.
enum class DatStatus : uint8_t { good, baddump, verified, nodump };

struct DatGame {
    size_t name;    // offsets into Dat::text
    size_t serial;  // the game's own (a clrmamepro DAT's), or kNoText
    size_t gameId;  // No-Intro's <game_id>, or kNoText
};

struct DatRom {
    size_t game;    // index into Dat::games
    size_t name;    // offsets into Dat::text
    size_t serial;  // the rom's own (No-Intro's attribute), or kNoText
    uint64_t size;
    uint32_t crc32;
    uint8_t sha1[kSha1Size];
    bool hasSize;
    bool hasCrc32;
    bool hasSha1;
    DatStatus status;
};

struct Sha1Key {
    uint8_t bytes[kSha1Size];
};

struct SizeCrc32Key {
    uint64_t size;
    uint32_t crc32;
};

// A DAT's author chooses its digests: hashed as they are, or by any hash
// known beforehand, they could all be made to fall into one bucket, and a
// million of them would take hours to index. Each index hashes with a key
// of its own, drawn when it is made.
struct Sha1KeyHash {
    uint64_t key;
    size_t operator()(const Sha1Key& sha1) const;
};

struct SizeCrc32KeyHash {
    uint64_t key;
    size_t operator()(const SizeCrc32Key& sizeCrc32) const;
};

inline bool operator==(const Sha1Key& a, const Sha1Key& b)
{
    return memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

inline bool operator==(const SizeCrc32Key& a, const SizeCrc32Key& b)
{
    return a.size == b.size && a.crc32 == b.crc32;
}

// The roms that share a size and CRC32, in DAT order: the first and last of
// them, and each one's next in DatIndex::nextSameSizeCrc32.
struct RomChain {
    size_t first;
    size_t last;
};

struct DatIndex {
    std::unordered_map<Sha1Key, size_t, Sha1KeyHash> bySha1;  // the first rom with it
    std::unordered_map<SizeCrc32Key, RomChain, SizeCrc32KeyHash> bySizeCrc32;
    std::vector<size_t> nextSameSizeCrc32;  // one for each rom; SIZE_MAX ends a chain
};

// The DATs of a run, in the order they were read, games and roms in DAT
// order, and the index over them; how often each game was matched.
struct Dat {
    std::vector<char> text;  // every name, serial and id, each ending in a zero byte
    std::vector<DatGame> games;
    std::vector<DatRom> roms;
    DatIndex index;
    std::vector<uint32_t> gameMatches;  // one for each game
};

// Why a DAT could not be read: for a DAT inside an archive, the member it
// is about (as the archive's walk names it; empty for the file itself).
struct DatMessage {
    char text[256];
    std::string member;
};

// Reads one DAT, of either kind, from all its bytes (at most kMostDatBytes:
// the caller reads the file), and adds its games to dat and to its index.
// False, with the reason in message, when the DAT cannot be read: dat is
// then as it was.
bool readDat(Dat* dat, const uint8_t* bytes, size_t size, DatMessage* message);

// Reads the DAT in the file open on fd, from where it stands (a file just
// opened: its start), and adds it to dat as readDat does: a plain file, or
// one gzip-compressed as an image may be. A file that is a .zip or .7z
// archive is walked as an archive of images is, within the same bounds, and
// each regular member named as a DAT (isDatMemberName) is read whole, in
// archive order, as a file of its own would be; an archive holding none
// cannot be read. On failure dat may keep the members read before the one
// that failed. fd stays open, the caller's to close.
bool readDatFile(Dat* dat, int fd, DatMessage* message);

// Whether an archive member of this name, length bytes, is a DAT: it ends in
// .dat or .xml, in any case.
bool isDatMemberName(const char* name, size_t length);

// Which form of the image matched an entry.
enum class DatMatch : uint8_t {
    none,
    sha1,       // as it is, by SHA-1
    crc32Size,  // as it is, by size and CRC32: the entry gives no SHA-1
    trimmed,    // padded out to the next power of two with 0x00 or 0xFF
    overdump,   // a part it repeats, the smallest that matches
};

struct DatLookup {
    DatMatch match;
    const DatRom* rom;       // the entry matched; null with none
    const DatRom* conflict;  // with none: an entry of the same size and CRC32 whose SHA-1 differs
};

// Looks an image up by its sums. An entry with a SHA-1 matches by it, one
// without by size and CRC32; where the image matches no entry, and the
// first entry of its size and CRC32 has another SHA-1, that one is the
// conflict. With no match and no conflict, the prefixes its pass kept
// (null: none) explain the miss: a size that is no power of two padded out
// to the next one, with 0x00 and then with 0xFF; a size that is a power of
// two whose upper half repeats its lower half (by CRC32), once or more, by
// each part it repeats, smallest first. A form so made is found by its size
// and CRC32, and confirmed by SHA-1 where the entry has one. The first
// entry in DAT order that matches is the one.
DatLookup lookUpImage(const Dat* dat, const ImageSums* sums, const SumsPrefixes* prefixes);

// Counts a match of the rom's game, for the tally below.
void noteDatMatch(Dat* dat, const DatRom* rom);

struct DatTally {
    size_t matched;     // games matched by at least one image
    size_t missing;     // games no image matched
    size_t duplicated;  // games matched by more than one image
};

DatTally tallyDat(const Dat* dat);

// The text at an offset of dat->text; null for kNoText.
const char* datText(const Dat* dat, size_t offset);
const char* datGameName(const Dat* dat, const DatRom* rom);
const char* datRomName(const Dat* dat, const DatRom* rom);
// The rom's serial, or else its game's; null when neither has one.
const char* datSerial(const Dat* dat, const DatRom* rom);
// "good", "baddump" or "verified"; a nodump rom never matches.
const char* datStatusName(DatStatus status);
// "sha1", "crc32+size", "trimmed", "overdump"; null for none.
const char* datMatchName(DatMatch match);

enum class SerialCheck { none, agrees, differs };

// Whether a DAT serial names the header's 4-byte game code: it agrees when
// one of the serials it lists (separated by commas or spaces) is the code,
// or a product code with the code as one of its parts ("AGB-AXVE-USA").
// none for a null serial.
SerialCheck checkSerial(const char* serial, const uint8_t gameCode[4]);

#endif
