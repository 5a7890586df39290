// -j and -js on one image file. The first input byte picks the options and
// how the file is shaped; the next up to 24 bytes (to a zero byte) name the
// file, and the rest is the file's content. Every output line must be a
// record that parses, holds the documented fields in order, escapes every
// control character, and names the file so that its bytes can be recovered.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/veldram.h"
#include "image_writer.h"
#include "output_capture.h"
#include "output_checks.h"
#include "record_checks.h"

namespace {

std::string folder;

bool writeImage(const std::string& path, const std::string& bytes)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
    return true;
}

void removeFolder()
{
    unlink((folder + "/output").c_str());
    rmdir((folder + "/images").c_str());
    rmdir(folder.c_str());
}

void requireRecords(const std::string& output, const std::string& first, const std::string& second, bool sums)
{
    const std::string* arguments[] = {&first, &second};
    size_t start = 0;
    for (const std::string* argument : arguments) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            output_checks::require("fewer records than files", "-j", output);
        const char* fault = record_checks::recordFault(output.substr(start, end - start), *argument, sums);
        output_checks::require(fault, "-j", output);
        start = end + 1;
    }
    if (start != output.size())
        output_checks::require("more than one line a file", "-j", output);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string pattern = output_capture::scratchPattern();
    if (mkdtemp(&pattern[0]) == nullptr)
        abort();
    folder = pattern;
    if (mkdir((folder + "/images").c_str(), 0700) != 0)
        abort();
    atexit(removeFolder);
    output_capture::open(folder + "/output");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const char* const optionSets[] = {"-j", "-js", "-jh", "-jsap"};
    const uint8_t control = data[0];
    data++, size--;

    std::string name;
    while (size > 0 && name.size() < 24 && data[0] != 0) {
        name += data[0] == '/' ? '_' : static_cast<char>(data[0]);
        data++, size--;
    }
    if (size > 0)
        data++, size--;

    std::string content(reinterpret_cast<const char*>(data), size);
    if ((control >> 6) == 1)
        content = gzipMember(content, 6);
    std::string path = folder + "/images/" + (name.empty() ? std::string("image") : name);
    if (!writeImage(path, content))
        return 0;

    std::string program = "veldram";
    std::string options = optionSets[control & 3];
    std::string other = (control & 4) ? folder + "/images/missing" : path;
    char* argv[] = {&program[0], &options[0], &path[0], &other[0], nullptr};
    const bool terminal = (control & 8) != 0;
    output_capture::begin(terminal);
    veldramMain(4, argv);
    std::string output = output_capture::end(terminal);
    unlink(path.c_str());

    requireRecords(output, path, other, options.find('s') != std::string::npos);
    return 0;
}
