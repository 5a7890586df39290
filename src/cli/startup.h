// What differs between platforms: the arguments as the driver takes them,
// the way an argument names a file to the system, and whether a stream is a
// terminal.
#ifndef VELDRAM_STARTUP_H
#define VELDRAM_STARTUP_H

#include <cstdio>

// Sets argument 0 to the running executable's full path (the argument as
// given when the system cannot say) and, where the system hands over one
// command-line text, splits and expands it first. Every argument is UTF-8
// where the system's own text is UTF-16. False when the arguments do not fit.
bool prepareArguments(int* argc, char*** argv);

// Opens the image an argument names for reading and returns its descriptor,
// or -1: with *unreadable false when it cannot be opened (a folder cannot be
// opened as an image), true when it
// opened but is nothing an image can be read from (a terminal). Opening never
// waits, not even on a FIFO without a writer (which then reads as empty);
// the descriptor reads in blocking mode. Where arguments were converted to
// UTF-8, the system's own form of the argument is what is opened.
int openImage(const char* path, bool* unreadable);
// Standard input as openImage opens a file: a descriptor of its own, which
// closeImage closes, reading in binary mode; a terminal is unreadable, as
// is a terminal file, and a folder cannot be opened.
int openStandardInput(bool* unreadable);
void closeImage(int fd);

// Whether path names a regular file: what else it names (a FIFO, a device)
// may give the same input as another argument.
bool namesRegularFile(const char* path);

// The name the system itself gives the file a path names: all that follows
// its last separator, a slash, or on Windows a slash or a backslash.
const char* systemFileName(const char* path);

// Whether stream is a terminal (a console on Windows), which acts on control
// bytes instead of showing them.
bool isTerminal(FILE* stream);

// Whether the terminal takes UTF-8: the character set of the user's locale
// (which this sets for the C library's character functions) on POSIX
// systems; always on Windows, where a console is switched to UTF-8 for the
// run and back at exit. Asked only when a standard stream is a terminal.
bool terminalTakesUtf8();

// For a listing in UTF-8 wherever it goes: makes the C library measure
// characters as UTF-8 (the user's locale when its character set is UTF-8,
// else C.UTF-8). False when no UTF-8 locale can be had; Windows needs none.
bool useUtf8Text();

#endif
