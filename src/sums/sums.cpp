#include "sums/sums.h"

#include <zlib.h>

#include <cstring>

#ifndef VELDRAM_CRC32_FROM_ZLIB
#include <libdeflate.h>
#endif

#include "sums/sha1_library.h"

namespace {

struct SaveMarker {
    const char* text;
    size_t size;
    SaveType type;
};

// In order of preference; no marker is a prefix of another, so at one offset
// at most one matches.
const SaveMarker kSaveMarkers[] = {
    {"EEPROM_V", 8, SaveType::eeprom},   {"SRAM_V", 6, SaveType::sram},
    {"FLASH1M_V", 9, SaveType::flash1m}, {"FLASH512_V", 10, SaveType::flash512},
    {"FLASH_V", 7, SaveType::flash},
};

const char* const kSaveTypeNames[] = {nullptr, "EEPROM", "SRAM", "FLASH1M", "FLASH512", "FLASH"};

unsigned saveBit(SaveType type)
{
    return 1u << static_cast<unsigned>(type);
}

// Four bytes as one little-endian word, whatever the machine's order; the
// compiler makes this a single load.
uint32_t wordAt(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

constexpr uint32_t wordOf(const char (&text)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) | static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

// Every marker begins with one of these three words.
constexpr uint32_t kMarkerStarts[] = {wordOf("EEPR"), wordOf("SRAM"), wordOf("FLAS")};

// Bytes looked at together before any single offset is: without a branch per
// word, the compiler turns this into vector compares.
constexpr size_t kScanBlock = 256;

bool blockMayHoldMarker(const uint8_t* block)
{
    unsigned hit = 0;
    for (size_t at = 0; at < kScanBlock; at += 4) {
        uint32_t word = wordAt(block + at);
        hit |= static_cast<unsigned>(word == kMarkerStarts[0]) | static_cast<unsigned>(word == kMarkerStarts[1]) |
               static_cast<unsigned>(word == kMarkerStarts[2]);
    }
    return hit != 0;
}

// The markers that start at the 4-byte-aligned offsets from first to before
// last and end within size bytes.
unsigned markersAt(const uint8_t* data, size_t size, size_t first, size_t last)
{
    unsigned found = 0;
    for (size_t at = first; at < last; at += 4)
        for (const SaveMarker& marker : kSaveMarkers)
            if (marker.size <= size - at && memcmp(data + at, marker.text, marker.size) == 0)
                found |= saveBit(marker.type);
    return found;
}

// Looks for markers at the aligned offsets of data (which starts at an
// aligned offset of the image). Unless the data is the image's last, an
// offset is only looked at when the longest marker would end within data.
// Returns the first offset not looked at.
size_t scanForMarkers(unsigned* found, const uint8_t* data, size_t size, bool last)
{
    size_t limit = last ? size : size >= kSaveMarkerMost ? size - kSaveMarkerMost + 1 : 0;
    size_t at = 0;
    for (; at + kScanBlock <= limit; at += kScanBlock)
        if (blockMayHoldMarker(data + at))
            *found |= markersAt(data, size, at, at + kScanBlock);
    *found |= markersAt(data, size, at, limit);
    return (limit + 3) & ~static_cast<size_t>(3);
}

// A marker may start in one piece of data and end in the next: the bytes
// not yet looked at wait in the carry, at most a few before the next piece.
void scanPiece(SumsPass* pass, const uint8_t* data, size_t size)
{
    while (pass->carried > 0) {
        size_t taken = size < kSaveCarry - pass->carried ? size : kSaveCarry - pass->carried;
        memcpy(pass->carry + pass->carried, data, taken);
        pass->carried += taken;
        data += taken;
        size -= taken;
        if (pass->carried < kSaveCarry)
            return;
        size_t unchecked = kSaveCarry - scanForMarkers(&pass->savesFound, pass->carry, kSaveCarry, false);
        if (taken >= unchecked) {
            // The bytes not looked at are all still in data: go on there.
            data -= unchecked;
            size += unchecked;
            pass->carried = 0;
        } else {
            memmove(pass->carry, pass->carry + kSaveCarry - unchecked, unchecked);
            pass->carried = unchecked;
        }
    }
    size_t checked = scanForMarkers(&pass->savesFound, data, size, false);
    memcpy(pass->carry, data + checked, size - checked);
    pass->carried = size - checked;
}

SaveType preferredSave(unsigned found)
{
    for (const SaveMarker& marker : kSaveMarkers)
        if ((found & saveBit(marker.type)) != 0)
            return marker.type;
    return SaveType::none;
}

uint32_t updateCrc32(uint32_t crc, const uint8_t* data, size_t size)
{
#ifdef VELDRAM_CRC32_FROM_ZLIB
    // zlib takes at most 4 GiB a call.
    const size_t kMostPerCall = 1u << 30;
    for (size_t done = 0; done < size; done += kMostPerCall) {
        size_t part = size - done < kMostPerCall ? size - done : kMostPerCall;
        crc = static_cast<uint32_t>(crc32(crc, data + done, static_cast<uInt>(part)));
    }
    return crc;
#else
    return libdeflate_crc32(crc, data, size);
#endif
}

// The smallest power of two above size: where the next prefix ends.
uint64_t nextPrefixEnd(uint64_t size)
{
    uint64_t end = 1;
    while (end <= size)
        end <<= 1;
    return end;
}

// The pass has just reached a power of two: its sums so far are a prefix's.
void notePrefix(SumsPass* pass)
{
    SumsPrefixes* prefixes = pass->prefixes;
    void* copy = copySha1(pass->sha1);
    if (copy == nullptr || !finishSha1(copy, prefixes->sha1[prefixes->count]))
        prefixes->failed = true;
    prefixes->crc32[prefixes->count] = pass->crc32;
    prefixes->count++;
}

void addPiece(SumsPass* pass, const uint8_t* data, size_t size)
{
    pass->size += size;
    pass->crc32 = updateCrc32(pass->crc32, data, size);
    if (!addToSha1(pass->sha1, data, size))
        pass->failed = true;
    scanPiece(pass, data, size);
}

// Cuts the data at every power of two it reaches, for the prefix there.
void addPieceCutAtPrefixes(SumsPass* pass, const uint8_t* data, size_t size)
{
    while (size > 0 && pass->prefixes->count < kPrefixCount) {
        uint64_t toEnd = nextPrefixEnd(pass->size) - pass->size;
        size_t part = size < toEnd ? size : static_cast<size_t>(toEnd);
        addPiece(pass, data, part);
        data += part;
        size -= part;
        if (part == toEnd)
            notePrefix(pass);
    }
    if (size > 0)
        addPiece(pass, data, size);
}

// zlib's combination takes lengths in its own offset type; no image summed
// is near its limit.
uint32_t combineCrc32(uint32_t first, uint32_t second, uint64_t secondSize)
{
    return static_cast<uint32_t>(crc32_combine(first, second, static_cast<z_off_t>(secondSize)));
}

// SHA-1 of the logo area with the free bits cleared, on every real image.
const uint8_t kConsoleLogoSha1[kSha1Size] = {0x17, 0xda, 0xa0, 0xfe, 0xc0, 0x2f, 0xc3, 0x3c, 0x0f, 0x6a,
                                             0xbb, 0x54, 0x9a, 0x8b, 0x80, 0xb6, 0x61, 0x3b, 0x48, 0xee};

}  // namespace

const char* saveTypeName(SaveType type)
{
    return kSaveTypeNames[static_cast<int>(type)];
}

bool startSums(SumsPass* pass)
{
    *pass = SumsPass{};
    pass->sha1 = startSha1();
    return pass->sha1 != nullptr;
}

void keepPrefixes(SumsPass* pass, SumsPrefixes* prefixes)
{
    *prefixes = SumsPrefixes{};
    pass->prefixes = prefixes;
}

void addToSums(SumsPass* pass, const uint8_t* data, size_t size)
{
    if (pass->prefixes != nullptr)
        addPieceCutAtPrefixes(pass, data, size);
    else
        addPiece(pass, data, size);
}

bool finishSums(SumsPass* pass, ImageSums* sums)
{
    scanForMarkers(&pass->savesFound, pass->carry, pass->carried, true);
    sums->size = pass->size;
    sums->crc32 = pass->crc32;
    sums->save = preferredSave(pass->savesFound);
    if (pass->prefixes != nullptr)
        pass->prefixes->endSha1 = copySha1(pass->sha1);
    bool good = finishSha1(pass->sha1, sums->sha1) && !pass->failed;
    pass->sha1 = nullptr;
    return good;
}

void releasePrefixes(SumsPrefixes* prefixes)
{
    if (prefixes->endSha1 != nullptr)
        abandonSha1(prefixes->endSha1);
    prefixes->endSha1 = nullptr;
}

void movePrefixes(SumsPrefixes* from, SumsPrefixes* to)
{
    releasePrefixes(to);
    *to = *from;
    from->endSha1 = nullptr;
}

uint32_t crc32Doubled(uint32_t crc32, uint64_t size)
{
    return combineCrc32(crc32, crc32, size);
}

// The CRC32 of count fill bytes is built by doubling, so padding costs no
// pass over its bytes.
uint32_t crc32Padded(uint32_t crc32, uint8_t fill, uint64_t count)
{
    uint32_t fillCrc = 0;
    uint32_t run = updateCrc32(0, &fill, 1);
    uint64_t runSize = 1;
    for (uint64_t left = count; left > 0; left >>= 1) {
        if ((left & 1) != 0)
            fillCrc = combineCrc32(fillCrc, run, runSize);
        run = crc32Doubled(run, runSize);
        runSize <<= 1;
    }
    return combineCrc32(crc32, fillCrc, count);
}

bool sha1Padded(const SumsPrefixes* prefixes, uint8_t fill, uint64_t count, uint8_t digest[kSha1Size])
{
    void* state = prefixes->endSha1 != nullptr ? copySha1(prefixes->endSha1) : nullptr;
    if (state == nullptr)
        return false;
    uint8_t fillBytes[4096];
    memset(fillBytes, fill, sizeof fillBytes);
    bool good = true;
    for (uint64_t left = count; left > 0 && good;) {
        size_t part = left < sizeof fillBytes ? static_cast<size_t>(left) : sizeof fillBytes;
        good = addToSha1(state, fillBytes, part);
        left -= part;
    }
    if (!good) {
        abandonSha1(state);
        return false;
    }
    return finishSha1(state, digest);
}

void abandonSums(SumsPass* pass)
{
    if (pass->sha1 != nullptr)
        abandonSha1(pass->sha1);
    pass->sha1 = nullptr;
}

bool sha1Of(const uint8_t* data, size_t size, uint8_t digest[kSha1Size])
{
    void* state = startSha1();
    if (state == nullptr)
        return false;
    if (!addToSha1(state, data, size)) {
        abandonSha1(state);
        return false;
    }
    return finishSha1(state, digest);
}

bool maskedLogoDigest(const CartridgeHeader* header, uint8_t digest[kSha1Size])
{
    uint8_t logo[sizeof header->logo];
    memcpy(logo, header->logo, sizeof logo);
    logo[0x9C - offsetof(CartridgeHeader, logo)] &= static_cast<uint8_t>(~0x84);
    logo[0x9E - offsetof(CartridgeHeader, logo)] &= static_cast<uint8_t>(~0x03);
    return sha1Of(logo, sizeof logo, digest);
}

LogoCheck checkLogo(const CartridgeHeader* header)
{
    uint8_t digest[kSha1Size];
    if (!maskedLogoDigest(header, digest))
        return LogoCheck::unknown;
    return memcmp(digest, kConsoleLogoSha1, sizeof digest) == 0 ? LogoCheck::console : LogoCheck::other;
}
