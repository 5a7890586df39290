// The whole run on one file, for fuzz_run and fuzz_records. The first input
// byte picks the option letters (see harness::optionWords), the second how
// the file is made and where the output goes:
//   bits 0-1  the file: the content as it is, well-formed gzip (see
//             gzipFile), after the gzip magic as a raw body, or as the one
//             member of a zip built here, named as the file
//   bit 2     the second file argument is a file that cannot be opened
//             (else the same file again)
//   bit 3     standard output is a terminal; bit 4  the locale is UTF-8
//   bit 5     the options follow the files
//   bits 6-7  gzip: the content is split into two members; bytes that
//             are no member follow; zip: the member is deflated; its sizes
//             follow its data
// The next up to 24 bytes (to a zero byte) name the file, and the rest is
// its content.
#ifndef VELDRAM_FUZZ_FILE_TARGET_H
#define VELDRAM_FUZZ_FILE_TARGET_H

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "expected.h"
#include "harness.h"
#include "image_writer.h"
#include "run_checks.h"
#include "zip_builder.h"

namespace file_target {

// The content as one gzip member, or as two (split in the middle), and
// perhaps followed by bytes that are no member: its first eight.
inline std::string gzipFile(uint8_t control, const std::string& content)
{
    const size_t half = (control & 0x40) != 0 ? content.size() / 2 : content.size();
    std::string bytes = gzipMember(content.substr(0, half), 6);
    if (half < content.size())
        bytes += gzipMember(content.substr(half), 6);
    return (control & 0x80) != 0 ? bytes + content.substr(0, 8) : bytes;
}

// Writes the file the control byte asks for and says what it holds; false
// when the name cannot be a file.
inline bool makeFile(uint8_t control, const std::string& path, const std::string& name, const std::string& content,
                     expected::File* file)
{
    std::string bytes = content;
    std::vector<zip_builder::Member> members = {{expected::plainMemberName(name), content, (control & 0x40) != 0, (control & 0x80) != 0}};
    switch (control & 3) {
    case 1: bytes = gzipFile(control, content); break;
    case 2: bytes = std::string("\x1F\x8B\x08\x00", 4) + content; break;
    case 3: bytes = zip_builder::build(members); break;
    default: break;
    }
    if (!harness::writeFile(path, bytes))
        return false;
    *file = (control & 3) == 3 ? expected::zipFile(path, members) : expected::imageFile(path, bytes);
    return true;
}

inline int runOnFile(const uint8_t* data, size_t size, const char* alwaysLetters)
{
    if (size < 2)
        return 0;
    const std::vector<std::string> words = harness::optionWords(data[0], alwaysLetters);
    const uint8_t control = data[1];
    data += 2, size -= 2;
    std::string name = harness::takeName(&data, &size, 24);
    if (name.empty())
        name = "image";
    const std::string path = harness::imagePath(name);
    expected::File file;
    if (!makeFile(control, path, name, harness::takeRest(data, size), &file))
        return 0;
    // An archive not built here cannot be told from the same one listed
    // again, so it is followed by the file that cannot be opened.
    const bool missing = (control & 4) != 0 || file.unknownArchive;
    const std::vector<expected::File> files = {file, missing ? expected::missingFile(harness::missingPath()) : file};
    run_checks::runAndCheck(words, (control & 0x20) != 0, files, {(control & 8) != 0, (control & 16) != 0});
    unlink(path.c_str());
    return 0;
}

}  // namespace file_target

#endif
