/*
 * Prints an image's record to standard output as a JSON object on one line. writeRecord drives it:
 * it opens the object with the file value, then hands each part of the record to a helper that
 * writes its fields in a fixed order, each starting with its own comma. Text goes through as UTF-8
 * or, for raw header bytes, as code page 437, and both ways end in writeJsonCharacter, which does
 * the escaping.
 */
#include "records/records.h"

#include <cstdio>
#include <cstring>

#include "text/text.h"

namespace {

struct Region {
    uint8_t letter;
    const char* name;
};

const Region kRegions[] = {
    {'J', "Japan"}, {'E', "USA"},   {'P', "Europe"}, {'D', "Germany"},
    {'F', "France"}, {'I', "Italy"}, {'S', "Spain"},
};

bool isUtf8(const char* text)
{
    return ::isUtf8(reinterpret_cast<const unsigned char*>(text), strlen(text));
}

// control: the character is one that the listing masks on a terminal.
void writeJsonCharacter(char32_t c, bool control)
{
    if (c == '"' || c == '\\') {
        putchar('\\');
        putchar(static_cast<int>(c));
    } else if (control) {
        printf("\\u%04x", static_cast<unsigned>(c));
    } else {
        writeUtf8Character(stdout, c);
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
    const size_t size = strlen(text);
    for (size_t at = 0; at < size;) {
        size_t length = utf8SequenceLength(bytes + at, size - at);
        if (length == 0) {
            // Only one byte is passed over, so decoding resumes at the very next: 41 FF 42 gives
            // A, U+FFFD, B.
            writeJsonCharacter(kReplacementCharacter, false);
            at++;
            continue;
        }
        writeJsonCharacter(decodeUtf8(bytes + at, length), controlLength(bytes + at, length) == length);
        at += length;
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

// The count bytes of a name, exactly, so that it can be recovered; null when
// the text field of the record, written from text, holds them exactly: text
// is UTF-8 and is those bytes.
void writeHexUnlessHeld(const char* key, const char* text, const char* bytes, size_t count)
{
    // The lengths are compared before memcmp so that it never reads past the end of text. Equal
    // bytes that are not UTF-8 still need the hex, as writeUtf8String has put U+FFFD in place of
    // the bad ones.
    if (text == nullptr || (isUtf8(text) && strlen(text) == count && memcmp(text, bytes, count) == 0)) {
        writeNull(key);
        return;
    }
    writeKey(key);
    putchar('"');
    // The cast keeps a negative char from being sign-extended: byte E9 prints as e9, not ffffffe9.
    for (size_t i = 0; i < count; i++)
        printf("%02x", static_cast<uint8_t>(bytes[i]));
    putchar('"');
}

// Each byte is a character of its own, so none is replaced; the control test looks at the byte,
// not at its code point.
void writeCp437Field(const char* key, const uint8_t* bytes, size_t count)
{
    writeKey(key);
    putchar('"');
    for (size_t i = 0; i < count; i++)
        writeJsonCharacter(cp437CodePoint(bytes[i]), controlLength(bytes + i, 1) == 1);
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

// Null when the digest that tells cannot be computed: no answer rather than
// a wrong one.
void writeLogoCheck(LogoCheck check)
{
    if (check == LogoCheck::unknown)
        writeNull("logo_ok");
    else
        writeBool("logo_ok", check == LogoCheck::console);
}

// The title without the zero bytes that pad it; a zero byte before other
// bytes is kept.
size_t titleLength(const CartridgeHeader* header)
{
    // Trimmed from the end only: 41 00 42 00 00 gives 3, and a title of zeros gives 0, an empty
    // string.
    size_t length = sizeof header->title;
    while (length > 0 && header->title[length - 1] == 0)
        length--;
    return length;
}

// Used only when there is no header. Names and order must stay those of the writes in
// writeHeaderFields, or records with and without a header would differ in their keys; kSumFields
// is bound to writeSumFields in the same way.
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
    writeLogoCheck(checkLogo(header));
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
    // Padded to eight digits so that leading zeros stay: 0x1A2B gives 00001a2b.
    printf("\"%08x\"", static_cast<unsigned>(sums->crc32));
    writeKey("sha1");
    putchar('"');
    for (uint8_t byte : sums->sha1)
        printf("%02x", byte);
    putchar('"');
    writeTextOrNull("save", saveTypeName(sums->save));
}

void writeDatFields(const DatFields* dat)
{
    writeTextOrNull("dat_game", dat->game);
    writeTextOrNull("dat_rom", dat->rom);
    writeTextOrNull("dat_status", dat->status);
    writeTextOrNull("dat_match", dat->match);
    writeTextOrNull("dat_serial", dat->serial);
    // Null keeps "none" apart from false, which stands for a serial that does not agree.
    if (dat->serialOk == SerialAgreement::none)
        writeNull("serial_ok");
    else
        writeBool("serial_ok", dat->serialOk == SerialAgreement::agrees);
    writeTextOrNull("dat_conflict", dat->conflict);
}

}  // namespace

// Returns null for a letter outside the table, which the region field then shows as null.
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
    if (record->argument == nullptr) {
        fputs("null", stdout);
        writeNull("file_hex");
    } else {
        writeUtf8String(record->argument);
        writeHexUnlessHeld("file_hex", record->argument, record->argument, strlen(record->argument));
    }
    writeTextOrNull("member", record->member);
    // A stored name gives hex when member does not hold its exact bytes. Without one, member is
    // compared with itself, so hex comes only when it is not UTF-8; a null member must not reach
    // strlen, and gives null.
    if (record->storedMember != nullptr)
        writeHexUnlessHeld("member_hex", record->member, record->storedMember, record->storedMemberLength);
    else
        writeHexUnlessHeld("member_hex", record->member, record->member,
                           record->member != nullptr ? strlen(record->member) : 0);
    writeHeaderFields(record->header);
    // withSums decides whether the sum keys appear at all; when it is set and sums is null, they
    // appear as nulls. The DAT keys depend on dat alone.
    if (record->withSums)
        writeSumFields(record->sums);
    writeTextOrNull("error", record->error);
    if (record->dat != nullptr)
        writeDatFields(record->dat);
    puts("}");
}
