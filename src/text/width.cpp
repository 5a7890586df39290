/*
 * Tells how many terminal columns a code point takes. codePointWidth asks the C library's wcwidth,
 * except on Windows, where tableWidth searches the two range tables.
 */
#include "text/text.h"

#ifndef _WIN32
#include <cwchar>
#endif

namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// The East Asian wide blocks and emoji, and the blocks of combining marks,
// after Markus Kuhn's wcwidth.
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

bool inRanges(char32_t codePoint, const Range* ranges, size_t count)
{
    // Both ends of a range belong to it, and the whole table may be scanned, so its order does not
    // matter.
    for (size_t i = 0; i < count; i++)
        if (codePoint >= ranges[i].first && codePoint <= ranges[i].last)
            return true;
    return false;
}

}  // namespace

size_t tableWidth(char32_t codePoint)
{
    // Zero width wins should a range ever stand in both tables. U+0301 gives 0, U+4E00 gives 2 and
    // U+0041, in neither, gives 1.
    if (inRanges(codePoint, kZeroWidth, sizeof kZeroWidth / sizeof kZeroWidth[0]))
        return 0;
    return inRanges(codePoint, kWide, sizeof kWide / sizeof kWide[0]) ? 2 : 1;
}

size_t codePointWidth(char32_t codePoint)
{
#ifdef _WIN32
    // Windows has no wcwidth.
    return tableWidth(codePoint);
#else
    int width = wcwidth(static_cast<wchar_t>(codePoint));
    // wcwidth gives -1 for a character it holds unprintable; cast to size_t, that would be a huge
    // width.
    return width < 0 ? 1 : static_cast<size_t>(width);
#endif
}
