// Standard output of one fuzz run, read back for the output checks: a
// scratch file, or a raw pseudo-terminal so that the tool writes its
// terminal form.
#ifndef VELDRAM_FUZZ_OUTPUT_CAPTURE_H
#define VELDRAM_FUZZ_OUTPUT_CAPTURE_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Every abort names what failed, so that a stop in the harness is never
// taken for a finding in the tool.
[[noreturn]] inline void fail(const char* what)
{
    fprintf(stderr, "output capture: %s failed: %s\n", what, errno != 0 ? strerror(errno) : "no error code");
    abort();
}

// libFuzzer's timeout timer raises SIGALRM every few seconds, and its handler
// is installed without SA_RESTART: a signal that lands while a write to the
// pseudo-terminal waits fails that write with EINTR (the tool's own, or the
// end mark's). Restarting keeps every run an ordinary run; the handler still
// runs, so timeouts are still caught. libFuzzer installs the handler after
// LLVMFuzzerInitialize, hence this is called at the start of each run.
inline void restartAfterTimerSignal()
{
    static bool done = false;
    struct sigaction action;
    if (done || sigaction(SIGALRM, nullptr, &action) != 0)
        return;
    if (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN) {
        action.sa_flags |= SA_RESTART;
        if (sigaction(SIGALRM, &action, nullptr) != 0)
            fail("setting SA_RESTART on SIGALRM");
        done = true;
    }
}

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
    if (c.file < 0)
        fail("opening the scratch file");
    if (!openRawTerminal(&c.controller, &c.terminal))
        fail("opening a raw pseudo-terminal");
}

// Points standard output at the terminal or at the emptied scratch file,
// with no error left over from an earlier run.
inline void begin(bool terminal)
{
    Channels& c = channels();
    restartAfterTimerSignal();
    fflush(stdout);
    clearerr(stdout);
    if (ftruncate(c.file, 0) != 0)
        fail("emptying the scratch file");
    if (lseek(c.file, 0, SEEK_SET) != 0)
        fail("rewinding the scratch file");
    if (dup2(terminal ? c.terminal : c.file, 1) != 1)
        fail("pointing standard output at the capture");
}

inline std::string readFile(int fd)
{
    std::string output;
    char buffer[4096];
    ssize_t got;
    if (lseek(fd, 0, SEEK_SET) != 0)
        fail("rewinding the scratch file to read it");
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<size_t>(got));
    if (got < 0)
        fail("reading the scratch file");
    return output;
}

// A terminal passes bytes on asynchronously: read up to a mark written after
// the run, so that nothing of this run is left for the next.
inline std::string readTerminal(const Channels& c)
{
    static const std::string mark = "\x02end of run\x03";
    for (size_t written = 0; written < mark.size();) {
        ssize_t put = write(c.terminal, mark.data() + written, mark.size() - written);
        if (put < 0 && errno != EINTR)
            fail("writing the end mark to the pseudo-terminal");
        written += put > 0 ? static_cast<size_t>(put) : 0;
    }
    std::string output;
    char buffer[4096];
    while (output.size() < mark.size() || output.compare(output.size() - mark.size(), mark.size(), mark) != 0) {
        struct pollfd ready = {c.controller, POLLIN, 0};
        int polled = poll(&ready, 1, 10000);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled == 0)
            errno = 0;
        if (polled != 1)
            fail("waiting 10 s for the end mark on the pseudo-terminal");
        ssize_t got = read(c.controller, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            fail("reading the pseudo-terminal");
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
