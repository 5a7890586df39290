/*
 * Turns outside text into output one character at a time: maskedLength first decides how many
 * bytes become question marks, and only when it answers 0 does writeShown put out the character
 * there. Both return byte counts that move the loop on, while columns are added up separately. A
 * null stream takes the same decisions without writing, so a measured width matches the written
 * one.
 */
#include "listing/outside_text.h"

#include "text/text.h"

namespace {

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
    // These bytes reach the terminal converted to UTF-8, so the checks on raw UTF-8 sequences must
    // not see them: 0x80 is a letter here, not a control.
    const bool decodedAsCp437 = form->terminal && form->utf8 && source == TextSource::cp437;
    // A NUL is a parse error to a browser, and no control byte means
    // anything in a page.
    if (form->html && isC0OrDelete(text[0]))
        return 1;
    if (form->html && !decodedAsCp437 && bidiControlLength(text, size) > 0)
        return bidiControlLength(text, size);
    if (!form->terminal)
        return 0;
    if (!form->utf8 || decodedAsCp437)
        return isC0OrDelete(text[0]) || (!form->utf8 && isC1Byte(text[0])) ? 1 : 0;
    if (controlLength(text, size) > 0)
        return controlLength(text, size);
    // A byte that starts no valid sequence is masked alone and the next one tried afresh. This
    // also keeps the length in writeShown above 0, without which the caller's loop would never
    // advance.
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
                writeUtf8Character(stream, cp437CodePoint(text[0]));
            *columns += 1;
            return 1;
        }
        size_t length = utf8SequenceLength(text, size);
        if (stream != nullptr) {
            // Mark-up characters are all single bytes, so longer sequences need no entity and go
            // out whole.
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
            // One column per masked byte: the three-byte bidi control U+202E stands as three
            // question marks.
            columns += masked;
            at += masked;
        } else {
            at += writeShown(stream, bytes + at, count - at, source, form, &columns);
        }
    }
    return columns;
}

void writeCp437Byte(FILE* stream, unsigned char byte, const TextForm* form)
{
    if (form->terminal && form->utf8 && byte >= 0x80)
        writeUtf8Character(stream, cp437CodePoint(byte));
    else
        putc(byte, stream);
}
