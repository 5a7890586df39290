#include <cstdio>

#include "cli/startup.h"
#include "cli/veldram.h"

int main(int argc, char** argv)
{
    // Redirected, a whole collection's listing goes out in a few large writes.
    static char outputBuffer[1 << 16];
    if (!isTerminal(stdout))
        setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    if (!prepareArguments(&argc, &argv)) {
        fputs("veldram: Argument list too long\n", stderr);
        return 1;
    }
    return veldramMain(argc, argv);
}
