/*
 * Prints one line per readable argument, using whichever readHeader is linked in; unreadable ones
 * leave the exit status at 0.
 */
#include "floor_frame.h"

#include <stdio.h>

int main(int argc, char** argv)
{
    unsigned char header[512];

    for (int i = 1; i < argc; i++) {
        if (!readHeader(argv[i], header))
            continue;
        /* The precision stops the text at 12 bytes, where the field at 0xAC begins, even with no
           zero byte to end it. */
        printf("%s %.12s %c%c%c%c/%c%c %02X %02X %02X\n", argv[i], (const char*)header + 0xA0,
               header[0xAC], header[0xAD], header[0xAE], header[0xAF], header[0xB0], header[0xB1],
               header[0xB3], header[0xB4], header[0xBC]);
    }
    return 0;
}
