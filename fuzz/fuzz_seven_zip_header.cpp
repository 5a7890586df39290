// The 7z list of members as it is read before libarchive sees an archive:
// from a whole archive (the seeds are real ones) or from the list's own
// bytes after its first. The first input byte picks which, the member
// bound (3 or 10,000), and the names the walk stops at (images' or DATs').
// Whatever the input, the read ends, and a list that fits declares no more
// members or images than it may.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "archive/seven_zip_header.h"
#include "dat/dat.h"

namespace {

[[noreturn]] void fail(const char* what)
{
    fprintf(stderr, "fuzz_seven_zip_header: %s\n", what);
    abort();
}

void check(SevenZipVerdict verdict, const SevenZipListing* listing, unsigned long bound)
{
    if (verdict != SevenZipVerdict::fits) {
        if (listing->members != 0 || listing->images != 0 || listing->ownDecoded != nullptr)
            fail("a list that does not fit left a listing");
        return;
    }
    if (listing->members > bound)
        fail("more members than the bound");
    if (listing->images > listing->members)
        fail("more images than members");
    if (listing->members > 0 && listing->ownDecoded == nullptr)
        fail("no cost per member");
}

// The archive as a file the header is read from: one in memory, made once.
int archiveFile()
{
    static const int fd = memfd_create("archive.7z", 0);
    if (fd < 0)
        fail("memfd_create failed");
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const unsigned long bound = (data[0] & 1) != 0 ? 3 : 10000;
    const MemberNameTest stopsAt = (data[0] & 4) != 0 ? isDatMemberName : isWalkedMemberName;
    SevenZipListing listing;
    SevenZipVerdict verdict;
    if ((data[0] & 2) != 0) {
        verdict = readSevenZipList(data + 1, size - 1, size, bound, stopsAt, &listing);
    } else {
        const int fd = archiveFile();
        if (ftruncate(fd, 0) != 0 ||
            pwrite(fd, data + 1, size - 1, 0) != static_cast<ssize_t>(size - 1))
            fail("the archive could not be written");
        verdict = readSevenZipHeader(fd, bound, stopsAt, &listing);
    }
    check(verdict, &listing, bound);
    releaseSevenZipListing(&listing);
    return 0;
}
