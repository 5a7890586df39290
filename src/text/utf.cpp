/*
 * Converts single characters between UTF-8, UTF-16 and code points, and checks UTF-8 text.
 * utf8SequenceLength makes the checks that decodeUtf8 leaves out, so decode only with a nonzero
 * length it gave. The encoders take any value: a surrogate or a value past U+10FFFF becomes
 * kReplacementCharacter before its length is chosen.
 */
#include "text/text.h"

namespace {

bool isHighSurrogate(char32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

char32_t scalarValueOrReplacement(char32_t codePoint)
{
    if (codePoint > 0x10FFFF || isHighSurrogate(codePoint) || isLowSurrogate(codePoint))
        return kReplacementCharacter;
    return codePoint;
}

}  // namespace

size_t utf8SequenceLength(const unsigned char* text, size_t size)
{
    if (size == 0)
        return 0;
    const unsigned char lead = text[0];
    if (lead < 0x80)
        return 1;
    size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    // Tested before the loop, so a sequence cut off by the end of the text gives 0 and nothing
    // past size is read.
    if (length == 0 || length > size)
        return 0;
    for (size_t i = 1; i < length; i++)
        if ((text[i] & 0xC0) != 0x80)
            return 0;
    // The second byte bounds what the lead may start: no overlong form, no
    // surrogate, nothing past U+10FFFF.
    if ((lead == 0xE0 && text[1] < 0xA0) || (lead == 0xED && text[1] > 0x9F) || (lead == 0xF0 && text[1] < 0x90) ||
        (lead == 0xF4 && text[1] > 0x8F))
        return 0;
    return length;
}

bool isUtf8(const unsigned char* text, size_t size)
{
    for (size_t at = 0; at < size;) {
        const size_t length = utf8SequenceLength(text + at, size - at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

char32_t decodeUtf8(const unsigned char* text, size_t length)
{
    static const unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    // For E2 82 AC the lead leaves 2, then the loop makes 0x82 and 0x20AC.
    char32_t codePoint = text[0] & kLeadBits[length];
    for (size_t i = 1; i < length; i++)
        codePoint = codePoint << 6 | (text[i] & 0x3Fu);
    return codePoint;
}

size_t utf8EncodedLength(char32_t codePoint)
{
    const char32_t c = scalarValueOrReplacement(codePoint);
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

size_t encodeUtf8(char32_t codePoint, char* out)
{
    static const unsigned char kLead[] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};
    char32_t c = scalarValueOrReplacement(codePoint);
    const size_t length = utf8EncodedLength(c);
    // Filled from the last byte back, six bits at a time, until what is left fits beside the
    // lead's marker: 0x20AC gives AC, 82, then E2.
    for (size_t i = length - 1; i > 0; i--) {
        out[i] = static_cast<char>(0x80 | (c & 0x3F));
        c >>= 6;
    }
    out[0] = static_cast<char>(kLead[length] | c);
    return length;
}

void writeUtf8Character(FILE* stream, char32_t codePoint)
{
    char bytes[kMaxUtf8Length];
    const size_t length = encodeUtf8(codePoint, bytes);
    fwrite(bytes, 1, length, stream);
}

// Needs at least one unit, as text[0] is read whatever units says. An unpaired surrogate takes one
// unit, so the unit after it is still decoded.
char32_t decodeUtf16(const char16_t* text, size_t units, size_t* taken)
{
    *taken = 1;
    if (isHighSurrogate(text[0]) && units > 1 && isLowSurrogate(text[1])) {
        *taken = 2;
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        return 0x10000 + ((static_cast<char32_t>(text[0]) - 0xD800) << 10) + (text[1] - 0xDC00);
    }
    if (isHighSurrogate(text[0]) || isLowSurrogate(text[0]))
        return kReplacementCharacter;
    return text[0];
}
