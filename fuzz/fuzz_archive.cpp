// The whole run on one archive file, with any of the option letters. The
// first input byte picks the letters (see harness::optionWords), the second
// the rest:
//   bits 0-1  the archive: the input as it is (the seeds are real zip and
//             7z archives), after a zip or a 7z signature, or a zip built
//             here whose image member is named by the input up to its first
//             zero byte (at most 64 bytes) and holds what follows
//   bit 2     standard output is a terminal; bit 3  the locale is UTF-8
//   bit 4     the options follow the archive
//   bits 5-6  the built member is deflated; its sizes follow its data
//   bit 7     a member that is no image comes first
// Every run's output is checked as a page, as what a terminal is shown, and
// for the rows or records: of a built zip, one for each image member with
// the fields and sums of its bytes; of any other archive, of the right form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "expected.h"
#include "harness.h"
#include "run_checks.h"
#include "zip_builder.h"

namespace {

std::vector<zip_builder::Member> builtMembers(uint8_t control, const std::string& rest)
{
    size_t end = rest.find('\0');
    if (end == std::string::npos || end > 64)
        end = rest.size() < 64 ? rest.size() : 64;
    const std::string bytes = end < rest.size() ? rest.substr(end + 1) : std::string();
    std::vector<zip_builder::Member> members;
    if ((control & 0x80) != 0)
        members.push_back({"readme.txt", "not an image\n", false, false});
    members.push_back({expected::plainMemberName(rest.substr(0, end)), bytes, (control & 0x20) != 0, (control & 0x40) != 0});
    return members;
}

// Writes the archive and says what it holds.
expected::File makeArchive(uint8_t control, const std::string& path, const std::string& rest)
{
    const std::vector<zip_builder::Member> members = builtMembers(control, rest);
    std::string bytes;
    switch (control & 3) {
    case 1: bytes = std::string("PK\3\4", 4) + rest; break;
    case 2: bytes = std::string("7z\xBC\xAF\x27\x1C", 6) + rest; break;
    case 3: bytes = zip_builder::build(members); break;
    default: bytes = rest; break;
    }
    harness::writeFile(path, bytes);
    // The input as it is may be no archive at all, and is then an image.
    return (control & 3) == 3 ? expected::zipFile(path, members) : expected::imageFile(path, bytes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    harness::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const std::vector<std::string> words = harness::optionWords(data[0], "");
    const uint8_t control = data[1];
    const std::string path = harness::imagePath("pack.zip");
    const expected::File archive = makeArchive(control, path, harness::takeRest(data + 2, size - 2));
    run_checks::runAndCheck(words, (control & 0x10) != 0, {archive}, {(control & 4) != 0, (control & 8) != 0});
    return 0;
}
