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

// A run of binary with args in dir that goes on while the test works: its
// standard output goes where out says, its standard error where err says (a
// file, a pipe or a raw pseudo-terminal of its own); environment as for
// runTool.
class ToolRun {
public:
    ToolRun(const std::string& binary, const std::vector<std::string>& args, const std::string& dir, StdoutTo out,
            StdoutTo err, const std::vector<std::string>& environment = {});
    // A run not finished is killed.
    ~ToolRun();
    ToolRun(const ToolRun&) = delete;
    ToolRun& operator=(const ToolRun&) = delete;
    // Takes what comes on a pipe or a terminal for about milliseconds.
    void watch(int milliseconds);
    // Waits for the end, killing the tool after secondsLimit, and gives all
    // it wrote.
    RunResult finish(int secondsLimit);
    // What has come on standard error so far, on a pipe or a terminal.
    const std::string& errors() const { return result_.err; }

private:
    // Reads what there is at the test's end of a channel; false at its end.
    bool drain(int* end, std::string& into);
    // Takes what comes on either channel, waiting at most milliseconds.
    void takeAvailable(int milliseconds);

    TempDir capture_;
    StdoutTo out_;
    StdoutTo err_;
    int pid_ = -1;
    int outEnd_ = -1;  // the test's ends of the pipes or terminals
    int errEnd_ = -1;
    RunResult result_;
};

#endif
