#include "text/text.h"

bool isC0OrDelete(unsigned char byte)
{
    return byte < 0x20 || byte == 0x7F;
}

bool isC1Byte(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0x9F;
}

// The controls that reorder text: LRM, RLM, the embeddings and overrides,
// the isolates, and the Arabic letter mark, which acts like RLM.
size_t bidiControlLength(const unsigned char* text, size_t size)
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

// U+2028 and U+2029 end a line on some terminals and none in others, so
// that they would shift the columns after them.
size_t lineSeparatorLength(const unsigned char* text, size_t size)
{
    return size >= 3 && text[0] == 0xE2 && text[1] == 0x80 && (text[2] == 0xA8 || text[2] == 0xA9) ? 3 : 0;
}

size_t controlLength(const unsigned char* text, size_t size)
{
    if (size == 0)
        return 0;
    if (isC0OrDelete(text[0]))
        return 1;
    if (size >= 2 && text[0] == 0xC2 && isC1Byte(text[1]))
        return 2;
    if (lineSeparatorLength(text, size) > 0)
        return lineSeparatorLength(text, size);
    return bidiControlLength(text, size);
}
