// The command line, read once before anything is written, into one
// description of the run: argument 0, the options and the file words in
// order. One table of options drives the reading, the usage text and --help.
#ifndef VELDRAM_CLI_RUN_H
#define VELDRAM_CLI_RUN_H

#include <cstddef>
#include <cstdio>
#include <vector>

#include "listing/listing.h"

// The file word that names standard input, before and after "--": a word of
// its own, never an option. A file named "-" is named "./-".
inline constexpr char kStandardInput[] = "-";

// A letter that cannot take the word after it as its own: there is none,
// or the letter does not end its word.
enum class WordFault { none, noWord, notLast };

// What the run was asked for besides a listing.
enum class Information { none, help, version };

// An option word or letter that is not one of ours: its text as typed.
struct UnknownOption {
    const char* text;
    size_t length;
};

struct Run {
    int argc;
    char** argv;                // as given; argv[0] is the program's full path
    const char* program;        // argv[0]
    Information information;    // the first --help or --version among the options
    ListingOptions listing;     // -a -h -p; html has already turned ansi off
    bool records;               // -j: one JSON record per image, no echo, no frame
    bool sums;                  // -s: every image read whole for its sums (-d too)
    bool utf8;                  // -u: the UTF-8 form wherever the listing goes
    bool quiet;                 // -q: no echo lines
    bool folders;               // -r: a folder is walked for the image files below it
    int threads;                // -t: threads to read on with -s; 0: one per online CPU
    const char* mistake;        // null, or why the run cannot be made: the message after argument 0
    std::vector<const char*> dats;        // -d: the word after each, in order
    bool missing;                         // -m: the DAT games no image matched
    WordFault datFault;                   // the first -d that could take no file
    std::vector<const char*> files;       // every file word, in order; "-" is standard input
    std::vector<UnknownOption> unknown;   // in the order they stand
};

// -t takes a number of threads up to this: more than any machine's cores,
// few enough that their readers (about 320 KiB each) stay small.
constexpr int kMostThreads = 256;

// Reads the whole command line into run. Writes nothing.
void readRun(int argc, char** argv, Run* run);

// The usage text written when there is nothing to do, and the --help text,
// argument 0 in them shown as form asks.
void writeUsage(FILE* stream, const char* program, const TextForm* form);
void writeHelp(FILE* stream, const char* program, const TextForm* form);

#endif
