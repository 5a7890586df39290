// Platform start-up: the arguments as the driver takes them.
#ifndef VELDRAM_STARTUP_H
#define VELDRAM_STARTUP_H

// Sets argument 0 to the running executable's full path (the argument as
// given when the system cannot say) and, where the system hands over one
// command-line text, splits and expands it first. False when the arguments
// do not fit.
bool prepareArguments(int* argc, char*** argv);

#endif
