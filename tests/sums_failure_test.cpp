// A pass over an image whose SHA-1 library fails: a failure at the start, at
// any update or at the end makes the whole pass fail, so that no record ever
// shows a digest of only part of an image. The library is a fake, defined
// here, that fails on demand; it stands in for sha1_library.h's functions,
// which the linker then takes from this file instead of the real library's.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "sums/sha1_library.h"
#include "sums/sums.h"

namespace {

struct FakeSha1 {
    bool failStart;
    int failUpdate;  // the number of the update that fails, from 1; 0 for none
    bool failFinish;
    int updates;     // made since the start
    int live;        // states started and not yet finished or abandoned
    bool failCopy;
};

FakeSha1 fake;

int fakeState;

}  // namespace

void* startSha1()
{
    if (fake.failStart)
        return nullptr;
    fake.updates = 0;
    fake.live++;
    return &fakeState;
}

bool addToSha1(void* state, const uint8_t*, size_t)
{
    return state == &fakeState && ++fake.updates != fake.failUpdate;
}

void* copySha1(const void* state)
{
    if (fake.failCopy || state != &fakeState)
        return nullptr;
    fake.live++;
    return &fakeState;
}

bool finishSha1(void* state, uint8_t digest[20])
{
    memset(digest, 0xAB, 20);
    fake.live--;
    return state == &fakeState && !fake.failFinish;
}

void abandonSha1(void*)
{
    fake.live--;
}

namespace {

const std::string kData(3000, 'x');

// Feeds kData in three pieces and says whether the pass finished well; the
// size and CRC32 come whatever the hash library does. The pass keeps its
// prefixes in prefixes when it is given.
bool passSucceeds(SumsPrefixes* prefixes = nullptr)
{
    SumsPass pass;
    if (!startSums(&pass))
        return false;
    if (prefixes != nullptr)
        keepPrefixes(&pass, prefixes);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(kData.data());
    addToSums(&pass, bytes, 1000);
    addToSums(&pass, bytes + 1000, 1000);
    addToSums(&pass, bytes + 2000, 1000);
    ImageSums sums;
    const bool good = finishSums(&pass, &sums);
    EXPECT_EQ(sums.size, kData.size());
    EXPECT_EQ(sums.crc32, crc32(0, reinterpret_cast<const Bytef*>(kData.data()), static_cast<uInt>(kData.size())));
    return good;
}

TEST(SumsWithAFailingSha1, AnyFailedUpdateFailsThePass)
{
    for (int failing = 1; failing <= 3; failing++) {
        SCOPED_TRACE("update " + std::to_string(failing) + " fails");
        fake = FakeSha1{false, failing, false, 0, 0, false};
        EXPECT_FALSE(passSucceeds());
        EXPECT_EQ(fake.live, 0);
    }
    fake = FakeSha1{};
    EXPECT_TRUE(passSucceeds());
    EXPECT_EQ(fake.live, 0);
}

TEST(SumsWithAFailingSha1, AFailedStartOrFinishFailsThePass)
{
    fake = FakeSha1{};
    fake.failStart = true;
    SumsPass pass;
    EXPECT_FALSE(startSums(&pass));
    uint8_t digest[kSha1Size];
    EXPECT_FALSE(sha1Of(reinterpret_cast<const uint8_t*>(kData.data()), kData.size(), digest));

    fake = FakeSha1{};
    fake.failFinish = true;
    EXPECT_FALSE(passSucceeds());
    EXPECT_EQ(fake.live, 0);
}

// The states copied for the prefixes and the end are all let go; a copy
// that fails costs the prefixes, never the sums.
TEST(SumsWithAFailingSha1, AFailedCopyCostsThePrefixesOnly)
{
    for (bool failCopy : {false, true}) {
        SCOPED_TRACE(failCopy ? "copies fail" : "copies work");
        fake = FakeSha1{};
        fake.failCopy = failCopy;
        SumsPrefixes prefixes;
        EXPECT_TRUE(passSucceeds(&prefixes));
        EXPECT_EQ(prefixes.count, 12u);  // 1 to 2048 bytes
        EXPECT_EQ(prefixes.failed, failCopy);
        EXPECT_EQ(prefixes.endSha1 == nullptr, failCopy);
        EXPECT_EQ(fake.live, failCopy ? 0 : 1);
        uint8_t digest[kSha1Size];
        EXPECT_EQ(sha1Padded(&prefixes, 0xFF, 100, digest), !failCopy);
        releasePrefixes(&prefixes);
        EXPECT_EQ(fake.live, 0);
    }
}

TEST(SumsWithAFailingSha1, AFailedUpdateFailsTheDigestOfABuffer)
{
    fake = FakeSha1{false, 1, false, 0, 0, false};
    uint8_t digest[kSha1Size];
    EXPECT_FALSE(sha1Of(reinterpret_cast<const uint8_t*>(kData.data()), kData.size(), digest));
    EXPECT_EQ(fake.live, 0);
}

}  // namespace
