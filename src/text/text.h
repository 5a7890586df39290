// Text as the program meets it: UTF-8 and UTF-16, the control characters a
// terminal would act on, code page 437, and the columns a character takes.
// Pure functions over byte and unit buffers; every table is constant.
#ifndef VELDRAM_TEXT_H
#define VELDRAM_TEXT_H

#include <cstddef>
#include <cstdio>

// What stands for bytes or units that encode no character.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The most bytes one character takes in UTF-8.
inline constexpr size_t kMaxUtf8Length = 4;

// Length of the well-formed UTF-8 sequence that starts at text (no
// overlong form, no surrogate, nothing above U+10FFFF); 0 when there is none.
size_t utf8SequenceLength(const unsigned char* text, size_t size);

// Whether the size bytes at text are well-formed UTF-8 from end to end.
bool isUtf8(const unsigned char* text, size_t size);

// The character of the well-formed UTF-8 sequence of length bytes at text,
// length as utf8SequenceLength gave it.
char32_t decodeUtf8(const unsigned char* text, size_t length);

// The bytes encodeUtf8 writes for codePoint.
size_t utf8EncodedLength(char32_t codePoint);

// Writes codePoint to out, which has room for kMaxUtf8Length bytes, and
// returns how many bytes it took. A surrogate or a value above U+10FFFF is
// no character and is written as kReplacementCharacter.
size_t encodeUtf8(char32_t codePoint, char* out);

// Writes codePoint to stream in UTF-8, as encodeUtf8 encodes it.
void writeUtf8Character(FILE* stream, char32_t codePoint);

// The character at text[0] of a UTF-16 text of units units (at least one);
// *taken says how many units it spans. A surrogate that is not half of a
// pair is kReplacementCharacter.
char32_t decodeUtf16(const char16_t* text, size_t units, size_t* taken);

// A C0 control (0x00-0x1F) or DEL.
bool isC0OrDelete(unsigned char byte);

// A byte that a single-byte terminal takes as a C1 control (0x80-0x9F).
bool isC1Byte(unsigned char byte);

// Length of the UTF-8 bidi control that starts at text: LRM, RLM, the
// embeddings and overrides, the isolates (3 bytes each) and the Arabic
// letter mark U+061C (2 bytes); 0 when text does not start with one.
size_t bidiControlLength(const unsigned char* text, size_t size);

// Length of the control character that starts at text: 1 for a C0 control
// or DEL, 2 for a C1 control encoded as UTF-8, 3 for the line and paragraph
// separators U+2028 and U+2029, or a bidi control's length; 0 when text does
// not start with one.
size_t controlLength(const unsigned char* text, size_t size);

// The character a code page 437 byte stands for; below 0x80, the byte's own
// value, so that 0x00-0x1F and 0x7F are control characters.
char32_t cp437CodePoint(unsigned char byte);

// Display columns of a character from a fixed table of the East Asian wide
// blocks and emoji (2) and of the combining marks (0); any other takes 1.
size_t tableWidth(char32_t codePoint);

// Display columns of a character on this system's terminal: the C library's
// wcwidth under the locale in force (1 for a character it does not know),
// or tableWidth where there is no wcwidth (Windows).
size_t codePointWidth(char32_t codePoint);

#endif
