#include "cli/run.h"

#include <cstring>

namespace {

enum class Effect : unsigned char { none, ansi, html, producer, records, sums, dat, missing };

struct OptionLetter {
    const char* help;
    char letter;
    bool inUsage;  // listed in the usage text written without arguments
    Effect effect;
};

// In the order --help lists them.
const OptionLetter kLetters[] = {
    {"Use ANSI escape sequences for colors", 'a', true, Effect::ansi},
    {"Check CMP", 'c', true, Effect::none},  // every complement is checked anyway
    {"Fix CMP", 'f', true, Effect::none},    // images are never written
    {"Output results in HTML format", 'h', true, Effect::html},
    {"Show supposed producer", 'p', true, Effect::producer},
    {"Write one JSON record per image instead of the listing", 'j', false, Effect::records},
    {"Read whole images: size, CRC32, SHA-1 and save type", 's', false, Effect::sums},
    {"Name each image from the DAT file in the next word (implies -s)", 'd', false, Effect::dat},
    {"With -d, list the DAT's games that no image matched", 'm', false, Effect::missing},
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

const char kTitle[] = "VELDRAM .GBA File Processor v.1.1 by Oskenby\n"
                      "  This program will transparently uncompress GZIPped files.\n";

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

// The letters in byte order, as a synopsis lists them.
void writeSynopsisLetters(FILE* stream, bool usageOnly)
{
    for (int letter = 1; letter < 128; letter++) {
        const OptionLetter* option = findLetter(static_cast<char>(letter));
        if (option != nullptr && (option->inUsage || !usageOnly))
            putc(letter, stream);
    }
}

void writeLetterLines(FILE* stream, bool usageOnly)
{
    for (const OptionLetter& option : kLetters)
        if (option.inUsage || !usageOnly)
            fprintf(stream, "  -%c - %s\n", option.letter, option.help);
}

void writeUsageLine(FILE* stream, const char* program, const TextForm* form, bool usageOnly)
{
    fputs(kTitle, stream);
    fputs("Usage: ", stream);
    writeOutsideText(stream, program, strlen(program), TextSource::argument, form);
    fputs(" [-", stream);
    writeSynopsisLetters(stream, usageOnly);
    fputs(usageOnly ? "] files...\n" : "] [--] files...\n", stream);
    writeLetterLines(stream, usageOnly);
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
        else if (optionsOpen && word[0] == '-')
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
