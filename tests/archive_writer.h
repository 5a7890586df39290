// Builds .zip and .7z archives for the tests with Python's zipfile and with
// bsdtar (make_archive.py beside this file), so that no sample comes from
// outside.
#ifndef VELDRAM_TESTS_ARCHIVE_WRITER_H
#define VELDRAM_TESTS_ARCHIVE_WRITER_H

#include <string>
#include <vector>

struct ArchiveMember {
    std::string name;   // any bytes
    std::string bytes;  // ignored when sparseSize is set
    unsigned long long sparseSize = 0;  // a member of that many zero bytes, written sparse
    unsigned long emptyMembers = 0;     // instead, that many empty members m0.txt, m1.txt, ...
    // For the formats of Python's zipfile only:
    int utf8Flag = -1;  // 0 or 1: the name stored byte for byte, bit 11 cleared or set
    std::string extra{};  // the extra field of both headers
    unsigned mode = 0;  // a Unix mode, type bits too, for the external attributes
};

// Writes the archive at path in one of make_archive.py's formats (zip-stored,
// zip-deflated, zip64, zip-streamed, zip-encrypted, zip-bsdtar, zip-infozip,
// zip64-infozip, zip-7z, 7z-lzma2, 7z-deflate). A name that ends in a slash
// is a folder.
// Fails the calling test when the writer fails or is missing.
void writeArchive(const std::string& path, const std::string& format, const std::vector<ArchiveMember>& members);

#endif
