// Standard output of one fuzz run, read back for the output checks: a
// scratch file, or a raw pseudo-terminal so that the tool writes its
// terminal form.
#ifndef VELDRAM_FUZZ_OUTPUT_CAPTURE_H
#define VELDRAM_FUZZ_OUTPUT_CAPTURE_H

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "raw_terminal.h"

namespace output_capture {

// Where a target keeps its scratch files: a fresh name under TMPDIR.
inline std::string scratchPattern()
{
    const char* folder = getenv("TMPDIR");
    return std::string(folder != nullptr ? folder : "/tmp") + "/veldram-fuzz-XXXXXX";
}

struct Channels {
    int file = -1;
    int terminal = -1;
    int controller = -1;
};

inline Channels& channels()
{
    static Channels open;
    return open;
}

// Call once, from LLVMFuzzerInitialize: standard error stays the fuzzer's.
inline void open(const std::string& scratchFile)
{
    Channels& c = channels();
    c.file = ::open(scratchFile.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (c.file < 0 || !openRawTerminal(&c.controller, &c.terminal))
        abort();
}

// Points standard output at the terminal or at the emptied scratch file.
inline void begin(bool terminal)
{
    Channels& c = channels();
    fflush(stdout);
    if (ftruncate(c.file, 0) != 0 || lseek(c.file, 0, SEEK_SET) != 0 ||
        dup2(terminal ? c.terminal : c.file, 1) != 1)
        abort();
}

inline std::string readFile(int fd)
{
    std::string output;
    char buffer[4096];
    ssize_t got;
    if (lseek(fd, 0, SEEK_SET) != 0)
        abort();
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<size_t>(got));
    return output;
}

// A terminal passes bytes on asynchronously: read up to a mark written after
// the run, so that nothing of this run is left for the next.
inline std::string readTerminal(const Channels& c)
{
    static const std::string mark = "\x02end of run\x03";
    if (write(c.terminal, mark.data(), mark.size()) != static_cast<ssize_t>(mark.size()))
        abort();
    std::string output;
    char buffer[4096];
    while (output.size() < mark.size() || output.compare(output.size() - mark.size(), mark.size(), mark) != 0) {
        struct pollfd ready = {c.controller, POLLIN, 0};
        if (poll(&ready, 1, 10000) != 1)
            abort();
        ssize_t got = read(c.controller, buffer, sizeof buffer);
        if (got <= 0)
            abort();
        output.append(buffer, static_cast<size_t>(got));
    }
    output.resize(output.size() - mark.size());
    return output;
}

inline std::string end(bool terminal)
{
    fflush(stdout);
    return terminal ? readTerminal(channels()) : readFile(channels().file);
}

}  // namespace output_capture

#endif
