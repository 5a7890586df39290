#include "cli/veldram.h"

int main(int argc, char** argv)
{
    // Argument 0 is shown as the executable's full path, not as typed.
    static char* noArguments[2];
    if (argc < 1) {
        argc = 1;
        argv = noArguments;
    }
    argv[0] = const_cast<char*>(programPath(argv[0] != nullptr ? argv[0] : "veldram"));
    return veldramMain(argc, argv);
}
