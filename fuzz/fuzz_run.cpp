// The whole run on one image file. The first input byte picks the options
// and how the file is shaped, the next up to 24 bytes (to a zero byte) name
// the file, and the rest is the file's content.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/veldram.h"
#include "image_writer.h"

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
    if (DIR* entries = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(entries))
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                unlink((folder + "/" + entry->d_name).c_str());
        closedir(entries);
    }
    rmdir(folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char pattern[] = "/tmp/veldram-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        abort();
    folder = pattern;
    atexit(removeFolder);
    // Only the listing is silenced: the fuzzer reports on stderr.
    if (freopen("/dev/null", "w", stdout) == nullptr)
        abort();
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
    std::string path = folder + "/" + (name.empty() ? std::string("image") : name);
    if (!writeImage(path, content))
        return 0;

    std::string program = "veldram";
    std::string options = optionSets[control & 7];
    std::string other = (control & 8) ? folder + "/missing" : path;
    char* argv[] = {&program[0], &options[0], &path[0], &other[0], nullptr};
    veldramMain(4, argv);
    unlink(path.c_str());
    return 0;
}
