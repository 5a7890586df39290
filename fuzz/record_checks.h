// What every -j output line must be: one flat JSON object, valid UTF-8, with
// the documented fields in their order, nothing a terminal would act on or
// that reorders text left raw, and a file name that gives back the argument;
// and what the records of each file must say: the header fields and sums
// the harness worked out itself, one record for each image member of an
// archive, or for an archive the harness did not build, records of the
// right form and consistent with themselves.
#ifndef VELDRAM_FUZZ_RECORD_CHECKS_H
#define VELDRAM_FUZZ_RECORD_CHECKS_H

#include <iconv.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "expected.h"
#include "output_capture.h"

namespace record_checks {

const char* const kFields[] = {"file", "file_hex", "member", "member_hex", "title", "game_code", "maker_code",
                               "maker", "region", "unit_code", "device_type", "version", "complement",
                               "computed_complement", "complement_ok", "fixed_byte_ok", "logo_ok", "size",
                               "crc32", "sha1", "save", "error"};
const size_t kSumFirst = 17;  // size, crc32, sha1, save: only with -s

struct Value {
    std::string key;
    bool isString = false;
    bool isNull = false;
    std::string text;  // a string's characters as UTF-8; the bytes of anything else
};

inline bool isControl(uint32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

inline void appendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// One well-formed UTF-8 character at line[at]; false when there is none.
inline bool readUtf8(const std::string& line, size_t& at, uint32_t& c)
{
    const unsigned char lead = static_cast<unsigned char>(line[at]);
    size_t size = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : (lead & 0xF0) == 0xE0 ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (size == 0 || at + size > line.size())
        return false;
    c = size == 1 ? lead : lead & (0x7F >> size);
    for (size_t i = 1; i < size; i++) {
        unsigned char next = static_cast<unsigned char>(line[at + i]);
        if ((next & 0xC0) != 0x80)
            return false;
        c = c << 6 | (next & 0x3F);
    }
    static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[size] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return false;
    at += size;
    return true;
}

inline int hexDigit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// A JSON string at line[at] (its opening quote); its characters go to out.
inline const char* readString(const std::string& line, size_t& at, std::string& out)
{
    if (line[at] != '"')
        return "a string without its quote";
    at++;
    while (at < line.size() && line[at] != '"') {
        uint32_t c;
        if (line[at] == '\\') {
            if (at + 1 >= line.size())
                return "a cut escape";
            char kind = line[at + 1];
            if (kind == '"' || kind == '\\' || kind == '/') {
                out += kind;
                at += 2;
                continue;
            }
            if (kind != 'u' || at + 6 > line.size())
                return "an escape other than \\\" \\\\ and \\u";
            c = 0;
            for (size_t i = 2; i < 6; i++) {
                int digit = hexDigit(line[at + i]);
                if (digit < 0)
                    return "a bad \\u escape";
                c = c << 4 | static_cast<uint32_t>(digit);
            }
            if (c >= 0xD800 && c <= 0xDFFF)
                return "a surrogate escape";
            at += 6;
        } else {
            if (!readUtf8(line, at, c))
                return "bytes that are not UTF-8";
            if (isControl(c))
                return "a control character not escaped";
        }
        appendUtf8(out, c);
    }
    if (at >= line.size())
        return "an unclosed string";
    at++;
    return nullptr;
}

// The values of one flat object: strings, numbers, true, false and null.
inline const char* parseObject(const std::string& line, std::vector<Value>& values)
{
    if (line.empty() || line[0] != '{')
        return "a line that is no object";
    size_t at = 1;
    for (;;) {
        Value value;
        std::string key;
        if (const char* fault = readString(line, at, value.key))
            return fault;
        if (at >= line.size() || line[at++] != ':')
            return "a key without ':'";
        if (at >= line.size())
            return "a cut value";
        if (line[at] == '"') {
            value.isString = true;
            if (const char* fault = readString(line, at, value.text))
                return fault;
        } else {
            size_t start = at;
            while (at < line.size() && line[at] != ',' && line[at] != '}')
                at++;
            value.text = line.substr(start, at - start);
            value.isNull = value.text == "null";
            bool number = !value.text.empty() && value.text.find_first_not_of("0123456789") == std::string::npos &&
                          (value.text == "0" || value.text[0] != '0');
            if (!number && !value.isNull && value.text != "true" && value.text != "false")
                return "a value that is no string, number, boolean or null";
        }
        values.push_back(value);
        if (at >= line.size())
            return "an unclosed object";
        if (line[at] == '}')
            return at + 1 == line.size() ? nullptr : "bytes after the object";
        if (line[at++] != ',')
            return "values not separated by ','";
    }
}

const char kOtherName[] = "a name that does not round-trip";

// The bytes a name field and its hex twin give back.
inline std::string nameBytes(const Value& text, const Value& hex)
{
    if (hex.isNull)
        return text.text;
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.text.size(); i += 2)
        bytes += static_cast<char>(hexDigit(hex.text[i]) << 4 | hexDigit(hex.text[i + 1]));
    return bytes;
}

// The fault of one record's form for argument, or null; its values go to
// values.
inline const char* formFault(const std::string& line, const std::string& argument, bool sums,
                             std::vector<Value>& values)
{
    if (const char* fault = parseObject(line, values))
        return fault;
    std::vector<std::string> keys;
    for (size_t i = 0; i < sizeof kFields / sizeof *kFields; i++)
        if (sums || i < kSumFirst || i == sizeof kFields / sizeof *kFields - 1)
            keys.push_back(kFields[i]);
    if (values.size() != keys.size())
        return "not the documented fields";
    for (size_t i = 0; i < values.size(); i++)
        if (values[i].key != keys[i])
            return "the fields out of order";
    if (!values[0].isString)
        return "a file field that is no string";
    if (!values[2].isNull && !values[2].isString)
        return "a member field that is no string";
    return nameBytes(values[0], values[1]) == argument ? nullptr : kOtherName;
}

// What a field must hold: null, a string, a number or a boolean as text, or
// either boolean.
struct Wanted {
    enum Kind { null, string, bare, eitherBool } kind;
    std::string text;
};

inline bool holds(const Value& value, const Wanted& wanted)
{
    switch (wanted.kind) {
    case Wanted::null: return value.isNull;
    case Wanted::string: return value.isString && value.text == wanted.text;
    case Wanted::bare: return !value.isString && value.text == wanted.text;
    case Wanted::eitherBool: return !value.isString && (value.text == "true" || value.text == "false");
    }
    return false;
}

inline Wanted textOrNull(const char* text)
{
    return text == nullptr ? Wanted{Wanted::null, ""} : Wanted{Wanted::string, text};
}

inline Wanted number(unsigned long long value)
{
    return {Wanted::bare, std::to_string(value)};
}

inline Wanted boolean(bool value)
{
    return {Wanted::bare, value ? "true" : "false"};
}

// Code page 437 bytes as UTF-8, through the C library's converter.

// The title without the zero bytes that pad it.
inline std::string unpaddedTitle(const std::string& header)
{
    std::string title = header.substr(expected::kTitle, expected::kTitleSize);
    while (!title.empty() && title.back() == '\0')
        title.pop_back();
    return title;
}

// The fields from title to error of the record of row.
inline std::vector<Wanted> wantedFields(const expected::Row& row, bool sums)
{
    std::vector<Wanted> fields;
    const std::string& h = row.header;
    const bool header = row.headerError.empty();
    const bool summed = header && sums && row.sumsError.empty();
    if (header) {
        const uint8_t right = expected::rightComplement(h);
        const uint8_t stored = expected::byteAt(h, expected::kComplement);
        fields = {{Wanted::string, expected::cp437Text(unpaddedTitle(h))},
                  {Wanted::string, expected::cp437Text(h.substr(expected::kGameCode, 4))},
                  {Wanted::string, expected::cp437Text(h.substr(expected::kMakerCode, 2))},
                  textOrNull(expected::makerName(h)),
                  textOrNull(expected::regionName(expected::byteAt(h, expected::kGameCode + 3))),
                  number(expected::byteAt(h, expected::kUnitCode)),
                  number(expected::byteAt(h, expected::kDeviceType)),
                  number(expected::byteAt(h, expected::kVersion)),
                  number(stored),
                  number(right),
                  boolean(right == stored),
                  boolean(expected::byteAt(h, expected::kFixedByte) == 0x96),
                  {Wanted::eitherBool, ""}};
    } else {
        fields.assign(13, {Wanted::null, ""});
    }
    if (summed) {
        fields.push_back(number(row.image.size()));
        fields.push_back({Wanted::string, expected::crcText(row.image, false)});
        fields.push_back({Wanted::string, expected::sha1Text(row.image)});
        fields.push_back(textOrNull(expected::saveName(row.image)));
    } else if (sums) {
        fields.insert(fields.end(), 4, {Wanted::null, ""});
    }
    const std::string& error = expected::rowError(row, sums);
    fields.push_back(error.empty() ? Wanted{Wanted::null, ""} : Wanted{Wanted::string, error});
    return fields;
}

const size_t kTitleField = 4;

// The record of row must hold exactly what the harness worked out.
inline const char* rowFault(const std::vector<Value>& values, const expected::Row& row, bool sums)
{
    static const char* const kFieldFaults[] = {
        "a title not from the image",       "a game code not from the image",      "a maker code not from the image",
        "a maker that is not the code's",   "a region that is not the code's",     "a unit code not from the image",
        "a device type not from the image", "a version not from the image",        "a complement not from the image",
        "a wrong computed complement",      "a complement_ok that is wrong",       "a fixed_byte_ok that is wrong",
        "a logo_ok that is no boolean",     "a size that is not the image's",      "a CRC32 that is not zlib's",
        "a SHA-1 that is not OpenSSL's",    "a save type that is not the image's", "an error that is not the expected one"};
    if (row.member.empty() != values[2].isNull)
        return row.member.empty() ? "a member where there is none" : "no member where there is one";
    if (!row.member.empty() && (values[2].text != row.member || nameBytes(values[2], values[3]) != row.storedMember))
        return "a member name that is not the one stored";
    const std::vector<Wanted> fields = wantedFields(row, sums);
    // The error first: it says why every other field is there or not.
    if (!holds(values.back(), fields.back()))
        return kFieldFaults[sizeof kFieldFaults / sizeof *kFieldFaults - 1];
    for (size_t i = 0; i + 1 < fields.size(); i++)
        if (!holds(values[kTitleField + i], fields[i]))
            return kFieldFaults[i];
    return nullptr;
}

inline bool isOneOf(const Value& value, std::initializer_list<const char*> texts)
{
    for (const char* text : texts)
        if (value.isString && value.text == text)
            return true;
    return false;
}

inline bool allNull(const std::vector<Value>& values, size_t first, size_t end)
{
    for (size_t i = first; i < end; i++)
        if (!values[i].isNull)
            return false;
    return true;
}

inline bool isLowerHex(const Value& value, size_t digits)
{
    return value.isString && value.text.size() == digits &&
           value.text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// A header's fields that agree with one another: the complement's verdict,
// the region of the game code's last letter.
inline const char* headerFormFault(const std::vector<Value>& values)
{
    if (values[14].text != (values[12].text == values[13].text ? "true" : "false"))
        return "a complement_ok that disagrees with the complements";
    const std::string& code = values[5].text;
    const unsigned char last = code.empty() ? 0 : static_cast<unsigned char>(code.back());
    if (!holds(values[8], textOrNull(last < 0x80 ? expected::regionName(last) : nullptr)))
        return "a region that is not the game code's";
    return nullptr;
}

// Sums of the right form: a size a header fits in, a CRC32, a SHA-1 and a
// known save type or none.
inline const char* sumsFormFault(const std::vector<Value>& values)
{
    const Value& size = values[kSumFirst];
    if (size.isString || size.isNull || size.text.size() < 3 || (size.text.size() == 3 && size.text < "192"))
        return "a size too small for a header";
    if (!isLowerHex(values[kSumFirst + 1], 8) || !isLowerHex(values[kSumFirst + 2], 40))
        return "sums that are not a CRC32 and a SHA-1";
    const Value& save = values[kSumFirst + 3];
    return save.isNull || isOneOf(save, {"EEPROM", "SRAM", "FLASH1M", "FLASH512", "FLASH"}) ? nullptr
                                                                                           : "an unknown save type";
}

// A member record of an archive not built here: a name the walk takes for
// an image, and either no header and a reason, or a header whose fields
// agree with one another and, with -s, sums of the right form or a reason.
inline const char* unknownMemberFault(const std::vector<Value>& values, bool sums)
{
    const size_t error = values.size() - 1;
    if (!expected::isImageName(nameBytes(values[2], values[3])))
        return "a member that is no image";
    if (values[kTitleField].isNull)
        return !allNull(values, kTitleField, error) ? "a member without a header that has fields"
               : isOneOf(values[error], {"Couldn't read header", "Damaged member", "Encrypted member",
                                         "Stopped: too much to decode"})
                   ? nullptr
                   : "a member without a header and without its reason";
    if (const char* fault = headerFormFault(values))
        return fault;
    if (!sums || values[error].isNull)
        return !values[error].isNull ? "an error beside a header without -s" : sums ? sumsFormFault(values) : nullptr;
    if (!allNull(values, kSumFirst, error))
        return "sums beside an error";
    return isOneOf(values[error], {"Damaged member", "Encrypted member", "Stopped: too much to decode",
                                   "Image larger than 64 MiB", "Couldn't compute sums", "Couldn't read image"})
               ? nullptr
               : "a member's sums failing for no known reason";
}

// The archive's own record: no member, no fields, one of its reasons; the
// reasons that say no member was reached only when none was listed.
inline const char* unknownOwnFault(const std::vector<Value>& values, bool membersBefore)
{
    if (!allNull(values, 2, values.size() - 1))
        return "an archive's own record that has fields";
    if (isOneOf(values.back(), {"No image in archive", "Couldn't read header", "Couldn't load libarchive",
                                "Couldn't load liblzma", "Encrypted archive", "Archive needs a seekable file"}))
        return membersBefore ? "a reason that no member was reached after members" : nullptr;
    return isOneOf(values.back(), {"Encrypted member", "Damaged archive", "Stopped: too many members",
                                   "Stopped: too much to decode", "Stopped: too much to read"})
               ? nullptr
               : "an archive's own record without a known reason";
}

// The records of an archive not built here, from lines[*next] on: member
// records, then perhaps its own record, up to the first record of another
// file.
inline const char* unknownArchiveFault(const std::vector<std::string>& lines, size_t* next,
                                       const expected::File& file, bool sums)
{
    for (size_t members = 0;; members++) {
        if (*next == lines.size())
            return members > 0 ? nullptr : "no record for an archive";
        std::vector<Value> values;
        const char* fault = formFault(lines[*next], file.argument, sums, values);
        // The next file's record ends the archive's.
        if (fault == kOtherName && members > 0)
            return nullptr;
        if (fault != nullptr)
            return fault;
        ++*next;
        if (values[2].isNull)
            return unknownOwnFault(values, members > 0);
        if ((fault = unknownMemberFault(values, sums)) != nullptr)
            return fault;
    }
}

// The records of one file argument, from lines[*next] on.
inline const char* fileFault(const std::vector<std::string>& lines, size_t* next, const expected::File& file,
                             bool sums)
{
    if (file.unknownArchive)
        return unknownArchiveFault(lines, next, file, sums);
    for (const expected::Row& row : file.rows) {
        if (*next >= lines.size())
            return "fewer records than files and members";
        std::vector<Value> values;
        if (const char* fault = formFault(lines[(*next)++], file.argument, sums, values))
            return fault;
        if (const char* fault = rowFault(values, row, sums))
            return fault;
    }
    return nullptr;
}

// The lines of the output, each ended by a line feed.
inline std::vector<std::string> recordLines(const std::string& output, const char** fault)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(output.substr(start, end - start));
    *fault = start == output.size() ? nullptr : "a record without its line feed";
    return lines;
}

// Every file's records, in order, and nothing else.
inline const char* recordsFault(const std::string& output, const std::vector<expected::File>& files, bool sums)
{
    const char* fault;
    const std::vector<std::string> lines = recordLines(output, &fault);
    size_t next = 0;
    for (size_t i = 0; fault == nullptr && i < files.size(); i++)
        fault = fileFault(lines, &next, files[i], sums);
    if (fault == nullptr && next != lines.size())
        fault = "more records than files and members";
    return fault;
}

}  // namespace record_checks

#endif
