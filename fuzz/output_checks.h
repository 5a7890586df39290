// What any input may and may not do to the tool's output: checked by the fuzz
// targets after every run, so that a finding is an abort, not a sanitizer's
// guess.
#ifndef VELDRAM_FUZZ_OUTPUT_CHECKS_H
#define VELDRAM_FUZZ_OUTPUT_CHECKS_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace output_checks {

inline bool startsWith(const std::string& text, size_t at, const char* prefix)
{
    return text.compare(at, strlen(prefix), prefix) == 0;
}

inline bool isLinkByte(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           (byte != '\0' && strchr("-._~!$'()*+,;=@", byte) != nullptr);
}

inline bool isUpperHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// Length of the link start tag at text[at], 0 when there is none: only
// letters, digits, the unreserved and sub-delimiter bytes and %XX between
// the quotes.
inline size_t linkTagLength(const std::string& text, size_t at)
{
    const char start[] = "<A HREF=\"";
    if (!startsWith(text, at, start))
        return 0;
    size_t i = at + sizeof start - 1;
    while (i < text.size() && text[i] != '"') {
        if (text[i] == '%' && i + 2 < text.size() && isUpperHex(text[i + 1]) && isUpperHex(text[i + 2]))
            i += 3;
        else if (isLinkByte(static_cast<unsigned char>(text[i])))
            i++;
        else
            return 0;
    }
    return startsWith(text, i, "\">") ? i + 2 - at : 0;
}

inline bool isBidiControl(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// A bidi control encoded as UTF-8 starts at text[at].
inline bool bidiControlAt(const std::string& text, size_t at)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data()) + at;
    const size_t left = text.size() - at;
    if (left >= 2 && bytes[0] == 0xD8 && bytes[1] == 0x9C)
        return true;
    // E2 80 2C is no U+202C: a byte that is not a continuation byte ends
    // the sequence, and a browser shows U+FFFD and a comma.
    if (left < 3 || bytes[0] != 0xE2 || (bytes[1] != 0x80 && bytes[1] != 0x81) || (bytes[2] & 0xC0) != 0x80)
        return false;
    return isBidiControl((static_cast<char32_t>(bytes[1] & 0x3F) << 6 | (bytes[2] & 0x3F)) | 0x2000);
}

// Only the fixed tags, the link's href the only attribute, every other '<',
// '>', '"' and '&' written as an entity, and no bidi control to reorder a
// row.
inline const char* htmlFault(const std::string& text)
{
    static const char* const tags[] = {"<PRE>", "</PRE>", "<HR>", "<B>", "</B>", "<I>", "</I>", "</A>"};
    static const char* const entities[] = {"&amp;", "&lt;", "&gt;", "&quot;"};
    for (size_t i = 0; i < text.size();) {
        size_t length = 0;
        if (text[i] == '<') {
            length = linkTagLength(text, i);
            for (const char* tag : tags)
                if (length == 0 && startsWith(text, i, tag))
                    length = strlen(tag);
            if (length == 0)
                return "a tag that is not one of the listing's own";
        } else if (text[i] == '&') {
            for (const char* entity : entities)
                if (length == 0 && startsWith(text, i, entity))
                    length = strlen(entity);
            if (length == 0)
                return "an '&' that starts no entity";
        } else if (text[i] == '>' || text[i] == '"') {
            return "a bare '>' or '\"'";
        } else if (bidiControlAt(text, i)) {
            return "a bidi control";
        } else if ((static_cast<unsigned char>(text[i]) < 0x20 && text[i] != '\n') || text[i] == 0x7F) {
            return "a control byte (a NUL is a parse error in a browser)";
        }
        i += length > 0 ? length : 1;
    }
    return nullptr;
}

// A link target that a browser resolves to the page itself, its folder or
// the folder above, never to a file.
inline const char* linkFault(const std::string& text)
{
    for (const char* target : {"<A HREF=\"\">", "<A HREF=\".\">", "<A HREF=\"..\">"})
        if (text.find(target) != std::string::npos)
            return "a link that leaves its file";
    return nullptr;
}

// The code point of the well-formed UTF-8 sequence at text[at] and its
// length; length 0 when the bytes there are not one.
inline char32_t decodeUtf8(const std::string& text, size_t at, size_t* length)
{
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    *length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
              : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
    if (*length == 0 || at + *length > text.size())
        return *length = 0;
    char32_t c = *length == 1 ? lead : lead & (0x7F >> *length);
    for (size_t i = 1; i < *length; i++) {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return *length = 0;
        c = (c << 6) | (next & 0x3F);
    }
    static const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[*length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return *length = 0;
    return c;
}

// No C0 control but the line end, ESC only in the listing's own colour
// sequences, no DEL. A terminal that is not UTF-8 gets no byte from 0x80 to
// 0x9F either; a UTF-8 terminal gets only well-formed UTF-8 and no C1 or
// bidi control.
inline const char* terminalFault(const std::string& text, bool utf8)
{
    static const char* const colours[] = {"\x1B[31m", "\x1B[35m", "\x1B[0m"};
    for (size_t i = 0; i < text.size();) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        size_t length = 1;
        if (byte == 0x1B) {
            bool own = false;
            for (const char* colour : colours)
                own = own || startsWith(text, i, colour);
            if (!own)
                return "an ESC outside the colour sequences";
        } else if ((byte < 0x20 && byte != '\n') || byte == 0x7F) {
            return "a control byte";
        } else if (!utf8 && byte >= 0x80 && byte <= 0x9F) {
            return "a C1 control byte";
        } else if (utf8) {
            char32_t c = decodeUtf8(text, i, &length);
            if (length == 0)
                return "bytes that are not UTF-8";
            if (c >= 0x80 && c <= 0x9F)
                return "a C1 control";
            if (isBidiControl(c))
                return "a bidi control";
        }
        i += length;
    }
    return nullptr;
}

inline void require(const char* fault, const char* form, const std::string& output)
{
    if (fault == nullptr)
        return;
    fprintf(stderr, "%s output holds %s:\n", form, fault);
    fwrite(output.data(), 1, output.size(), stderr);
    abort();
}

}  // namespace output_checks

#endif
