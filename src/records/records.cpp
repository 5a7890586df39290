#include "records/records.h"

#include <cstdio>
#include <cstring>

namespace {

const char32_t kReplacement = 0xFFFD;
const char32_t kNotUtf8 = 0xFFFFFFFF;

// Code page 437 from 0x80 to 0xFF.
const char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

struct Region {
    uint8_t letter;
    const char* name;
};

const Region kRegions[] = {
    {'J', "Japan"}, {'E', "USA"},   {'P', "Europe"}, {'D', "Germany"},
    {'F', "France"}, {'I', "Italy"}, {'S', "Spain"},
};

bool isContinuation(uint8_t byte)
{
    return (byte & 0xC0) == 0x80;
}

// The character a well-formed UTF-8 sequence at text[0] encodes, and its
// length in *taken; kNotUtf8 and one byte when the sequence is not
// well-formed (overlong forms, surrogates and values past U+10FFFF are not).
char32_t decodeUtf8(const uint8_t* text, size_t left, size_t* taken)
{
    static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    const uint8_t lead = text[0];
    size_t size = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    *taken = 1;
    if (size == 1)
        return lead;
    if (size == 0 || size > left)
        return kNotUtf8;
    char32_t c = lead & (0x7F >> size);
    for (size_t i = 1; i < size; i++) {
        if (!isContinuation(text[i]))
            return kNotUtf8;
        c = c << 6 | (text[i] & 0x3F);
    }
    if (c < kLeast[size] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return kNotUtf8;
    *taken = size;
    return c;
}

bool isUtf8(const char* text)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
    size_t left = strlen(text);
    size_t taken;
    for (size_t i = 0; i < left; i += taken)
        if (decodeUtf8(bytes + i, left - i, &taken) == kNotUtf8)
            return false;
    return true;
}

void writeUtf8Character(char32_t c)
{
    if (c < 0x80) {
        putchar(static_cast<int>(c));
    } else if (c < 0x800) {
        putchar(static_cast<int>(0xC0 | c >> 6));
        putchar(static_cast<int>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        putchar(static_cast<int>(0xE0 | c >> 12));
        putchar(static_cast<int>(0x80 | (c >> 6 & 0x3F)));
        putchar(static_cast<int>(0x80 | (c & 0x3F)));
    } else {
        putchar(static_cast<int>(0xF0 | c >> 18));
        putchar(static_cast<int>(0x80 | (c >> 12 & 0x3F)));
        putchar(static_cast<int>(0x80 | (c >> 6 & 0x3F)));
        putchar(static_cast<int>(0x80 | (c & 0x3F)));
    }
}

void writeJsonCharacter(char32_t c)
{
    if (c == '"' || c == '\\') {
        putchar('\\');
        putchar(static_cast<int>(c));
    } else if (isControlCharacter(c)) {
        printf("\\u%04x", static_cast<unsigned>(c));
    } else {
        writeUtf8Character(c);
    }
}

// A field's name after the comma that ends the field before it.
void writeKey(const char* key)
{
    printf(",\"%s\":", key);
}

void writeNull(const char* key)
{
    writeKey(key);
    fputs("null", stdout);
}

// Text as UTF-8, each byte that is not part of a well-formed sequence as
// U+FFFD.
void writeUtf8String(const char* text)
{
    putchar('"');
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
    size_t left = strlen(text);
    size_t taken;
    for (size_t i = 0; i < left; i += taken) {
        char32_t c = decodeUtf8(bytes + i, left - i, &taken);
        writeJsonCharacter(c == kNotUtf8 ? kReplacement : c);
    }
    putchar('"');
}

void writeUtf8Field(const char* key, const char* text)
{
    writeKey(key);
    writeUtf8String(text);
}

void writeTextOrNull(const char* key, const char* text)
{
    if (text == nullptr)
        writeNull(key);
    else
        writeUtf8Field(key, text);
}

// The exact bytes of a text that is not UTF-8, so that it can be recovered;
// null when the text field holds it exactly.
void writeHexUnlessUtf8(const char* key, const char* text)
{
    if (text == nullptr || isUtf8(text)) {
        writeNull(key);
        return;
    }
    writeKey(key);
    putchar('"');
    for (const uint8_t* byte = reinterpret_cast<const uint8_t*>(text); *byte != '\0'; byte++)
        printf("%02x", *byte);
    putchar('"');
}

void writeCp437Field(const char* key, const uint8_t* bytes, size_t count)
{
    writeKey(key);
    putchar('"');
    for (size_t i = 0; i < count; i++)
        writeJsonCharacter(cp437Character(bytes[i]));
    putchar('"');
}

void writeNumber(const char* key, unsigned long long value)
{
    writeKey(key);
    printf("%llu", value);
}

void writeBool(const char* key, bool value)
{
    writeKey(key);
    fputs(value ? "true" : "false", stdout);
}

// The title without the zero bytes that pad it; a zero byte before other
// bytes is kept.
size_t titleLength(const CartridgeHeader* header)
{
    size_t length = sizeof header->title;
    while (length > 0 && header->title[length - 1] == 0)
        length--;
    return length;
}

const char* const kHeaderFields[] = {"title",      "game_code",           "maker_code",    "maker",
                                     "region",     "unit_code",           "device_type",   "version",
                                     "complement", "computed_complement", "complement_ok", "fixed_byte_ok",
                                     "logo_ok"};

void writeHeaderFields(const CartridgeHeader* header)
{
    if (header == nullptr) {
        for (const char* key : kHeaderFields)
            writeNull(key);
        return;
    }
    const uint8_t computed = computeComplement(header);
    writeCp437Field("title", header->title, titleLength(header));
    writeCp437Field("game_code", header->gameCode, sizeof header->gameCode);
    writeCp437Field("maker_code", header->makerCode, sizeof header->makerCode);
    writeTextOrNull("maker", findMakerName(header));
    writeTextOrNull("region", regionName(header->gameCode[3]));
    writeNumber("unit_code", header->unitCode);
    writeNumber("device_type", header->deviceType);
    writeNumber("version", header->version);
    writeNumber("complement", header->complement);
    writeNumber("computed_complement", computed);
    writeBool("complement_ok", computed == header->complement);
    writeBool("fixed_byte_ok", header->fixedValue == 0x96);
    writeBool("logo_ok", hasConsoleLogo(header));
}

const char* const kSumFields[] = {"size", "crc32", "sha1", "save"};

void writeSumFields(const ImageSums* sums)
{
    if (sums == nullptr) {
        for (const char* key : kSumFields)
            writeNull(key);
        return;
    }
    writeNumber("size", sums->size);
    writeKey("crc32");
    printf("\"%08x\"", static_cast<unsigned>(sums->crc32));
    writeKey("sha1");
    putchar('"');
    for (uint8_t byte : sums->sha1)
        printf("%02x", byte);
    putchar('"');
    writeTextOrNull("save", saveTypeName(sums->save));
}

}  // namespace

bool isControlCharacter(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

char32_t cp437Character(uint8_t byte)
{
    return byte < 0x80 ? byte : kCp437High[byte - 0x80];
}

const char* regionName(uint8_t letter)
{
    for (const Region& region : kRegions)
        if (region.letter == letter)
            return region.name;
    return nullptr;
}

void writeRecord(const ImageRecord* record)
{
    fputs("{\"file\":", stdout);
    writeUtf8String(record->argument);
    writeHexUnlessUtf8("file_hex", record->argument);
    writeTextOrNull("member", record->member);
    writeHexUnlessUtf8("member_hex", record->member);
    writeHeaderFields(record->header);
    if (record->withSums)
        writeSumFields(record->sums);
    writeTextOrNull("error", record->error);
    puts("}");
}
