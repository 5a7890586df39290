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

void drawLine(Progress* progress)
{
    char line[96];
    int width = snprintf(line, sizeof line, "veldram: %d of %d files, %llu MiB read", progress->filesDone,
                         progress->fileCount, static_cast<unsigned long long>(progress->bytesRead >> 20));
    if (width < 0)
        return;
    // Blanks over what is left of a longer line.
    const int lineWidth = progress->lineWidth;
    fprintf(stderr, "\r%s%*s", line, lineWidth > width ? lineWidth - width : 0, "");
    progress->lineWidth = width > lineWidth ? width : lineWidth;
}

void updateWhenDue(Progress* progress)
{
    if (!progress->shown)
        return;
    const int64_t now = nowInMilliseconds();
    if (now < progress->nextUpdate)
        return;
    progress->nextUpdate = now + kBetweenUpdates;
    drawLine(progress);
}

}  // namespace

void startProgress(Progress* progress, bool shown, int files)
{
    *progress = Progress{shown, files, 0, 0, nowInMilliseconds() + kFirstShown, 0};
}

void showBytesRead(Progress* progress, uint64_t bytes)
{
    progress->bytesRead += bytes;
    updateWhenDue(progress);
}

void showBytesReadSoFar(Progress* progress, uint64_t total)
{
    progress->bytesRead = total;
    updateWhenDue(progress);
}

void showFileDone(Progress* progress)
{
    progress->filesDone++;
    updateWhenDue(progress);
}

void hideProgress(Progress* progress)
{
    if (progress->lineWidth == 0)
        return;
    fprintf(stderr, "\r%*s\r", progress->lineWidth, "");
    progress->lineWidth = 0;
}
