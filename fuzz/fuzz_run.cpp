// The whole run on one image file. The first input byte picks the options,
// how the file is shaped, whether standard output is a terminal and whether
// the locale is UTF-8; the next
// up to 24 bytes (to a zero byte) name the file, and the rest is the file's
// content. Every run's output is checked: a safe page in HTML, nothing a
// terminal would act on in the terminal form.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/veldram.h"
#include "image_writer.h"
#include "output_capture.h"
#include "output_checks.h"

namespace {

std::string folder;

// False when the name cannot be a file of its own ("." or "..").
bool writeImage(const std::string& path, const std::string& bytes)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
    return true;
}

// libFuzzer ends a finished run with exit(), so the folder goes with it.
void removeFolder()
{
    unlink((folder + "/output").c_str());
    rmdir((folder + "/images").c_str());
    rmdir(folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string pattern = output_capture::scratchPattern();
    if (mkdtemp(&pattern[0]) == nullptr)
        output_capture::fail("creating the scratch folder");
    folder = pattern;
    if (mkdir((folder + "/images").c_str(), 0700) != 0)
        output_capture::fail("creating the images folder");
    atexit(removeFolder);
    // Only standard output is captured: the fuzzer reports on standard error.
    output_capture::open(folder + "/output");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const char* const optionSets[] = {"-p", "-a", "-h", "-ahp", "-cf", "-ap", "-hp", "-pc"};
    const uint8_t control = data[0];
    data++, size--;

    std::string name;
    while (size > 0 && name.size() < 24 && data[0] != 0) {
        // A slash would name a folder that does not exist.
        name += data[0] == '/' ? '_' : static_cast<char>(data[0]);
        data++, size--;
    }
    if (size > 0)
        data++, size--;

    std::string content(reinterpret_cast<const char*>(data), size);
    switch (control >> 6) {
    case 1: content = gzipMember(content, 6); break;                         // well-formed gzip
    case 2: content = std::string("\x1F\x8B\x08\x00", 4) + content; break;  // gzip magic, raw body
    default: break;                                                        // plain
    }
    std::string path = folder + "/images/" + (name.empty() ? std::string("image") : name);
    if (!writeImage(path, content))
        return 0;

    std::string program = "veldram";
    std::string options = optionSets[control & 7];
    std::string other = (control & 8) ? folder + "/images/missing" : path;
    char* argv[] = {&program[0], &options[0], &path[0], &other[0], nullptr};
    const bool terminal = (control & 16) != 0;
    const bool utf8 = (control & 32) != 0;
    setenv("LC_ALL", utf8 ? "C.UTF-8" : "C", 1);
    output_capture::begin(terminal);
    veldramMain(4, argv);
    std::string output = output_capture::end(terminal);
    unlink(path.c_str());

    if (options.find('h') != std::string::npos) {
        output_checks::require(output_checks::htmlFault(output), "HTML", output);
        output_checks::require(output_checks::linkFault(output), "HTML", output);
    }
    if (terminal)
        output_checks::require(output_checks::terminalFault(output, utf8), utf8 ? "UTF-8 terminal" : "terminal",
                               output);
    return 0;
}
