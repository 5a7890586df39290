// Loading a shared library and its calls by name, whole or not at all, and
// once a run.
#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
#include <cstddef>
#include <iterator>
#include <thread>
#include <vector>

#include "loading/library_loader.h"

namespace {

// zlib serves as the real library: the test links it, so it is there.
struct ZlibCalls {
    decltype(&zlibVersion) version;
    decltype(&adler32) adler;
    decltype(&crc32) crc;
};

const LibrarySymbol kZlibSymbols[] = {
    {"zlibVersion", offsetof(ZlibCalls, version)},
    {"adler32", offsetof(ZlibCalls, adler)},
    {"crc32", offsetof(ZlibCalls, crc)},
};

// The same calls, one of them by a name no zlib has, between two it has.
const LibrarySymbol kOneSymbolMissing[] = {
    {"zlibVersion", offsetof(ZlibCalls, version)},
    {"veldram_no_such_call", offsetof(ZlibCalls, adler)},
    {"crc32", offsetof(ZlibCalls, crc)},
};

const LibraryFile kZlib = {"libz.so.1", kZlibSymbols, std::size(kZlibSymbols)};
const LibraryFile kZlibLackingOne = {"libz.so.1", kOneSymbolMissing, std::size(kOneSymbolMissing)};
const LibraryFile kNoSuchLibrary = {"libveldram-no-such-library.so.1", kZlibSymbols, std::size(kZlibSymbols)};

// A table whose every slot holds something, so that a slot left alone shows.
ZlibCalls filledTable()
{
    return {zlibVersion, adler32, crc32};
}

bool allNull(const ZlibCalls& calls)
{
    return calls.version == nullptr && calls.adler == nullptr && calls.crc == nullptr;
}

TEST(LoadLibrary, WholeOrNotAtAll)
{
    const struct {
        const char* label;
        const LibraryFile* library;
    } missing[] = {
        {"a library that does not exist", &kNoSuchLibrary},
        {"a real library without one of the symbols", &kZlibLackingOne},
    };
    for (const auto& c : missing) {
        SCOPED_TRACE(c.label);
        ZlibCalls calls = filledTable();
        EXPECT_FALSE(loadLibrary(c.library, &calls));
        EXPECT_TRUE(allNull(calls));
    }
}

TEST(LoadLibrary, ARealLibraryGivesCallsThatWork)
{
    ZlibCalls calls = {};
    ASSERT_TRUE(loadLibrary(&kZlib, &calls));
    EXPECT_STREQ(calls.version(), zlibVersion());
    const Bytef text[] = {'a', 'b', 'c'};
    EXPECT_EQ(calls.crc(0, text, sizeof text), 0x352441C2u);
    EXPECT_EQ(calls.adler(1, text, sizeof text), 0x024D0127u);
}

// Each outcome stays for the run: a library that was missing is not tried
// again, even where it could now be loaded, and one that loaded keeps its
// calls.
TEST(LoadLibraryOnce, TriesTheFirstTimeOnly)
{
    const struct {
        const char* label;
        const LibraryFile* first;
        const LibraryFile* later;
        bool loads;
    } cases[] = {
        {"missing stays missing", &kNoSuchLibrary, &kZlib, false},
        {"missing a symbol stays missing", &kZlibLackingOne, &kZlib, false},
        {"loaded stays loaded", &kZlib, &kNoSuchLibrary, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        LoadedLibrary<ZlibCalls> loaded = {};
        const ZlibCalls* first = loadOnce(&loaded, c.first);
        EXPECT_EQ(loaded.state, c.loads ? LibraryState::loaded : LibraryState::missing);
        EXPECT_EQ(first, c.loads ? &loaded.calls : nullptr);
        for (int again = 0; again < 2; again++)
            EXPECT_EQ(loadOnce(&loaded, c.later), first);
        EXPECT_EQ(loaded.state, c.loads ? LibraryState::loaded : LibraryState::missing);
        EXPECT_EQ(allNull(loaded.calls), !c.loads);
    }
}

// Worker threads may ask for a library at the same moment: each gets the one
// load's calls (a race on the outcome shows under ThreadSanitizer).
TEST(LoadLibraryOnce, ThreadsAskingAtOnceShareOneLoad)
{
    for (const LibraryFile* library : {&kZlib, &kNoSuchLibrary}) {
        SCOPED_TRACE(library->file);
        LoadedLibrary<ZlibCalls> loaded = {};
        std::atomic<int> ready{0};
        const ZlibCalls* got[8] = {};
        std::vector<std::thread> threads;
        for (const ZlibCalls*& mine : got)
            threads.emplace_back([&loaded, &ready, &mine, library] {
                ready++;
                while (ready < 8) {
                }
                mine = loadOnce(&loaded, library);
            });
        for (std::thread& thread : threads)
            thread.join();
        for (const ZlibCalls* calls : got)
            EXPECT_EQ(calls, library == &kZlib ? &loaded.calls : nullptr);
        if (library == &kZlib) {
            EXPECT_EQ(loaded.calls.crc(0, nullptr, 0), 0u);
        }
    }
}

}  // namespace
