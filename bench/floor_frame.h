/* What both floors share: floor_frame.c's main calls the floor's own
 * readHeader for each argument and writes one line of the fields veldram
 * shows; an argument it cannot read is passed over. */
#ifndef VELDRAM_BENCH_FLOOR_FRAME_H
#define VELDRAM_BENCH_FLOOR_FRAME_H

/* Nonzero when header holds the first 512 bytes of the image at path. */
int readHeader(const char* path, unsigned char* header);

#endif
