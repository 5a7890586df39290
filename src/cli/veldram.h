// The command-line driver: echo, usage, option pass and file loop.
#ifndef VELDRAM_CLI_H
#define VELDRAM_CLI_H

// Runs the whole tool; argv[0] must already be the program's full path.
// Returns the exit status; argv is left as it is.
int veldramMain(int argc, char** argv);

// The part of a path after its last slash or backslash.
const char* baseName(const char* path);

#endif
