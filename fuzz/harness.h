// What the targets that run the whole tool share: a scratch folder for the
// files they write, the command line built from the input, and the run with
// its standard output captured.
#ifndef VELDRAM_FUZZ_HARNESS_H
#define VELDRAM_FUZZ_HARNESS_H

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/veldram.h"
#include "output_capture.h"

namespace harness {

inline std::string& folder()
{
    static std::string made;
    return made;
}

// libFuzzer ends a finished run with exit(), so the folder goes with it,
// and whatever the last run left in it.
inline void removeFolder()
{
    const std::string images = folder() + "/images";
    if (DIR* listing = opendir(images.c_str())) {
        while (const dirent* entry = readdir(listing))
            unlink((images + "/" + entry->d_name).c_str());
        closedir(listing);
    }
    rmdir(images.c_str());
    unlink((folder() + "/output").c_str());
    rmdir(folder().c_str());
}

// Where a target writes the files it names on the command line.
inline std::string imagePath(const std::string& name)
{
    return folder() + "/images/" + name;
}

// A path whose folder does not exist: it can never be opened, whatever name
// the input gives the other files.
inline std::string missingPath()
{
    return folder() + "/absent/missing";
}

// Call once, from LLVMFuzzerInitialize: a fresh folder under TMPDIR with an
// images folder in it; only standard output is captured, as the fuzzer
// reports on standard error.
inline void initialize()
{
    std::string pattern = output_capture::scratchPattern();
    if (mkdtemp(&pattern[0]) == nullptr)
        output_capture::fail("creating the scratch folder");
    folder() = pattern;
    if (mkdir((pattern + "/images").c_str(), 0700) != 0)
        output_capture::fail("creating the images folder");
    atexit(removeFolder);
    output_capture::open(pattern + "/output");
}

// False when the name cannot be a file of its own ("." or "..").
inline bool writeFile(const std::string& path, const std::string& bytes)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    fwrite(bytes.data(), 1, bytes.size(), file);
    if (fclose(file) != 0)
        output_capture::fail("writing a file of the run");
    return true;
}

// The input's next bytes up to a zero byte (which is taken too), at most
// most of them, as a name in the images folder: a slash would name a folder
// that does not exist.
inline std::string takeName(const uint8_t** data, size_t* size, size_t most)
{
    std::string name;
    while (*size > 0 && name.size() < most && (*data)[0] != 0) {
        name += (*data)[0] == '/' ? '_' : static_cast<char>((*data)[0]);
        ++*data, --*size;
    }
    if (*size > 0)
        ++*data, --*size;
    return name;
}

inline std::string takeRest(const uint8_t* data, size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

// The option letters an input byte picks, one bit each, with always added;
// the top bit makes each letter a word of its own instead of one cluster.
inline std::vector<std::string> optionWords(uint8_t choice, const char* always)
{
    static const char kLetters[] = "acfhjps";
    std::string letters = always;
    for (int bit = 0; bit < 7; bit++)
        if ((choice & (1u << bit)) != 0 && letters.find(kLetters[bit]) == std::string::npos)
            letters += kLetters[bit];
    std::vector<std::string> words;
    for (char letter : letters)
        if ((choice & 0x80) != 0 || words.empty())
            words.push_back(std::string("-") + letter);
        else
            words.back() += letter;
    return words;
}

inline bool holds(const std::vector<std::string>& words, char letter)
{
    for (const std::string& word : words)
        if (word.find(letter) != std::string::npos)
            return true;
    return false;
}

// Where the run's standard output goes.
struct Output {
    bool terminal;
    bool utf8;  // the locale's character set
};

// Runs the tool on arguments (argument 0 added) and gives its standard output.
inline std::string run(const std::vector<std::string>& arguments, const Output& output)
{
    std::vector<std::string> words = {"veldram"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    setenv("LC_ALL", output.utf8 ? "C.UTF-8" : "C", 1);
    output_capture::begin(output.terminal);
    veldramMain(static_cast<int>(words.size()), argv.data());
    return output_capture::end(output.terminal);
}

}  // namespace harness

#endif
