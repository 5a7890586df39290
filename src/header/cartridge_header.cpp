/*
 * Reads the title, checksum and maker out of a header already in memory, leaving the header
 * unchanged and keeping no state between calls.
 */
#include "header/cartridge_header.h"

#include <cstring>

const char* extractTitle(const CartridgeHeader* header, char title[kTitleBufferSize])
{
    // Clearing all 13 bytes keeps a terminator even after a title that fills all 12.
    memset(title, 0, kTitleBufferSize);
    for (size_t i = 0; i < sizeof header->title && header->title[i] != 0; i++)
        title[i] = static_cast<char>(header->title[i]);
    return title;
}

uint8_t computeComplement(const CartridgeHeader* header)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(header);
    uint8_t complement = 0xE7;

    // Subtraction wraps modulo 256: 29 zero bytes give 0xE7, and bytes summing to 0xE8 give 0xFF.
    for (size_t i = kComplementFirst; i <= kComplementLast; i++)
        complement = static_cast<uint8_t>(complement - bytes[i]);
    return complement;
}

const char* findMakerName(const CartridgeHeader* header)
{
    unsigned key = static_cast<unsigned>(header->makerCode[0]) << 8 | header->makerCode[1];

    for (const MakerEntry* entry = MakerTable; entry->name != nullptr; entry++)
        if (entry->code == key)
            return entry->name;
    return nullptr;
}
