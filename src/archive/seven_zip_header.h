// The header of a 7z archive (its list of members), read here before
// libarchive is handed the archive. libarchive reads the whole list when it
// opens an archive, and asks for memory by every count the list declares,
// before it reads what the count promises: a list of a few bytes can make
// it allocate and fill gigabytes. So the list is read here first, the way
// libarchive reads it, each count and size held to a bound as soon as it is
// read, and the archive goes to libarchive only when all of them fit. What
// the list says also tells the walk how many image members there are, and
// what libarchive decodes on its own before the walk can count it.
//
// The bounds: at most as many files as the walk's member bound, and as many
// folders and as many unpack streams (the data of members); at most 64
// pack streams for each of those (a folder has at most 64 streams); at most
// 4 coders in a folder, as libarchive itself; a list of at most
// kSevenZipHeaderBound bytes, packed and unpacked.
#ifndef VELDRAM_SEVEN_ZIP_HEADER_H
#define VELDRAM_SEVEN_ZIP_HEADER_H

#include <cstddef>
#include <cstdint>

#include "archive/member_names.h"

// The largest list of members read, as stored and as it unpacks: 16 MiB,
// room for 10,000 members with names of 800 characters each. A packed list
// is decoded whole into memory, as it must be to be read.
enum : size_t { kSevenZipHeaderBound = size_t{16} << 20 };

enum class SevenZipVerdict {
    fits,            // within the bounds: the listing holds what it declares
    unreadable,      // not a list that libarchive can read either, or one
                     // packed by a coder not decoded here
    encrypted,       // the list itself is encrypted
    tooManyMembers,  // more files, folders or streams than the bounds allow
    tooLarge,        // the list takes more than kSevenZipHeaderBound bytes
    noLzma,          // liblzma, which decodes a packed list, cannot be loaded
};

// What an archive that fits declares, as the walk needs it.
struct SevenZipListing {
    unsigned long members;  // files, folders included, in archive order
    unsigned long images;   // of them, regular files the walk stops at (stopsAt)
    // Per member, the bytes libarchive decodes on its own as it reaches the
    // member's header: a symbolic link's target, which it reads whole into
    // memory. members entries (null when there are none), to be freed with
    // releaseSevenZipListing.
    uint64_t* ownDecoded;
};

// Reads the list of the 7z archive open on fd, a regular file, from its
// signature header on: where the list lies (within the file, before its
// end), its CRC-32, and when it is packed, how (LZMA, LZMA2 or stored are
// decoded; an AES coder, or another cipher, means encrypted). fd is read
// where the header says, and is left at an unknown place. stopsAt takes the
// names of the members the walk stops at.
SevenZipVerdict readSevenZipHeader(int fd, unsigned long memberBound, MemberNameTest stopsAt, SevenZipListing* listing);

// Reads a list as it stands after its first byte (the header's kHeader),
// size bytes; packed streams must end by packedEnd, the list's own offset
// after the signature header, as libarchive demands.
SevenZipVerdict readSevenZipList(const uint8_t* list, size_t size, uint64_t packedEnd, unsigned long memberBound,
                                 MemberNameTest stopsAt, SevenZipListing* listing);

void releaseSevenZipListing(SevenZipListing* listing);

#endif
