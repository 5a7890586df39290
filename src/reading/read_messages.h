// The texts of the rows a file or an image gives when it yields no header or
// no sums. Each is defined here once; the archive walk, which gives the
// header row of an archive it cannot open, takes its text from here too.
#ifndef VELDRAM_READ_MESSAGES_H
#define VELDRAM_READ_MESSAGES_H

inline constexpr char kCantOpenFileMessage[] = "Couldn't open file";
// Fewer than kShownHeaderBytes came, or the bytes before them do not decode.
inline constexpr char kCantReadHeaderMessage[] = "Couldn't read header";
// Compressed data past the header is damaged or cut short.
inline constexpr char kCantReadImageMessage[] = "Couldn't read image";
inline constexpr char kTooLargeMessage[] = "Image larger than 64 MiB";
// The hash library could not start or finish.
inline constexpr char kCantComputeSumsMessage[] = "Couldn't compute sums";

#endif
