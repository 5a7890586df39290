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

// Only the fixed tags, the link's href the only attribute, and every other
// '<', '>', '"' and '&' written as an entity.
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

// No byte below 0x20 but the line end, no 0x7F, and ESC only in the
// listing's own colour sequences.
inline const char* terminalFault(const std::string& text)
{
    static const char* const colours[] = {"\x1B[31m", "\x1B[35m", "\x1B[0m"};
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte == 0x1B) {
            bool own = false;
            for (const char* colour : colours)
                own = own || startsWith(text, i, colour);
            if (!own)
                return "an ESC outside the colour sequences";
        } else if ((byte < 0x20 && byte != '\n') || byte == 0x7F) {
            return "a control byte";
        }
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
