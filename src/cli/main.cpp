#include <cstdio>

#include "cli/startup.h"
#include "cli/veldram.h"

int main(int argc, char** argv)
{
    // Redirected, a whole collection's listing goes out in a few large writes.
    // On a Windows console as well: there the C runtime writes each byte by
    // itself, which splits a UTF-8 character, and the run flushes each row.
    static char outputBuffer[1 << 16];
#ifdef _WIN32
    const bool buffered = true;
#else
    const bool buffered = !isTerminal(stdout);
#endif
    if (buffered)
        setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    if (!prepareArguments(&argc, &argv)) {
        fputs("veldram: Argument list too long\n", stderr);
        return 1;
    }
    return veldramMain(argc, argv);
}
