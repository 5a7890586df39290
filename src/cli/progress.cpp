#include "cli/progress.h"

#include <cstdint>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

namespace {

// Short runs show nothing; long ones update a few times a second.
constexpr int64_t kFirstShown = 500;  // milliseconds
constexpr int64_t kBetweenUpdates = 200;

// A monotonic clock from the C library, not <chrono>: that would bring the
// C++ runtime library into every run for the sake of a progress line.
int64_t nowInMilliseconds()
{
#ifdef _WIN32
    return static_cast<int64_t>(GetTickCount64());
#else
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
#endif
}

bool progressShown;
int fileCount;
int filesDone;
uint64_t bytesRead;
int64_t nextUpdate;  // in milliseconds of nowInMilliseconds
int lineWidth;  // what is on the terminal now, 0 when nothing is

void drawLine()
{
    char line[96];
    int width = snprintf(line, sizeof line, "veldram: %d of %d files, %llu MiB read", filesDone, fileCount,
                         static_cast<unsigned long long>(bytesRead >> 20));
    if (width < 0)
        return;
    // Blanks over what is left of a longer line.
    fprintf(stderr, "\r%s%*s", line, lineWidth > width ? lineWidth - width : 0, "");
    lineWidth = width > lineWidth ? width : lineWidth;
}

void updateWhenDue()
{
    if (!progressShown)
        return;
    const int64_t now = nowInMilliseconds();
    if (now < nextUpdate)
        return;
    nextUpdate = now + kBetweenUpdates;
    drawLine();
}

}  // namespace

void startProgress(bool shown, int files)
{
    progressShown = shown;
    fileCount = files;
    filesDone = 0;
    bytesRead = 0;
    lineWidth = 0;
    nextUpdate = nowInMilliseconds() + kFirstShown;
}

void showBytesRead(unsigned bytes)
{
    bytesRead += bytes;
    updateWhenDue();
}

void showFileDone()
{
    filesDone++;
    updateWhenDue();
}

void hideProgress()
{
    if (lineWidth == 0)
        return;
    fprintf(stderr, "\r%*s\r", lineWidth, "");
    lineWidth = 0;
}
