#include "cli/run.h"

#include <cstring>

namespace {

enum class Effect : unsigned char { none, ansi, html, producer, records, sums, utf8, quiet, folders, threads, dat, missing };

struct OptionLetter {
    const char* help;   // its line in --help
    const char* usage;  // its line in the usage text written without arguments; null: none
    // What --help calls the value of a letter that takes the next word as
    // one. Null: the letter alone, or one whose line names its word.
    const char* value;
    bool takesWord;     // the next word is the letter's own: it must end its word
    char letter;
    Effect effect;
};

// In the order --help lists them. The usage text keeps the letters and lines
// it has always had.
const OptionLetter kLetters[] = {
    {"Use ANSI escape sequences for colors", "Use ANSI escape sequences for colors", nullptr, false, 'a', Effect::ansi},
    {"Accepted and ignored: every complement is checked anyway", "Check CMP", nullptr, false, 'c', Effect::none},
    {"Accepted and ignored: no image is ever written", "Fix CMP", nullptr, false, 'f', Effect::none},
    {"Output results in HTML format", "Output results in HTML format", nullptr, false, 'h', Effect::html},
    {"Show supposed producer", "Show supposed producer", nullptr, false, 'p', Effect::producer},
    {"Write one JSON record per image instead of the listing", nullptr, nullptr, false, 'j', Effect::records},
    {"Read whole images: size, CRC32, SHA-1 and save type", nullptr, nullptr, false, 's', Effect::sums},
    {"With -s, read images on N threads, 1 to 256 (default: one per CPU)", nullptr, "N", true, 't', Effect::threads},
    {"Write the UTF-8 form of the table into files and pipes too", nullptr, nullptr, false, 'u', Effect::utf8},
    {"Write no echo lines", nullptr, nullptr, false, 'q', Effect::quiet},
    {"Walk folders: list every image file below them", nullptr, nullptr, false, 'r', Effect::folders},
    {"Name each image from the DAT file in the next word (implies -s)", nullptr, nullptr, true, 'd', Effect::dat},
    {"With -d, list the DAT's games that no image matched", nullptr, nullptr, false, 'm', Effect::missing},
};

// The texts name the bound.
static_assert(kMostThreads == 256, "-t's help line and message say 256");
const char kThreadsMistake[] = "Option -t needs a number of threads from 1 to 256";
const char kThreadsPlaceMistake[] = "Option -t must end its word, its number following as the next word";

struct OptionWord {
    const char* word;
    Information information;
    const char* help;
};

const char kEndOfOptions[] = "--";

const OptionWord kWords[] = {
    {kEndOfOptions, Information::none, "End of options: every later word is a file name"},
    {"--help", Information::help, "Show this text"},
    {"--version", Information::version, "Show the version"},
};

const char kProgramTitle[] = "VELDRAM .GBA File Processor v.1.1 by Oskenby\n";
const char kUsageAbout[] = "  This program will transparently uncompress GZIPped files.\n";
const char kHelpAbout[] = "  Lists the headers of plain and gzip-compressed images, and of images inside .zip and .7z\n"
                          "  archives; a file named - is standard input, and -r walks folders.\n";

const OptionLetter* findLetter(char letter)
{
    for (const OptionLetter& option : kLetters)
        if (option.letter == letter)
            return &option;
    return nullptr;
}

const OptionWord* findWord(const char* word)
{
    for (const OptionWord& option : kWords)
        if (strcmp(option.word, word) == 0)
            return &option;
    return nullptr;
}

void applyEffect(Run* run, Effect effect)
{
    switch (effect) {
    case Effect::none: break;
    case Effect::ansi: run->listing.ansi = 1; break;
    case Effect::html: run->listing.html = 1; break;
    case Effect::producer: run->listing.producer = 1; break;
    case Effect::records: run->records = true; break;
    case Effect::sums:
    case Effect::dat: run->sums = true; break;
    case Effect::missing: run->missing = true; break;
    case Effect::utf8: run->utf8 = true; break;
    case Effect::quiet: run->quiet = true; break;
    case Effect::folders: run->folders = true; break;
    case Effect::threads: break;
    }
}

// A whole number from 1 to kMostThreads, digits only; 0 for anything else.
int threadCount(const char* word)
{
    int count = 0;
    for (const char* digit = word; *digit != '\0'; digit++) {
        if (*digit < '0' || *digit > '9')
            return 0;
        count = count * 10 + (*digit - '0');
        if (count > kMostThreads)
            return 0;
    }
    return count;
}

// The first mistake is the one reported.
void noteMistake(Run* run, const char* mistake)
{
    if (run->mistake == nullptr)
        run->mistake = mistake;
}

// A letter that takes the next word must end its word: in "-dj x" or
// "-ts 4" it could not tell the word from an image or a letter.
WordFault nextWordFault(const char* letter, const char* next)
{
    if (letter[1] != '\0')
        return WordFault::notLast;
    return next == nullptr ? WordFault::noWord : WordFault::none;
}

void readThreads(Run* run, WordFault fault, const char* value)
{
    if (fault == WordFault::notLast)
        noteMistake(run, kThreadsPlaceMistake);
    else if (fault == WordFault::noWord || threadCount(value) == 0)
        noteMistake(run, kThreadsMistake);
    else
        run->threads = threadCount(value);
}

void readDatFile(Run* run, WordFault fault, const char* file)
{
    if (fault == WordFault::none)
        run->dats.push_back(file);
    else if (run->datFault == WordFault::none)
        run->datFault = fault;
}

// Returns how many words after it the word took: 1 when its last letter
// took the next word as its own.
int readOptionWord(Run* run, const char* word, const char* next)
{
    const OptionWord* named = findWord(word);
    if (named != nullptr) {
        if (run->information == Information::none)
            run->information = named->information;
        return 0;
    }
    // A long word that is not ours is one mistake, not a cluster of letters:
    // --verbose must not turn on -s.
    if (word[1] == '-') {
        run->unknown.push_back(UnknownOption{word + 1, strlen(word + 1)});
        return 0;
    }
    int took = 0;
    for (const char* letter = word + 1; *letter != '\0'; letter++) {
        const OptionLetter* option = findLetter(*letter);
        if (option == nullptr) {
            run->unknown.push_back(UnknownOption{letter, 1});
            continue;
        }
        if (option->takesWord) {
            const WordFault fault = nextWordFault(letter, next);
            if (option->effect == Effect::threads)
                readThreads(run, fault, next);
            else
                readDatFile(run, fault, next);
            took = fault == WordFault::none ? 1 : 0;
        }
        applyEffect(run, option->effect);
    }
    return took;
}

const char* lineOf(const OptionLetter* option, bool usage)
{
    return usage ? option->usage : option->help;
}

// The letters alone in byte order, as a synopsis lists them, then each
// letter with a value.
void writeSynopsisLetters(FILE* stream, bool usage)
{
    fputs(" [-", stream);
    for (int letter = 1; letter < 128; letter++) {
        const OptionLetter* option = findLetter(static_cast<char>(letter));
        if (option != nullptr && option->value == nullptr && lineOf(option, usage) != nullptr)
            putc(letter, stream);
    }
    putc(']', stream);
    for (const OptionLetter& option : kLetters)
        if (option.value != nullptr && lineOf(&option, usage) != nullptr)
            fprintf(stream, " [-%c %s]", option.letter, option.value);
}

void writeLetterLines(FILE* stream, bool usage)
{
    for (const OptionLetter& option : kLetters) {
        if (lineOf(&option, usage) == nullptr)
            continue;
        fprintf(stream, "  -%c", option.letter);
        if (option.value != nullptr)
            fprintf(stream, " %s", option.value);
        fprintf(stream, " - %s\n", lineOf(&option, usage));
    }
}

void writeUsageLine(FILE* stream, const char* program, const TextForm* form, bool usage)
{
    fputs(kProgramTitle, stream);
    fputs(usage ? kUsageAbout : kHelpAbout, stream);
    fputs("Usage: ", stream);
    writeOutsideText(stream, program, strlen(program), TextSource::argument, form);
    writeSynopsisLetters(stream, usage);
    fputs(usage ? " files...\n" : " [--] files...\n", stream);
    writeLetterLines(stream, usage);
}

}  // namespace

void readRun(int argc, char** argv, Run* run)
{
    run->argc = argc;
    run->argv = argv;
    run->program = argv[0];
    run->information = Information::none;
    run->listing = ListingOptions{};
    run->records = false;
    run->sums = false;
    run->utf8 = false;
    run->quiet = false;
    run->threads = 0;
    run->mistake = nullptr;
    run->folders = false;
    run->dats.clear();
    run->missing = false;
    run->datFault = WordFault::none;
    run->files.clear();
    run->unknown.clear();
    bool optionsOpen = true;
    for (int i = 1; i < argc; i++) {
        const char* word = argv[i];
        if (optionsOpen && strcmp(word, kEndOfOptions) == 0)
            optionsOpen = false;
        else if (optionsOpen && word[0] == '-' && strcmp(word, kStandardInput) != 0)
            i += readOptionWord(run, word, i + 1 < argc ? argv[i + 1] : nullptr);
        else
            run->files.push_back(word);
    }
    if (run->listing.html)
        run->listing.ansi = 0;
}

void writeUsage(FILE* stream, const char* program, const TextForm* form)
{
    writeUsageLine(stream, program, form, true);
}

void writeHelp(FILE* stream, const char* program, const TextForm* form)
{
    writeUsageLine(stream, program, form, false);
    for (const OptionWord& option : kWords)
        fprintf(stream, "  %s - %s\n", option.word, option.help);
}
