// What differs between platforms: the arguments as the driver takes them,
// and whether a stream is a terminal.
#ifndef VELDRAM_STARTUP_H
#define VELDRAM_STARTUP_H

#include <cstdio>

// Sets argument 0 to the running executable's full path (the argument as
// given when the system cannot say) and, where the system hands over one
// command-line text, splits and expands it first. False when the arguments
// do not fit.
bool prepareArguments(int* argc, char*** argv);

// Whether stream is a terminal (a console on Windows), which acts on control
// bytes instead of showing them.
bool isTerminal(FILE* stream);

#endif
