// Text that comes from outside the program (arguments, file names, header
// bytes) on its way to an output: the one place that decides which of its
// bytes are shown, and how wide they stand.
#ifndef VELDRAM_OUTSIDE_TEXT_H
#define VELDRAM_OUTSIDE_TEXT_H

#include <cstddef>
#include <cstdio>

// Where the text goes.
struct TextForm {
    bool terminal;  // a terminal, which acts on control characters
    bool utf8;      // that terminal's character set is UTF-8
    bool html;      // an HTML page: mark-up as entities, C0, DEL and bidi controls masked
};

// What the bytes are: arguments and names are UTF-8 (or whatever the system
// gave); title and code bytes are code page 437 text.
enum class TextSource { argument, cp437 };

// Writes count bytes from outside to stream as form asks and returns the
// columns they take; with a null stream only measures. A terminal is shown
// '?' for each byte of a control it would act on, or of anything it cannot
// show; into a file or a pipe every byte is kept, except that an HTML page
// masks C0 controls, DEL and bidi controls and writes & < > " as entities. Columns are bytes
// except on a UTF-8 terminal, where they are display columns.
size_t writeOutsideText(FILE* stream, const char* text, size_t count, TextSource source, const TextForm* form);

// A code page 437 byte of the program's own (a frame byte) as form shows it:
// the byte itself, or its character in UTF-8 on a UTF-8 terminal.
void writeCp437Byte(FILE* stream, unsigned char byte, const TextForm* form);

#endif
