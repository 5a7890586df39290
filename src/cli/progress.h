// A progress line on standard error while images are read whole: files done
// of all and bytes read. Only on a terminal, and only once a run has taken a
// while; a row written to the same terminal first clears the line.
#ifndef VELDRAM_PROGRESS_H
#define VELDRAM_PROGRESS_H

#include <cstdint>

// One run's line; the fields belong to the functions below.
struct Progress {
    bool shown;          // whether to show anything at all in this run
    int fileCount;
    int filesDone;
    uint64_t bytesRead;
    int64_t nextUpdate;  // in milliseconds of a monotonic clock
    int lineWidth;       // what is on the terminal now, 0 when nothing is
};

void startProgress(Progress* progress, bool shown, int files);
void showBytesRead(Progress* progress, uint64_t bytes);
// All the bytes read so far, where other threads count them.
void showBytesReadSoFar(Progress* progress, uint64_t total);
void showFileDone(Progress* progress);
// Clears the line, so that what follows on the terminal starts at its left.
void hideProgress(Progress* progress);

#endif
