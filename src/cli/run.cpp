#include "cli/run.h"

#include <cstring>

namespace {

enum class Effect : unsigned char { none, ansi, html, producer, records, sums, utf8, quiet, folders, dat, missing };

struct OptionLetter {
    const char* help;   // its line in --help
    const char* usage;  // its line in the usage text written without arguments; null: none
    char letter;
    Effect effect;
};

// In the order --help lists them. The usage text keeps the letters and lines
// it has always had.
const OptionLetter kLetters[] = {
    {"Use ANSI escape sequences for colors", "Use ANSI escape sequences for colors", 'a', Effect::ansi},
    {"Accepted and ignored: every complement is checked anyway", "Check CMP", 'c', Effect::none},
    {"Accepted and ignored: no image is ever written", "Fix CMP", 'f', Effect::none},
    {"Output results in HTML format", "Output results in HTML format", 'h', Effect::html},
    {"Show supposed producer", "Show supposed producer", 'p', Effect::producer},
    {"Write one JSON record per image instead of the listing", nullptr, 'j', Effect::records},
    {"Read whole images: size, CRC32, SHA-1 and save type", nullptr, 's', Effect::sums},
    {"Write the UTF-8 form of the table into files and pipes too", nullptr, 'u', Effect::utf8},
    {"Write no echo lines", nullptr, 'q', Effect::quiet},
    {"Walk folders: list every image file below them", nullptr, 'r', Effect::folders},
    {"Name each image from the DAT file in the next word (implies -s)", nullptr, 'd', Effect::dat},
    {"With -d, list the DAT's games that no image matched", nullptr, 'm', Effect::missing},
};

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
    }
}

// -d takes the word after its cluster as its file, and so must end the
// cluster: in "-dj x" it could not tell x from an image. Returns whether
// next was taken.
bool takeDatFile(Run* run, bool lastLetter, const char* next)
{
    DatOptionFault fault = !lastLetter ? DatOptionFault::notLast
                           : next == nullptr ? DatOptionFault::noFile
                                             : DatOptionFault::none;
    if (fault == DatOptionFault::none)
        run->dats.push_back(next);
    else if (run->datFault == DatOptionFault::none)
        run->datFault = fault;
    return fault == DatOptionFault::none;
}

// Returns whether next, the word after this one (null at the end), was
// taken as the option's own.
bool readOptionWord(Run* run, const char* word, const char* next)
{
    const OptionWord* named = findWord(word);
    if (named != nullptr) {
        if (run->information == Information::none)
            run->information = named->information;
        return false;
    }
    // A long word that is not ours is one mistake, not a cluster of letters:
    // --verbose must not turn on -s.
    if (word[1] == '-') {
        run->unknown.push_back(UnknownOption{word + 1, strlen(word + 1)});
        return false;
    }
    bool taken = false;
    for (const char* letter = word + 1; *letter != '\0'; letter++) {
        const OptionLetter* option = findLetter(*letter);
        if (option == nullptr)
            run->unknown.push_back(UnknownOption{letter, 1});
        else if (option->effect == Effect::dat)
            taken = takeDatFile(run, letter[1] == '\0', next) || taken;
        if (option != nullptr)
            applyEffect(run, option->effect);
    }
    return taken;
}

const char* lineOf(const OptionLetter* option, bool usage)
{
    return usage ? option->usage : option->help;
}

// The letters in byte order, as a synopsis lists them.
void writeSynopsisLetters(FILE* stream, bool usage)
{
    for (int letter = 1; letter < 128; letter++) {
        const OptionLetter* option = findLetter(static_cast<char>(letter));
        if (option != nullptr && lineOf(option, usage) != nullptr)
            putc(letter, stream);
    }
}

void writeLetterLines(FILE* stream, bool usage)
{
    for (const OptionLetter& option : kLetters)
        if (lineOf(&option, usage) != nullptr)
            fprintf(stream, "  -%c - %s\n", option.letter, lineOf(&option, usage));
}

void writeUsageLine(FILE* stream, const char* program, const TextForm* form, bool usage)
{
    fputs(kProgramTitle, stream);
    fputs(usage ? kUsageAbout : kHelpAbout, stream);
    fputs("Usage: ", stream);
    writeOutsideText(stream, program, strlen(program), TextSource::argument, form);
    fputs(" [-", stream);
    writeSynopsisLetters(stream, usage);
    fputs(usage ? "] files...\n" : "] [--] files...\n", stream);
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
    run->folders = false;
    run->dats.clear();
    run->missing = false;
    run->datFault = DatOptionFault::none;
    run->files.clear();
    run->unknown.clear();
    bool optionsOpen = true;
    for (int i = 1; i < argc; i++) {
        const char* word = argv[i];
        if (optionsOpen && strcmp(word, kEndOfOptions) == 0)
            optionsOpen = false;
        else if (optionsOpen && word[0] == '-' && strcmp(word, kStandardInput) != 0)
            i += readOptionWord(run, word, i + 1 < argc ? argv[i + 1] : nullptr) ? 1 : 0;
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
