/*
 * Starts a program with its standard streams redirected, then gathers what it wrote and how it
 * ended. The ToolRun constructor prepares files, pipes or pseudo-terminals, builds the command and
 * environment and spawns the child; watch and finish move channel data into result_ through
 * takeAvailable and drain, while file output is read back only after the exit. finish may be
 * called once per run, since it reaps the child and clears pid_; a run never finished is killed by
 * the destructor. runTool wraps the whole sequence in one call.
 */
#include "run_tool.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "emulator.h"
#include "image_writer.h"
#include "raw_terminal.h"

extern char** environ;

namespace {

// Empty on a native build.
const char* const kEmulator[] = {VELDRAM_EMULATOR nullptr};

// The ELF class, byte order and machine of a program file.
std::string machineOf(const char* path)
{
    // Twenty bytes reach just past the machine field at offsets 18 and 19; class and byte order
    // sit at 4 and 5. The result is four raw bytes, compared but never interpreted, so either byte
    // order works.
    char header[20] = {};
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return "";
    ssize_t got = read(fd, header, sizeof header);
    close(fd);
    // A short file or a script gives the empty string. The literal is split because "\x7fE" would
    // be read as one longer hex escape.
    if (got != static_cast<ssize_t>(sizeof header) || std::string(header, 4) != "\x7f" "ELF")
        return "";
    return std::string(header + 4, 2) + std::string(header + 18, 2);
}

// A program built for the machine this test runs on, under an emulator: the
// kernel cannot start it, the emulator must. Other programs (the shell, the
// browser) are the host's own.
bool needsEmulator(const std::string& binary)
{
    if (kEmulator[0] == nullptr)
        return false;
    const std::string machine = machineOf(binary.c_str());
    return !machine.empty() && machine == machineOf("/proc/self/exe");
}

// Suits both conventions used here: pipe returns -1 on failure and the posix_spawn family returns
// an error number, so anything but 0 throws.
void check(int result, const char* what)
{
    if (result != 0)
        throw std::runtime_error(what);
}

// A pipe or a raw pseudo-terminal: the tool writes to the first end, the test
// reads the second.
void openChannel(StdoutTo target, int ends[2])
{
    if (target == StdoutTo::pipe) {
        check(pipe(ends), "pipe");
        // pipe gives the reading end first, so {3, 4} becomes {4, 3} to put the writing end first.
        std::swap(ends[0], ends[1]);
        return;
    }
    int controller;
    int terminal;
    if (!openRawTerminal(&controller, &terminal))
        throw std::runtime_error("no pseudo-terminal");
    ends[0] = terminal;
    ends[1] = controller;
}

// The test's environment with the given NAME=value entries in place of its
// own for those names.
std::vector<char*> environmentWith(const std::vector<std::string>& entries)
{
    // The pointers are borrowed from environ and from entries, so both must stay unchanged while
    // the result is in use. Every entry needs its '=': the comparison runs up to and including it,
    // so "PATH=/bin" replaces PATH but leaves PATHEXT alone.
    std::vector<char*> merged;
    for (char** variable = environ; *variable != nullptr; variable++) {
        bool replaced = false;
        for (const std::string& entry : entries)
            replaced = replaced || strncmp(*variable, entry.c_str(), entry.find('=') + 1) == 0;
        if (!replaced)
            merged.push_back(*variable);
    }
    for (const std::string& entry : entries)
        merged.push_back(const_cast<char*>(entry.c_str()));
    merged.push_back(nullptr);
    return merged;
}

}  // namespace

const char kUsage[] =
    "VELDRAM .GBA File Processor v.1.1 by Oskenby\n"
    "  This program will transparently uncompress GZIPped files.\n"
    "Usage: {0} [-acfhp] files...\n"
    "  -a - Use ANSI escape sequences for colors\n"
    "  -c - Check CMP\n"
    "  -f - Fix CMP\n"
    "  -h - Output results in HTML format\n"
    "  -p - Show supposed producer\n";

TempDir::TempDir()
{
    // mkdtemp overwrites the six X's in place, so it needs a writable string, which then holds the
    // real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "veldram-test-XXXXXX").string();
    if (mkdtemp(&pattern[0]) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

TempDir::~TempDir()
{
    // The error_code form reports failure without throwing, which a destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::vector<std::string> commandFor(const std::string& binary)
{
    std::vector<std::string> words;
    // On a native build, or for a program of another machine, the loop adds nothing and the binary
    // is the only word.
    for (const char* const* word = kEmulator; needsEmulator(binary) && *word != nullptr; word++)
        words.push_back(*word);
    words.push_back(binary);
    return words;
}

std::string shellCommandFor(const std::string& binary)
{
    std::string command;
    // A single quote cannot be escaped inside single quotes, so each one closes the string, adds
    // an escaped quote and reopens it: it's becomes 'it'\''s'.
    for (const std::string& word : commandFor(binary))
        command += (command.empty() ? "'" : " '") + replaced(word, "'", "'\\''") + "'";
    return command;
}

std::string replaced(std::string text, const std::string& mark, const std::string& by)
{
    // The search resumes after the inserted text, so a replacement that contains the mark, as in
    // shellCommandFor, is not replaced again without end. mark must not be empty, as an empty one
    // is found at every position.
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
        text.replace(at, mark.size(), by);
    return text;
}

std::string padded(const std::string& text, size_t width)
{
    // Text already wide enough comes back uncut; the test also keeps the unsigned subtraction from
    // wrapping. "abc" in width 5 gains two spaces.
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string fullPath(const std::string& path)
{
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr)
        throw std::runtime_error("realpath failed for " + path);
    return resolved;
}

RunResult runTool(const std::string& binary, const std::vector<std::string>& args,
                  const std::string& dir, StdoutTo target, int secondsLimit,
                  const std::vector<std::string>& environment)
{
    // For the file, devFull and closedPipe targets, standard error goes to a file, so messages can
    // still be read when standard output fails.
    const bool captured = target == StdoutTo::pipe || target == StdoutTo::terminal;
    return ToolRun(binary, args, dir, target, captured ? target : StdoutTo::file, environment).finish(secondsLimit);
}

ToolRun::ToolRun(const std::string& binary, const std::vector<std::string>& args, const std::string& dir,
                 StdoutTo out, StdoutTo err, const std::vector<std::string>& environment)
    : out_(out), err_(err)
{
    const std::string outPath = capture_ / "stdout";
    const std::string errPath = capture_ / "stderr";
    // -1 marks an end that was not opened, which the closing loops below skip.
    int pipeEnds[2] = {-1, -1};
    int outEnds[2] = {-1, -1};
    int errEnds[2] = {-1, -1};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    check(posix_spawn_file_actions_addchdir_np(&actions, dir.c_str()), "addchdir");
    if (out == StdoutTo::closedPipe) {
        // No reader from the start, so the tool's first write meets a closed pipe.
        check(pipe(pipeEnds), "pipe");
        close(pipeEnds[0]);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    } else if (out == StdoutTo::pipe || out == StdoutTo::terminal) {
        openChannel(out, outEnds);
        posix_spawn_file_actions_adddup2(&actions, outEnds[0], 1);
    } else {
        const char* path = out == StdoutTo::devFull ? "/dev/full" : outPath.c_str();
        posix_spawn_file_actions_addopen(&actions, 1, path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (err == StdoutTo::pipe || err == StdoutTo::terminal) {
        openChannel(err, errEnds);
        posix_spawn_file_actions_adddup2(&actions, errEnds[0], 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    // The child performs these actions in the order added, so the originals are closed only after
    // being duplicated onto 1 and 2. Closing the test's ends too keeps the tool from being a
    // reader of its own pipe.
    for (int fd : {outEnds[0], outEnds[1], errEnds[0], errEnds[1]})
        if (fd >= 0)
            posix_spawn_file_actions_addclose(&actions, fd);
    // A tool that reads standard input meets its end at once instead of waiting on the test's
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

    // The tool must meet a closed pipe with the default SIGPIPE action.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // An ignored signal stays ignored across exec, so a test that ignores SIGPIPE would pass that
    // on; the set above takes effect only with this flag.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> words = commandFor(binary);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into words, which must not change from here until the spawn.
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);

    std::vector<char*> envp = environmentWith(environment);
    pid_t pid;
    int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The test must give up its writing ends, or reading would never reach the end of the stream
    // after the tool exits.
    for (int fd : {pipeEnds[1], outEnds[0], errEnds[0]})
        if (fd >= 0)
            close(fd);
    outEnd_ = outEnds[1];
    errEnd_ = errEnds[1];
    check(spawned, "posix_spawn");
    pid_ = pid;
}

ToolRun::~ToolRun()
{
    // A result of 0 means the child is still running; one that has already exited is reaped by
    // this same call. After finish, pid_ is -1 and nothing is signalled.
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {outEnd_, errEnd_})
        if (fd >= 0)
            close(fd);
}

bool ToolRun::drain(int* end, std::string& into)
{
    char buffer[4096];
    // One read takes at most 4096 bytes; callers come back for more. Setting the end to -1 below
    // takes the channel out of later polls.
    const ssize_t got = read(*end, buffer, sizeof buffer);
    if (got > 0) {
        into.append(buffer, static_cast<size_t>(got));
        return true;
    }
    // The end of the stream (EIO for a terminal whose last writer has gone).
    close(*end);
    *end = -1;
    return false;
}

void ToolRun::takeAvailable(int milliseconds)
{
    struct pollfd ready[2];
    nfds_t count = 0;
    for (int fd : {outEnd_, errEnd_})
        if (fd >= 0)
            ready[count++] = {fd, POLLIN, 0};
    // Nothing to read from: only the wait.
    if (count == 0) {
        usleep(static_cast<useconds_t>(milliseconds) * 1000);
        return;
    }
    if (poll(ready, count, milliseconds) <= 0)
        return;
    for (nfds_t i = 0; i < count; i++) {
        // Any event counts, not just POLLIN: a hangup must also reach drain, which reads what is
        // left and then closes the end.
        if (ready[i].revents == 0)
            continue;
        if (ready[i].fd == outEnd_)
            drain(&outEnd_, result_.out);
        else
            drain(&errEnd_, result_.err);
    }
}

void ToolRun::watch(int milliseconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // takeAvailable returns as soon as data comes, so the loop repeats until the deadline. The
    // cast drops fractions: with 0.4 ms left it gives 0, and the added 1 makes that a short wait
    // instead of a busy loop.
    for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now())
        takeAvailable(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count()) + 1);
}

RunResult ToolRun::finish(int secondsLimit)
{
    int wstatus = 0;
    for (int waited = 0; waitpid(pid_, &wstatus, WNOHANG) == 0; waited++) {
        // Each round watches for about 10 ms, so 100 rounds make a second and a limit of 60 is
        // reached at round 6000. The limit is approximate, as the time spent between rounds is not
        // counted.
        if (waited == secondsLimit * 100) {
            kill(pid_, SIGKILL);
            result_.timedOut = true;
            waitpid(pid_, &wstatus, 0);
            break;
        }
        // Read while the tool runs, so that it never waits on a full channel.
        watch(10);
    }
    // The child has been reaped and its number may be reused, so the destructor must not signal
    // it.
    pid_ = -1;
    // Only one of the two is set: exit code 3 gives status 3 and signal 0, while a run ended by
    // SIGKILL keeps status -1 and gets signal 9.
    if (WIFEXITED(wstatus))
        result_.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        result_.signal = WTERMSIG(wstatus);
    // Output written just before the exit may still be in the channel, so each one is read to its
    // end. Taking them one after the other is fine now that the tool no longer writes.
    while (outEnd_ >= 0 && drain(&outEnd_, result_.out)) {
    }
    while (errEnd_ >= 0 && drain(&errEnd_, result_.err)) {
    }
    // With devFull or closedPipe there is nothing to collect and out stays empty.
    if (out_ == StdoutTo::file)
        result_.out = readFile(capture_ / "stdout");
    if (err_ == StdoutTo::file)
        result_.err = readFile(capture_ / "stderr");
    return result_;
}
