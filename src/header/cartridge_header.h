// The Game Boy Advance cartridge header: the first 512 bytes of an image.
#ifndef VELDRAM_CARTRIDGE_HEADER_H
#define VELDRAM_CARTRIDGE_HEADER_H

#include <cstddef>
#include <cstdint>

// One field per hardware field, at its offset in the image. All bytes, so the
// struct has no padding and can be filled by a single read.
struct CartridgeHeader {
    uint8_t entryPoint[4];   // 0x000  ARM branch to the start of the program
    uint8_t logo[156];       // 0x004  compressed boot logo
    uint8_t title[12];       // 0x0A0  game title, zero-padded
    uint8_t gameCode[4];     // 0x0AC
    uint8_t makerCode[2];    // 0x0B0  two ASCII characters
    uint8_t fixedValue;      // 0x0B2  0x96 on real cartridges
    uint8_t unitCode;        // 0x0B3
    uint8_t deviceType;      // 0x0B4
    uint8_t reserved1[7];    // 0x0B5
    uint8_t version;         // 0x0BC
    uint8_t complement;      // 0x0BD  header checksum over 0x0A0-0x0BC
    uint8_t reserved2[2];    // 0x0BE
    uint8_t rest[320];       // 0x0C0  multiboot entry points and program code
};

static_assert(offsetof(CartridgeHeader, logo) == 0x004, "logo offset");
static_assert(offsetof(CartridgeHeader, title) == 0x0A0, "title offset");
static_assert(offsetof(CartridgeHeader, gameCode) == 0x0AC, "game code offset");
static_assert(offsetof(CartridgeHeader, makerCode) == 0x0B0, "maker code offset");
static_assert(offsetof(CartridgeHeader, fixedValue) == 0x0B2, "fixed value offset");
static_assert(offsetof(CartridgeHeader, unitCode) == 0x0B3, "unit code offset");
static_assert(offsetof(CartridgeHeader, deviceType) == 0x0B4, "device type offset");
static_assert(offsetof(CartridgeHeader, reserved1) == 0x0B5, "reserved offset");
static_assert(offsetof(CartridgeHeader, version) == 0x0BC, "version offset");
static_assert(offsetof(CartridgeHeader, complement) == 0x0BD, "complement offset");
static_assert(offsetof(CartridgeHeader, rest) == 0x0C0, "rest offset");
static_assert(sizeof(CartridgeHeader) == 512, "a header is read as 512 bytes");

// The bytes the complement is computed over: title through version.
enum : size_t {
    kComplementFirst = offsetof(CartridgeHeader, title),
    kComplementLast = offsetof(CartridgeHeader, version),
};
static_assert(kComplementLast - kComplementFirst + 1 == 29, "complement range");

struct MakerEntry {
    unsigned code;     // first code character in bits 8-15, second in bits 0-7
    const char* name;  // null in the end row
};

extern const MakerEntry MakerTable[];

// The title up to its first zero byte, at most 12 bytes, NUL-terminated, in
// the caller's buffer (which is returned), so that no call overwrites what
// another made.
enum : size_t { kTitleBufferSize = sizeof(CartridgeHeader::title) + 1 };
const char* extractTitle(const CartridgeHeader* header, char title[kTitleBufferSize]);

// The complement the header should carry at 0x0BD.
uint8_t computeComplement(const CartridgeHeader* header);

// The company the maker code stands for, or null when the code is unknown.
const char* findMakerName(const CartridgeHeader* header);

#endif
