// Runs the built veldram binary and captures what it writes.
#ifndef VELDRAM_TESTS_RUN_TOOL_H
#define VELDRAM_TESTS_RUN_TOOL_H

#include <string>
#include <vector>

// Where the tool's standard output goes. pipe and terminal put standard error
// on a pipe or a pseudo-terminal of its own as well (raw mode: every byte
// arrives as written).
enum class StdoutTo { file, devFull, closedPipe, pipe, terminal };

struct RunResult {
    std::string out;
    std::string err;
    int status = -1;      // exit status, or -1 when a signal ended the run
    int signal = 0;
    bool timedOut = false;  // killed after the time limit
};

// Runs binary with args (argument 0 is added) in directory dir, killing it
// after secondsLimit; environment holds NAME=value entries that replace or
// add to the test's own.
RunResult runTool(const std::string& binary, const std::vector<std::string>& args,
                  const std::string& dir, StdoutTo target = StdoutTo::file, int secondsLimit = 60,
                  const std::vector<std::string>& environment = {});

// The words that run binary as runTool does: through the emulator on a cross
// build.
std::vector<std::string> commandFor(const std::string& binary);

// The same words as a shell command, each in single quotes.
std::string shellCommandFor(const std::string& binary);

// text with every mark in it replaced by by.
std::string replaced(std::string text, const std::string& mark, const std::string& by);

// The usage text on standard error, "{0}" standing for argument 0; an array,
// so that other files may use it while their own constants are made.
extern const char kUsage[];

// text left-aligned in width bytes, as the listing writes a field.
std::string padded(const std::string& text, size_t width);

// What the tool shows as argument 0: the binary's full path.
std::string fullPath(const std::string& path);

// A fresh directory that removes itself with its contents.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

#endif
