// The whole run on one archive file. The first input byte picks the options,
// whether standard output is a terminal, whether the locale is UTF-8 and how
// the rest of the input becomes the archive: as it is (the seeds are real zip
// and 7z archives), after a zip or a 7z signature, or as the one stored
// member of a well-formed zip whose name is the input up to its first zero
// byte (at most 64 bytes) and whose bytes are what follows. Every run's
// output is checked: a safe page in HTML, nothing a terminal would act on in
// the terminal form.
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/veldram.h"
#include "output_capture.h"
#include "output_checks.h"

namespace {

std::string folder;

void removeFolder()
{
    unlink((folder + "/output").c_str());
    unlink((folder + "/pack.zip").c_str());
    rmdir(folder.c_str());
}

void appendLittleEndian(std::string* out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        *out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A zip of one stored member: local header, data, central directory entry and
// end record.
std::string storedZip(const std::string& name, const std::string& bytes)
{
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    std::string zip = "PK\3\4";
    appendLittleEndian(&zip, 10, 2);  // version needed
    appendLittleEndian(&zip, 0, 4);   // flags, method
    appendLittleEndian(&zip, 0, 4);   // time, date
    appendLittleEndian(&zip, crc, 4);
    appendLittleEndian(&zip, size, 4);
    appendLittleEndian(&zip, size, 4);
    appendLittleEndian(&zip, static_cast<uint32_t>(name.size()), 2);
    appendLittleEndian(&zip, 0, 2);
    zip += name + bytes;
    const uint32_t directory = static_cast<uint32_t>(zip.size());
    zip += "PK\1\2";
    appendLittleEndian(&zip, 10, 2);  // version made by
    appendLittleEndian(&zip, 10, 2);
    appendLittleEndian(&zip, 0, 4);
    appendLittleEndian(&zip, 0, 4);
    appendLittleEndian(&zip, crc, 4);
    appendLittleEndian(&zip, size, 4);
    appendLittleEndian(&zip, size, 4);
    appendLittleEndian(&zip, static_cast<uint32_t>(name.size()), 2);
    appendLittleEndian(&zip, 0, 4);  // extra and comment lengths
    appendLittleEndian(&zip, 0, 4);  // disk, internal attributes
    appendLittleEndian(&zip, 0, 4);  // external attributes
    appendLittleEndian(&zip, 0, 4);  // local header offset
    zip += name;
    const uint32_t directorySize = static_cast<uint32_t>(zip.size()) - directory;
    zip += "PK\5\6";
    appendLittleEndian(&zip, 0, 4);
    appendLittleEndian(&zip, 1, 2);
    appendLittleEndian(&zip, 1, 2);
    appendLittleEndian(&zip, directorySize, 4);
    appendLittleEndian(&zip, directory, 4);
    appendLittleEndian(&zip, 0, 2);
    return zip;
}

std::string archiveFrom(uint8_t form, const uint8_t* data, size_t size)
{
    std::string rest(reinterpret_cast<const char*>(data), size);
    switch (form) {
    case 1: return std::string("PK\3\4", 4) + rest;
    case 2: return std::string("7z\xBC\xAF\x27\x1C", 6) + rest;
    case 3: {
        size_t end = rest.find('\0');
        if (end == std::string::npos || end > 64)
            end = rest.size() < 64 ? rest.size() : 64;
        std::string bytes = end < rest.size() ? rest.substr(end + 1) : std::string();
        return storedZip(rest.substr(0, end), bytes);
    }
    default: return rest;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string pattern = output_capture::scratchPattern();
    if (mkdtemp(&pattern[0]) == nullptr)
        abort();
    folder = pattern;
    atexit(removeFolder);
    output_capture::open(folder + "/output");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const char* const optionSets[] = {"-p", "-a", "-h", "-ahp", "-cf", "-ap", "-hp", "-pc"};
    const uint8_t control = data[0];
    std::string path = folder + "/pack.zip";
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr)
        abort();
    const std::string archive = archiveFrom(control >> 6, data + 1, size - 1);
    fwrite(archive.data(), 1, archive.size(), file);
    fclose(file);

    std::string program = "veldram";
    std::string options = optionSets[control & 7];
    char* argv[] = {&program[0], &options[0], &path[0], nullptr};
    const bool terminal = (control & 8) != 0;
    const bool utf8 = (control & 16) != 0;
    setenv("LC_ALL", utf8 ? "C.UTF-8" : "C", 1);
    output_capture::begin(terminal);
    veldramMain(3, argv);
    std::string output = output_capture::end(terminal);

    if (options.find('h') != std::string::npos)
        output_checks::require(output_checks::htmlFault(output), "HTML", output);
    if (terminal)
        output_checks::require(output_checks::terminalFault(output, utf8), utf8 ? "UTF-8 terminal" : "terminal",
                               output);
    return 0;
}
