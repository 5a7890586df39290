// Finding argument 0 where /proc/self/exe cannot be read: the search as a
// function, and the built binary run in a mount namespace without /proc.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli/program_search.h"
#include "listing_rows.h"

namespace {

// The files the fake file test takes for programs.
std::set<std::string> programs;

bool isFakeProgram(const char* path)
{
    return programs.count(path) > 0;
}

TEST(FindProgram, AsTheShellFoundIt)
{
    programs = {"/usr/bin/veldram", "/usr/local/bin/veldram", "/home/u/roms/veldram", "/home/u/bin/veldram",
                "/veldram", "/opt/v/bin/veldram",
                // The fake takes paths as they come, unresolved.
                "/home/u/./bin/veldram", "/home/u/roms/../bin/veldram"};
    const char* const kHome = "/home/u";
    struct Case {
        const char* typed;
        const char* searchPath;
        const char* folder;
        const char* found;  // null: nothing found
    } cases[] = {
        {"veldram", "/usr/local/bin:/usr/bin", kHome, "/usr/local/bin/veldram"},  // the first entry wins
        {"veldram", "/sbin:/usr/bin:/usr/local/bin", kHome, "/usr/bin/veldram"},
        {"veldram", "/sbin:/usr/bin/", kHome, "/usr/bin/veldram"},
        {"veldram", "/sbin", kHome, nullptr},
        {"veldram", "", "/home/u/roms", "/home/u/roms/veldram"},  // an empty PATH is one empty entry
        {"veldram", ":/usr/bin", "/home/u/roms", "/home/u/roms/veldram"},
        {"veldram", "/sbin::/usr/bin", "/home/u/roms", "/home/u/roms/veldram"},
        {"veldram", "/sbin:", "/home/u/roms", "/home/u/roms/veldram"},
        {"veldram", "/sbin:", "/", "/veldram"},
        {"veldram", "bin:/usr/bin", kHome, "/home/u/bin/veldram"},
        {"veldram", "./bin", kHome, "/home/u/./bin/veldram"},
        {"veldram", "bin:/usr/bin", nullptr, "/usr/bin/veldram"},  // no current folder: absolute entries only
        {"veldram", ":", nullptr, nullptr},
        {"veldram", nullptr, kHome, nullptr},  // no PATH at all
        {"/usr/bin/veldram", "/usr/local/bin", kHome, "/usr/bin/veldram"},
        {"../bin/veldram", "/usr/bin", "/home/u/roms", "/home/u/roms/../bin/veldram"},
        {"bin/veldram", "/usr/bin", kHome, "/home/u/bin/veldram"},
        {"bin/veldram", "/usr/bin", "/", nullptr},
        {"bin/veldram", "/usr/bin", nullptr, nullptr},
        {"/sbin/veldram", "/usr/bin", kHome, nullptr},  // a word with a slash is never searched for
        {"nonesuch", "/usr/bin:/usr/local/bin", kHome, nullptr},
        {"", "/usr/bin:", kHome, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " in " + (c.searchPath ? c.searchPath : "(unset)") + " from " +
                     (c.folder ? c.folder : "(unknown)"));
        char out[64] = "unchanged";
        const ProgramSearch search = {c.typed, c.searchPath, c.folder, isFakeProgram};
        bool found = findProgram(&search, out, sizeof out);
        EXPECT_EQ(found, c.found != nullptr);
        EXPECT_STREQ(found ? out : nullptr, c.found);
    }
}

TEST(FindProgram, APathThatDoesNotFitEndsTheSearch)
{
    programs = {"/opt/v/bin/veldram", "/usr/bin/veldram"};
    const std::string fits = "/opt/v/bin/veldram";
    std::vector<char> out(fits.size() + 1);
    const ProgramSearch inOpt = {"veldram", "/opt/v/bin", "/", isFakeProgram};
    const ProgramSearch tooLongFirst = {"veldram", "/opt/v/bin:/usr/bin", "/", isFakeProgram};
    const ProgramSearch inUsr = {"veldram", "/usr/bin", "/", isFakeProgram};
    const ProgramSearch relative = {"v/bin/veldram", "/usr/bin", "/opt", isFakeProgram};
    EXPECT_TRUE(findProgram(&inOpt, out.data(), out.size()));
    EXPECT_EQ(std::string(out.data()), fits);
    // The entry too long to test might be the one the shell ran, so no later
    // entry is taken for it.
    EXPECT_FALSE(findProgram(&tooLongFirst, out.data(), out.size() - 1));
    // No room at all: not one byte written, not even a terminator.
    out[0] = 'X';
    EXPECT_FALSE(findProgram(&inUsr, out.data(), 0));
    EXPECT_EQ(out[0], 'X');
    EXPECT_FALSE(findProgram(&relative, out.data(), out.size() - 1));
}

// The end-to-end check runs the built binary where /proc is hidden: as root in
// a mount namespace of its own with /proc unmounted, otherwise in a user
// namespace with a tmpfs over /proc. Not in a sanitizer build, whose runtime
// reads /proc/self/maps, nor under an emulator, which answers /proc/self/exe
// itself: there it is not built at all (tests/CMakeLists.txt says so).
#if !defined(VELDRAM_SANITIZED) && !defined(VELDRAM_EMULATED)
const char* const kUnshare = "/usr/bin/unshare";

struct HiddenProc {
    std::vector<std::string> unshare;  // what unshare is given before the shell
    const char* hide;                  // the shell command that hides /proc
};

const HiddenProc kWaysToHideProc[] = {
    {{"--mount", "--propagation", "private"}, "umount -l /proc"},
    {{"--map-root-user", "--mount", "--propagation", "private"}, "mount -t tmpfs none /proc"},
};

// The first way to hide /proc that works here; null, and why, where none does.
const HiddenProc* wayToHideProc(std::string& why)
{
    if (access(kUnshare, X_OK) != 0) {
        why = std::string(kUnshare) + " is missing (package util-linux)";
        return nullptr;
    }
    TempDir here;
    why = "the kernel refuses both ways to hide /proc:";
    for (const HiddenProc& way : kWaysToHideProc) {
        std::vector<std::string> args = way.unshare;
        args.insert(args.end(), {"/bin/sh", "-c", std::string(way.hide) + " && test ! -e /proc/self/exe"});
        RunResult probe = runTool(kUnshare, args, here.path);
        if (probe.status == 0)
            return &way;
        why += " " + std::string(way.hide) + " in unshare " + way.unshare[0] + ": " + probe.err;
    }
    return nullptr;
}

TEST(ProgramPathWithoutProc, EchoAndUsageShowTheFileTheShellRan)
{
    std::string why;
    const HiddenProc* way = wayToHideProc(why);
    if (way == nullptr)
        GTEST_SKIP() << why;

    TempDir dir;
    const std::string root = fullPath(dir.path);
    for (const char* folder : {"bin", "work", "links", "noexec", "folder", "folder/veldram"})
        mkdir((dir / folder).c_str(), 0755);
    std::filesystem::copy_file(kVeldramBinary, dir / "bin/veldram");
    std::filesystem::create_symlink("../bin/veldram", dir / "links/veldram");
    writeFile(dir / "noexec/veldram", "");
    const std::string installed = root + "/bin/veldram";

    struct Case {
        const char* label;
        const char* folder;      // under the scratch folder
        const char* searchPath;  // {d} is the scratch folder
        const char* command;     // run by bash, {d} as above
        std::string argument0;
    } cases[] = {
        {"a bare name is the first program of that name along PATH", "work",
         "/nonexistent:{d}/noexec:{d}/folder:{d}/bin:{d}/links", "exec veldram", installed},
        {"an empty PATH entry is the current folder", "bin", "/nonexistent::{d}/links", "exec veldram", installed},
        {"a relative PATH entry starts at the current folder", "work", "../bin", "exec veldram", installed},
        {"a symbolic link is resolved", "work", "{d}/links", "exec veldram", installed},
        {"a word with a slash is resolved against the current folder", "work", "/nonexistent",
         "exec ../links/veldram", installed},
        {"a word that names no program stays as typed", "work", "{d}/noexec",
         "exec -a veldram {d}/bin/veldram", "veldram"},
        {"a word with a slash that names no file stays as typed", "work", "{d}/bin",
         "exec -a ./gone/veldram {d}/bin/veldram", "./gone/veldram"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string script = std::string(way->hide) + " && test ! -e /proc/self/exe || exit 99; cd '" +
                                   replaced(c.folder, "{d}", root) + "' && PATH='" +
                                   replaced(c.searchPath, "{d}", root) + "'; " + replaced(c.command, "{d}", root);
        std::vector<std::string> args = way->unshare;
        args.insert(args.end(), {"/bin/bash", "-c", script});
        RunResult result = runTool(kUnshare, args, dir.path);
        EXPECT_EQ(result.out, "ARGV0]=" + c.argument0 + "\n");
        EXPECT_EQ(result.err, replaced(kUsage, "{0}", c.argument0));
        EXPECT_EQ(result.status, 1);
    }
}
#endif

}  // namespace
