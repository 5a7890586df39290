#include "cli/progress.h"

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

// Short runs show nothing; long ones update a few times a second.
constexpr auto kFirstShown = std::chrono::milliseconds(500);
constexpr auto kBetweenUpdates = std::chrono::milliseconds(200);

bool progressShown;
int fileCount;
int filesDone;
uint64_t bytesRead;
// In the clock's ticks: a plain number needs no constructor at start-up.
Clock::rep nextUpdate;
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
    const Clock::time_point now = Clock::now();
    if (now.time_since_epoch().count() < nextUpdate)
        return;
    nextUpdate = (now + kBetweenUpdates).time_since_epoch().count();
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
    nextUpdate = (Clock::now() + kFirstShown).time_since_epoch().count();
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
