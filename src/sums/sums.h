// What identifies a dump: the size, CRC32 and SHA-1 of the whole image and
// the save type its library strings name, all fed from one pass over the
// data; and whether the header's logo area is the one the console checks.
#ifndef VELDRAM_SUMS_H
#define VELDRAM_SUMS_H

#include <cstddef>
#include <cstdint>

#include "header/cartridge_header.h"

// Save types in order of preference: when an image names several, the first
// of them is its save type. Each is found by its marker string ("EEPROM_V",
// "SRAM_V", "FLASH1M_V", "FLASH512_V", "FLASH_V") at a 4-byte-aligned offset.
enum class SaveType { none, eeprom, sram, flash1m, flash512, flash };

// "EEPROM", "SRAM", "FLASH1M", "FLASH512", "FLASH"; null for none.
const char* saveTypeName(SaveType type);

enum : size_t {
    kSha1Size = 20,
    kSaveMarkerMost = 10,  // "FLASH512_V"
    // Marker bytes kept from one piece of data for the next: a marker that
    // starts in one piece may end in the next.
    kSaveCarry = 32,
};

struct ImageSums {
    uint64_t size;
    uint32_t crc32;
    uint8_t sha1[kSha1Size];
    SaveType save;
};

// Prefixes of an image whose sizes are powers of two, 1 byte to 64 MiB (the
// largest image summed).
enum : size_t { kPrefixCount = 27 };

// What a pass keeps, besides the sums, to tell what an image would be with
// its bytes cut back or padded out, without reading it again: the CRC32 and
// SHA-1 of each prefix whose size is a power of two (a part the image may
// repeat), and the SHA-1 state at its end, to go on over padding. A pass
// keeps them only when it is given them (keepPrefixes): without, it costs
// nothing more.
struct SumsPrefixes {
    uint32_t crc32[kPrefixCount];  // of the first 2^i bytes
    uint8_t sha1[kPrefixCount][kSha1Size];
    size_t count;                  // the prefixes the image reached
    void* endSha1;                 // once the pass is finished, until released
    bool failed;                   // the hash library failed on a prefix
};

// The running state of one pass. The SHA-1 state belongs to the platform's
// library; a pass that was started must be finished or abandoned.
struct SumsPass {
    uint64_t size;
    uint32_t crc32;
    void* sha1;
    bool failed;          // the hash library failed
    unsigned savesFound;  // one bit for each SaveType
    uint8_t carry[kSaveCarry];
    size_t carried;       // carry starts at a 4-byte-aligned offset
    SumsPrefixes* prefixes;
};

// False when the hash library cannot start a pass.
bool startSums(SumsPass* pass);
// Has the pass just started keep the prefixes, and the state at its end
// once it is finished; the caller releases them after that.
void keepPrefixes(SumsPass* pass, SumsPrefixes* prefixes);
void addToSums(SumsPass* pass, const uint8_t* data, size_t size);
// False when the hash library fails; the pass is over either way.
bool finishSums(SumsPass* pass, ImageSums* sums);
void abandonSums(SumsPass* pass);
void releasePrefixes(SumsPrefixes* prefixes);
// Hands the prefixes over, the SHA-1 state at their end with them: from
// keeps none, and what to held before is let go.
void movePrefixes(SumsPrefixes* from, SumsPrefixes* to);

// The CRC32 of data of the given size followed by the same data again, from
// the CRC32 of the data alone.
uint32_t crc32Doubled(uint32_t crc32, uint64_t size);

// The CRC32 an image would have with count bytes of fill after its end,
// from its own CRC32.
uint32_t crc32Padded(uint32_t crc32, uint8_t fill, uint64_t count);
// The SHA-1 an image would have with count bytes of fill after its end, from
// the end state its pass kept (the fill is hashed, count bytes of it). False
// when the hash library fails or the pass kept no end state.
bool sha1Padded(const SumsPrefixes* prefixes, uint8_t fill, uint64_t count, uint8_t digest[kSha1Size]);

// SHA-1 of a whole buffer; false when the hash library fails.
bool sha1Of(const uint8_t* data, size_t size, uint8_t digest[kSha1Size]);

// SHA-1 of the logo area, bytes 0x04-0x9F, with the bits a cartridge may set
// freely cleared: bits 2 and 7 of 0x9C, bits 0-1 of 0x9E. False when the
// hash library fails.
bool maskedLogoDigest(const CartridgeHeader* header, uint8_t digest[kSha1Size]);

enum class LogoCheck {
    console,  // the logo area holds the logo the console compares at boot
    other,    // it holds something else
    unknown,  // the hash library failed, so there is no telling
};

// What the logo area holds, known here only by its masked digest.
LogoCheck checkLogo(const CartridgeHeader* header);

#endif
