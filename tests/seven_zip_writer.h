// 7z archives written byte by byte (make_seven_zip.py beside this file), for
// what no archiver writes: lists of members of any count, coder or kind of
// member; and one whose list is encrypted, written by 7-Zip.
#ifndef VELDRAM_TESTS_SEVEN_ZIP_WRITER_H
#define VELDRAM_TESTS_SEVEN_ZIP_WRITER_H

#include <string>

// Writes the archive that layout, a JSON object, describes (see
// make_seven_zip.py). Fails the calling test when the writer fails.
void writeSevenZip(const std::string& path, const std::string& layout);

// Writes with 7-Zip's 7zz an archive of one member, a file named name holding
// bytes, encrypted with a password, its list of members too.
void writeEncryptedSevenZip(const std::string& path, const std::string& name, const std::string& bytes);

#endif
