// What every -j output line must be: one flat JSON object, valid UTF-8, with
// the documented fields in their order, nothing a terminal would act on or
// that reorders text left raw, and a file name that gives back the argument.
#ifndef VELDRAM_FUZZ_RECORD_CHECKS_H
#define VELDRAM_FUZZ_RECORD_CHECKS_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

// The fault of one record for argument, or null.
inline const char* recordFault(const std::string& line, const std::string& argument, bool sums)
{
    std::vector<Value> values;
    if (const char* fault = parseObject(line, values))
        return fault;
    std::vector<std::string> expected;
    for (size_t i = 0; i < sizeof kFields / sizeof *kFields; i++)
        if (sums || i < kSumFirst || i == sizeof kFields / sizeof *kFields - 1)
            expected.push_back(kFields[i]);
    if (values.size() != expected.size())
        return "not the documented fields";
    for (size_t i = 0; i < values.size(); i++)
        if (values[i].key != expected[i])
            return "the fields out of order";
    const Value& file = values[0];
    const Value& hex = values[1];
    if (!file.isString)
        return "a file field that is no string";
    if (hex.isNull)
        return file.text == argument ? nullptr : "a name that does not round-trip";
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.text.size(); i += 2)
        bytes += static_cast<char>(hexDigit(hex.text[i]) << 4 | hexDigit(hex.text[i + 1]));
    return bytes == argument ? nullptr : "a hex name that does not round-trip";
}

}  // namespace record_checks

#endif
