#include "listing/outside_text.h"

#include <cstring>
#ifndef _WIN32
#include <cwchar>
#endif

namespace {

// Code page 437 from 0x80 up, as Unicode code points.
const uint16_t kCp437High[128] = {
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

bool isC0OrDelete(unsigned char byte)
{
    return byte < 0x20 || byte == 0x7F;
}

bool isRawC1(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0x9F;
}

// The controls that reorder text: LRM, RLM, the embeddings and overrides,
// the isolates, and the Arabic letter mark, which acts like RLM.
size_t bidiLength(const unsigned char* text, size_t size)
{
    if (size >= 2 && text[0] == 0xD8 && text[1] == 0x9C)
        return 2;
    if (size < 3 || text[0] != 0xE2)
        return 0;
    const unsigned char second = text[1];
    const unsigned char third = text[2];
    if (second == 0x80 && (third == 0x8E || third == 0x8F || (third >= 0xAA && third <= 0xAE)))
        return 3;
    if (second == 0x81 && third >= 0xA6 && third <= 0xA9)
        return 3;
    return 0;
}

uint32_t decodeUtf8(const unsigned char* text, size_t length)
{
    static const unsigned char leadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    uint32_t codePoint = text[0] & leadBits[length];
    for (size_t i = 1; i < length; i++)
        codePoint = (codePoint << 6) | (text[i] & 0x3Fu);
    return codePoint;
}

void putUtf8(FILE* stream, uint32_t codePoint)
{
    if (codePoint < 0x80) {
        putc(static_cast<int>(codePoint), stream);
    } else if (codePoint < 0x800) {
        putc(static_cast<int>(0xC0 | (codePoint >> 6)), stream);
        putc(static_cast<int>(0x80 | (codePoint & 0x3F)), stream);
    } else {
        putc(static_cast<int>(0xE0 | (codePoint >> 12)), stream);
        putc(static_cast<int>(0x80 | ((codePoint >> 6) & 0x3F)), stream);
        putc(static_cast<int>(0x80 | (codePoint & 0x3F)), stream);
    }
}

#ifdef _WIN32
struct Range {
    uint32_t first;
    uint32_t last;
};

// Windows has no wcwidth: the East Asian wide blocks and emoji, and the
// blocks of combining marks, after Markus Kuhn's wcwidth.
const Range kWide[] = {
    {0x1100, 0x115F},   {0x2329, 0x232A},   {0x2E80, 0x303E},   {0x3041, 0x33FF},
    {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};
const Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0xE0100, 0xE01EF},
};

bool inRanges(uint32_t codePoint, const Range* ranges, size_t count)
{
    for (size_t i = 0; i < count; i++)
        if (codePoint >= ranges[i].first && codePoint <= ranges[i].last)
            return true;
    return false;
}

size_t codePointWidth(uint32_t codePoint)
{
    if (inRanges(codePoint, kZeroWidth, sizeof kZeroWidth / sizeof kZeroWidth[0]))
        return 0;
    return inRanges(codePoint, kWide, sizeof kWide / sizeof kWide[0]) ? 2 : 1;
}
#else
// The C library's table for the locale in force; a character it does not
// know takes one column.
size_t codePointWidth(uint32_t codePoint)
{
    int width = wcwidth(static_cast<wchar_t>(codePoint));
    return width < 0 ? 1 : static_cast<size_t>(width);
}
#endif

void writeQuestionMarks(FILE* stream, size_t count)
{
    for (size_t i = 0; i < count; i++)
        putc('?', stream);
}

void writeHtmlByte(FILE* stream, unsigned char byte)
{
    switch (byte) {
    case '&': fputs("&amp;", stream); break;
    case '<': fputs("&lt;", stream); break;
    case '>': fputs("&gt;", stream); break;
    case '"': fputs("&quot;", stream); break;
    default: putc(byte, stream);
    }
}

// How many bytes at text are shown as '?', 0 when the first byte is shown.
size_t maskedLength(const unsigned char* text, size_t size, TextSource source, const TextForm* form)
{
    const bool decodedAsCp437 = form->terminal && form->utf8 && source == TextSource::cp437;
    if (form->html && !decodedAsCp437 && bidiLength(text, size) > 0)
        return bidiLength(text, size);
    if (!form->terminal)
        return 0;
    if (!form->utf8 || decodedAsCp437)
        return isC0OrDelete(text[0]) || (!form->utf8 && isRawC1(text[0])) ? 1 : 0;
    if (controlLength(text, size) > 0)
        return controlLength(text, size);
    return utf8SequenceLength(text, size) == 0 ? 1 : 0;
}

// Writes the shown character at text (when stream is not null); returns the
// bytes it took and adds its columns.
size_t writeShown(FILE* stream, const unsigned char* text, size_t size, TextSource source, const TextForm* form,
                  size_t* columns)
{
    if (form->terminal && form->utf8) {
        if (source == TextSource::cp437 && text[0] >= 0x80) {
            if (stream != nullptr)
                putUtf8(stream, kCp437High[text[0] - 0x80]);
            *columns += 1;
            return 1;
        }
        size_t length = utf8SequenceLength(text, size);
        if (stream != nullptr) {
            if (form->html && length == 1)
                writeHtmlByte(stream, text[0]);
            else
                fwrite(text, 1, length, stream);
        }
        *columns += codePointWidth(decodeUtf8(text, length));
        return length;
    }
    if (stream != nullptr) {
        if (form->html)
            writeHtmlByte(stream, text[0]);
        else
            putc(text[0], stream);
    }
    *columns += 1;
    return 1;
}

}  // namespace

size_t controlLength(const unsigned char* text, size_t size)
{
    if (size == 0)
        return 0;
    if (isC0OrDelete(text[0]))
        return 1;
    if (size >= 2 && text[0] == 0xC2 && isRawC1(text[1]))
        return 2;
    return bidiLength(text, size);
}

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

size_t writeOutsideText(FILE* stream, const char* text, size_t count, TextSource source, const TextForm* form)
{
    if (!form->terminal && !form->html) {
        if (stream != nullptr)
            fwrite(text, 1, count, stream);
        return count;
    }
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t columns = 0;
    for (size_t at = 0; at < count;) {
        size_t masked = maskedLength(bytes + at, count - at, source, form);
        if (masked > 0) {
            if (stream != nullptr)
                writeQuestionMarks(stream, masked);
            columns += masked;
            at += masked;
        } else {
            at += writeShown(stream, bytes + at, count - at, source, form, &columns);
        }
    }
    return columns;
}

uint32_t cp437CodePoint(unsigned char byte)
{
    return byte < 0x80 ? byte : kCp437High[byte - 0x80];
}

void writeCp437Byte(FILE* stream, unsigned char byte, const TextForm* form)
{
    if (form->terminal && form->utf8 && byte >= 0x80)
        putUtf8(stream, kCp437High[byte - 0x80]);
    else
        putc(byte, stream);
}
