#include <cstring>
#include <ctime>
#include <random>

#include "dat/dat.h"
#include "dat/dat_build.h"

namespace {

constexpr size_t kChainEnd = SIZE_MAX;

// One form of an image, as it is or repaired: its size and CRC32, and its
// SHA-1, worked out only when an entry asks for it.
struct ImageForm {
    uint64_t size;
    uint32_t crc32;
    bool sha1Known;
    uint8_t sha1[kSha1Size];
    // The padding that makes this form, for its SHA-1: count fill bytes.
    const SumsPrefixes* prefixes;
    uint8_t fill;
    uint64_t count;
};

ImageForm formOf(uint64_t size, uint32_t crc32, const uint8_t sha1[kSha1Size])
{
    ImageForm form = {};
    form.size = size;
    form.crc32 = crc32;
    form.sha1Known = true;
    memcpy(form.sha1, sha1, kSha1Size);
    return form;
}

ImageForm paddedForm(const ImageSums* sums, const SumsPrefixes* prefixes, uint8_t fill, uint64_t paddedSize)
{
    ImageForm form = {};
    form.count = paddedSize - sums->size;
    form.size = paddedSize;
    form.crc32 = crc32Padded(sums->crc32, fill, form.count);
    form.prefixes = prefixes;
    form.fill = fill;
    return form;
}

// Whether the form's SHA-1 is the rom's, hashing the padding first if need be.
bool sameSha1(ImageForm* form, const DatRom* rom)
{
    if (!form->sha1Known) {
        if (!sha1Padded(form->prefixes, form->fill, form->count, form->sha1))
            return false;
        form->sha1Known = true;
    }
    return memcmp(form->sha1, rom->sha1, kSha1Size) == 0;
}

bool isPowerOfTwo(uint64_t size)
{
    return size != 0 && (size & (size - 1)) == 0;
}

unsigned log2Of(uint64_t powerOfTwo)
{
    unsigned exponent = 0;
    while ((uint64_t{1} << exponent) < powerOfTwo)
        exponent++;
    return exponent;
}

uint64_t nextPowerOfTwo(uint64_t size)
{
    uint64_t power = 1;
    while (power < size)
        power <<= 1;
    return power;
}

const DatRom* romBySha1(const Dat* dat, const uint8_t sha1[kSha1Size])
{
    Sha1Key key;
    memcpy(key.bytes, sha1, kSha1Size);
    auto found = dat->index.bySha1.find(key);
    return found == dat->index.bySha1.end() ? nullptr : &dat->roms[found->second];
}

// The first rom of the form's size and CRC32 that it matches: by SHA-1
// where the rom has one, else by size and CRC32. *conflict is the first
// whose SHA-1 differs.
const DatRom* romBySizeCrc32(const Dat* dat, ImageForm* form, const DatRom** conflict)
{
    auto found = dat->index.bySizeCrc32.find(SizeCrc32Key{form->size, form->crc32});
    if (found == dat->index.bySizeCrc32.end())
        return nullptr;
    for (size_t at = found->second.first; at != kChainEnd; at = dat->index.nextSameSizeCrc32[at]) {
        const DatRom* rom = &dat->roms[at];
        if (!rom->hasSha1 || sameSha1(form, rom))
            return rom;
        if (*conflict == nullptr)
            *conflict = rom;
    }
    return nullptr;
}

// The image padded out to the next power of two, with 0x00 and then 0xFF.
const DatRom* matchTrimmed(const Dat* dat, const ImageSums* sums, const SumsPrefixes* prefixes)
{
    if (sums->size == 0 || isPowerOfTwo(sums->size))
        return nullptr;
    for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
        ImageForm form = paddedForm(sums, prefixes, fill, nextPowerOfTwo(sums->size));
        const DatRom* ignored = nullptr;
        const DatRom* rom = romBySizeCrc32(dat, &form, &ignored);
        if (rom != nullptr)
            return rom;
    }
    return nullptr;
}

// The prefix that is the smallest part the image repeats: each half down to
// it repeats the half before it, by CRC32. The image itself when it repeats
// nothing.
size_t smallestRepeatedPrefix(const SumsPrefixes* prefixes, size_t whole)
{
    size_t part = whole;
    while (part > 0 && crc32Doubled(prefixes->crc32[part - 1], uint64_t{1} << (part - 1)) == prefixes->crc32[part])
        part--;
    return part;
}

const DatRom* matchOverdump(const Dat* dat, const ImageSums* sums, const SumsPrefixes* prefixes)
{
    if (!isPowerOfTwo(sums->size) || prefixes->failed)
        return nullptr;
    size_t whole = log2Of(sums->size);
    if (whole >= prefixes->count)
        return nullptr;
    for (size_t part = smallestRepeatedPrefix(prefixes, whole); part < whole; part++) {
        const DatRom* rom = romBySha1(dat, prefixes->sha1[part]);
        ImageForm form = formOf(uint64_t{1} << part, prefixes->crc32[part], prefixes->sha1[part]);
        const DatRom* ignored = nullptr;
        if (rom == nullptr)
            rom = romBySizeCrc32(dat, &form, &ignored);
        if (rom != nullptr)
            return rom;
    }
    return nullptr;
}

uint64_t mixWord(uint64_t hash, uint64_t word)
{
    hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
    return hash ^ hash >> 31;
}

uint64_t finishHash(uint64_t hash)
{
    hash *= 0xBF58476D1CE4E5B9ull;
    return hash ^ hash >> 29;
}

// The key of a new index: from the system's source of randomness where it
// has one, and from where the index lies and the time in any case.
uint64_t freshHashKey(const DatIndex* index)
{
    uint64_t key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(index)) ^ static_cast<uint64_t>(time(nullptr));
    try {
        std::random_device device;
        key ^= static_cast<uint64_t>(device()) << 32 ^ device();
    } catch (...) {
        // none: the index's place and the time alone
    }
    return key;
}

void chainRom(Dat* dat, size_t at)
{
    DatIndex* index = &dat->index;
    const DatRom* rom = &dat->roms[at];
    auto added = index->bySizeCrc32.emplace(SizeCrc32Key{rom->size, rom->crc32}, RomChain{at, at});
    if (!added.second) {
        index->nextSameSizeCrc32[added.first->second.last] = at;
        added.first->second.last = at;
    }
}

}  // namespace

size_t Sha1KeyHash::operator()(const Sha1Key& sha1) const
{
    uint64_t words[3] = {};
    memcpy(words, sha1.bytes, kSha1Size);
    return static_cast<size_t>(finishHash(mixWord(mixWord(mixWord(key, words[0]), words[1]), words[2])));
}

size_t SizeCrc32KeyHash::operator()(const SizeCrc32Key& sizeCrc32) const
{
    return static_cast<size_t>(finishHash(mixWord(mixWord(key, sizeCrc32.size), sizeCrc32.crc32)));
}

void indexRoms(Dat* dat, size_t first)
{
    if (first == 0) {
        uint64_t key = freshHashKey(&dat->index);
        dat->index.bySha1 = decltype(dat->index.bySha1)(0, Sha1KeyHash{key});
        dat->index.bySizeCrc32 = decltype(dat->index.bySizeCrc32)(0, SizeCrc32KeyHash{key});
    }
    // Room for all at once: growing as they come would hash each again.
    dat->index.bySha1.reserve(dat->roms.size());
    dat->index.bySizeCrc32.reserve(dat->roms.size());
    dat->index.nextSameSizeCrc32.resize(dat->roms.size(), kChainEnd);
    for (size_t at = first; at < dat->roms.size(); at++) {
        const DatRom* rom = &dat->roms[at];
        if (rom->status == DatStatus::nodump)
            continue;
        if (rom->hasSha1) {
            Sha1Key key;
            memcpy(key.bytes, rom->sha1, kSha1Size);
            dat->index.bySha1.emplace(key, at);
        }
        if (rom->hasSize && rom->hasCrc32)
            chainRom(dat, at);
    }
}

DatLookup lookUpImage(const Dat* dat, const ImageSums* sums, const SumsPrefixes* prefixes)
{
    DatLookup lookup = {DatMatch::none, nullptr, nullptr};
    ImageForm form = formOf(sums->size, sums->crc32, sums->sha1);
    if ((lookup.rom = romBySha1(dat, sums->sha1)) != nullptr)
        lookup.match = DatMatch::sha1;
    else if ((lookup.rom = romBySizeCrc32(dat, &form, &lookup.conflict)) != nullptr)
        lookup.match = DatMatch::crc32Size;
    if (lookup.rom != nullptr)
        lookup.conflict = nullptr;
    if (lookup.rom != nullptr || lookup.conflict != nullptr || prefixes == nullptr)
        return lookup;
    if ((lookup.rom = matchTrimmed(dat, sums, prefixes)) != nullptr)
        lookup.match = DatMatch::trimmed;
    else if ((lookup.rom = matchOverdump(dat, sums, prefixes)) != nullptr)
        lookup.match = DatMatch::overdump;
    return lookup;
}
