// What the corpus makers share: the folder and the counts from the command
// line, the folders they fill, and the names and titles of the images.
#ifndef VELDRAM_BENCH_CORPUS_H
#define VELDRAM_BENCH_CORPUS_H

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// The counts after DIR on the command line, one for each name in
// countNames, with the folders named made below DIR; the usage and exit
// when the counts are not all there.
inline std::vector<int> corpusArguments(int argc, char** argv, const std::vector<const char*>& countNames,
                                        const std::vector<const char*>& folders, std::string* dir)
{
    if (argc != 2 + static_cast<int>(countNames.size())) {
        fprintf(stderr, "usage: %s DIR", argv[0]);
        for (const char* name : countNames)
            fprintf(stderr, " %s", name);
        fputc('\n', stderr);
        exit(1);
    }
    *dir = argv[1];
    for (const char* folder : folders)
        mkdir((*dir + "/" + folder).c_str(), 0755);
    std::vector<int> counts;
    for (int i = 2; i < argc; i++)
        counts.push_back(atoi(argv[i]));
    return counts;
}

// Image i's file name, and a title that numbers it.
struct NumberedImage {
    char name[32];
    char title[13];
};

inline NumberedImage numberedImage(const char* titleStem, int i)
{
    NumberedImage image;
    // A title holds 12 bytes: the modulo keeps the number within them.
    snprintf(image.title, sizeof image.title, "%s %05d", titleStem, i % 100000);
    snprintf(image.name, sizeof image.name, "rom%05d.gba", i);
    return image;
}

#endif
