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
};

// Writes the archive at path in one of make_archive.py's formats (zip-stored,
// zip-deflated, zip64, zip-streamed, zip-encrypted, 7z-lzma2, 7z-deflate).
// Fails the calling test when the writer fails or is missing.
void writeArchive(const std::string& path, const std::string& format, const std::vector<ArchiveMember>& members);

#endif
