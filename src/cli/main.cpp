#include <cstdio>

#include "cli/startup.h"
#include "cli/veldram.h"

int main(int argc, char** argv)
{
    if (!prepareArguments(&argc, &argv)) {
        fputs("veldram: Argument list too long\n", stderr);
        return 1;
    }
    return veldramMain(argc, argv);
}
