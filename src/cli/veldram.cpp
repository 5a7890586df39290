#include "cli/veldram.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "archive/archive.h"
#include "cli/progress.h"
#include "cli/startup.h"
#include "cli/whole_image.h"
#include "header/cartridge_header.h"
#include "listing/listing.h"
#include "reading/image_read.h"
#include "records/records.h"
#include "sums/sums.h"

namespace {

ListingOptions options;
// How text from outside is shown on standard error.
TextForm errorForm;
bool outputOnTerminal;

// What is read and how it is written, beside the listing's own options:
// -j writes one JSON record per image instead of any listing (it wins over
// -h and -a), -s reads each image whole for its sums.
struct ReadOptions {
    bool records;
    bool sums;
};
ReadOptions reading;

// Where the options end: the first "--", or argc. Every later word names a
// file, even one that begins with '-'.
int optionsEnd(int argc, char** argv)
{
    for (int i = 1; i < argc; i++)
        if (strcmp(argv[i], "--") == 0)
            return i;
    return argc;
}

bool isOption(int index, int end, const char* word)
{
    return index < end && word[0] == '-';
}

// Looks ahead for the HTML option without writing anything: in HTML the echo
// lines are part of the page.
bool anyOptionHolds(int argc, char** argv, char letter)
{
    const int end = optionsEnd(argc, argv);
    for (int i = 1; i < end; i++)
        if (isOption(i, end, argv[i]) && strchr(argv[i] + 1, letter) != nullptr)
            return true;
    return false;
}

// The first "--help" or "--version" among the options, or null.
const char* requestedInformation(int argc, char** argv)
{
    const int end = optionsEnd(argc, argv);
    for (int i = 1; i < end; i++)
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "--version") == 0)
            return argv[i];
    return nullptr;
}

void echoArguments(int argc, char** argv, const TextForm* form)
{
    for (int i = 0; i < argc; i++) {
        printf("ARGV%d]=", i);
        writeOutsideText(stdout, argv[i], strlen(argv[i]), TextSource::argument, form);
        putchar('\n');
    }
}

const char kUsageTitle[] = "VELDRAM .GBA File Processor v.1.1 by Oskenby\n"
                           "  This program will transparently uncompress GZIPped files.\n";
const char kUsageOptions[] = "  -a - Use ANSI escape sequences for colors\n"
                             "  -c - Check CMP\n"
                             "  -f - Fix CMP\n"
                             "  -h - Output results in HTML format\n"
                             "  -p - Show supposed producer\n";

// Every message on standard error begins here: what stands in standard
// output's buffer goes first, so that the two keep their order on a console.
void writeProgram(const char* program)
{
    fflush(stdout);
    writeOutsideText(stderr, program, strlen(program), TextSource::argument, &errorForm);
}

int usage(const char* program)
{
    fflush(stdout);
    fputs(kUsageTitle, stderr);
    fputs("Usage: ", stderr);
    writeProgram(program);
    fputs(" [-acfhp] files...\n", stderr);
    fputs(kUsageOptions, stderr);
    return 1;
}

// Asked for, so on standard output; argument 0 as it is shown there.
void writeHelp(const char* program, const TextForm* form)
{
    fputs(kUsageTitle, stdout);
    fputs("Usage: ", stdout);
    writeOutsideText(stdout, program, strlen(program), TextSource::argument, form);
    fputs(" [-acfhjps] [--] files...\n", stdout);
    fputs(kUsageOptions, stdout);
    fputs("  -j - Write one JSON record per image instead of the listing\n"
          "  -s - Read whole images: size, CRC32, SHA-1 and save type\n"
          "  -- - End of options: every later word is a file name\n"
          "  --help - Show this text\n"
          "  --version - Show the version\n",
          stdout);
}

void applyOptionLetter(const char* program, char letter)
{
    switch (letter) {
    case 'a': options.ansi = 1; break;
    case 'h': options.html = 1; break;
    case 'p': options.producer = 1; break;
    case 'j': reading.records = true; break;
    case 's': reading.sums = true; break;
    case 'c':  // every complement is checked anyway
    case 'f':  // images are never written
        break;
    default:
        writeProgram(program);
        fputs(": Unknown option -", stderr);
        writeOutsideText(stderr, &letter, 1, TextSource::argument, &errorForm);
        fputs("\n", stderr);
    }
}

void parseOptions(int argc, char** argv)
{
    options = ListingOptions{};
    reading = ReadOptions{};
    const int end = optionsEnd(argc, argv);
    for (int i = 1; i < end; i++)
        if (isOption(i, end, argv[i]))
            for (const char* letter = argv[i] + 1; *letter != '\0'; letter++)
                applyOptionLetter(argv[0], *letter);
    if (options.html)
        options.ansi = 0;
}

void appendNote(char* notes, size_t size, const char* note)
{
    size_t used = strlen(notes);
    snprintf(notes + used, size - used, "%s", note);
}

void buildNotes(const CartridgeHeader* header, char* notes, size_t size)
{
    char scratch[256];
    const char* maker = options.producer ? findMakerName(header) : nullptr;
    uint8_t complement = computeComplement(header);

    if (maker != nullptr) {
        snprintf(scratch, sizeof scratch, "[by %s]", maker);
        appendNote(notes, size, scratch);
    }
    if (complement != header->complement) {
        snprintf(scratch, sizeof scratch, "[Real CMP = %02X]", complement);
        appendNote(notes, size, scratch);
    }
}

// The listed fields all lie in the first 0xC0 bytes: a read that reaches
// that far is a header, however short the image.
constexpr long kShownHeaderBytes = 0xC0;

const char kCantReadHeader[] = "Couldn't read header";

// A file whose first bytes are an archive's signature, still open: the
// archive walk reads it again from its start.
struct FoundArchive {
    ArchiveKind kind;
    int fd;
};

// With sums asked for, an image is read whole from the start, and the
// archive walk opens an archive again. Returns how many header bytes came.
long readWholeOrArchive(const char* path, int fd, CartridgeHeader* header, ImageSums* sums,
                        const char** sumsFailure, FoundArchive* archive)
{
    long got = readWholeImage(fd, header, sums, sumsFailure, &archive->kind);
    if (archive->kind != ArchiveKind::none) {
        bool unreadable;
        archive->fd = openImage(path, &unreadable);
        // Its first bytes are an archive's, not a header.
        if (archive->fd < 0) {
            archive->kind = ArchiveKind::none;
            return -1;
        }
    }
    return got;
}

// Why a file gives no header, or null when it gave one. Bytes past what the
// file held are zero, never what an earlier file left. The file is closed
// before the row is written, except an archive, which is left open in
// *archive: the bytes already read tell, so no other file costs anything
// more. With sums asked for, *sumsFailure says why there are none.
const char* readHeader(const char* path, CartridgeHeader* header, FoundArchive* archive, ImageSums* sums,
                       const char** sumsFailure)
{
    uint8_t* bytes = reinterpret_cast<uint8_t*>(header);
    bool unreadable;
    memset(header, 0, sizeof *header);
    int fd = openImage(path, &unreadable);
    if (fd < 0)
        return unreadable ? kCantReadHeader : "Couldn't open file";
    if (sums != nullptr && !isTooLargeToSum(fd)) {
        long whole = readWholeOrArchive(path, fd, header, sums, sumsFailure, archive);
        return whole >= kShownHeaderBytes ? nullptr : kCantReadHeader;
    }
    if (sums != nullptr)
        *sumsFailure = kTooLargeMessage;
    long got = readImageStart(fd, bytes, sizeof *header);
    // Only a file's own first bytes make it an archive, as with sums.
    if (got > 0 && imageReadIsPlain())
        archive->kind = archiveKind(bytes, static_cast<size_t>(got));
    if (archive->kind != ArchiveKind::none)
        archive->fd = fd;
    else
        closeImage(fd);
    return got >= kShownHeaderBytes ? nullptr : kCantReadHeader;
}

// A link to "", "." or ".." would point at the page, its folder or the one
// above, and percent-encoded dots count as dots to a browser: such a link
// takes all that follows the last slash instead ("x\.." for "dir/x\..").
const char* linkTarget(const char* path, const char* name)
{
    if (strcmp(name, "") != 0 && strcmp(name, ".") != 0 && strcmp(name, "..") != 0)
        return name;
    const char* slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// What one image gave: a header (failure null) and, with -s, its sums
// (sumsFailure null).
struct ImageOutcome {
    const char* failure;
    const char* sumsFailure;
    ImageSums sums;
};

// One record, or one row: a table row has no room for a header without its
// sums, so that is an error row.
void writeImage(const char* path, const RowName* name, const CartridgeHeader* header, const ImageOutcome* outcome)
{
    if (outputOnTerminal)
        hideProgress();
    const bool summed = outcome->failure == nullptr && outcome->sumsFailure == nullptr && reading.sums;
    if (reading.records) {
        const ImageRecord record = {path,
                                    name->member,
                                    outcome->failure == nullptr ? header : nullptr,
                                    reading.sums,
                                    summed ? &outcome->sums : nullptr,
                                    outcome->failure != nullptr ? outcome->failure : outcome->sumsFailure};
        writeRecord(&record);
        return;
    }
    const char* failure = outcome->failure != nullptr ? outcome->failure : outcome->sumsFailure;
    if (failure != nullptr || header == nullptr) {
        printErrorRow(name, failure != nullptr ? failure : kCantReadHeader);
        return;
    }
    char notes[1024] = "";
    buildNotes(header, notes, sizeof notes);
    if (reading.sums) {
        char note[32];
        snprintf(note, sizeof note, "[CRC32 %08X]", static_cast<unsigned>(outcome->sums.crc32));
        appendNote(notes, sizeof notes, note);
    }
    printFileRow(name, header);
    writeNoteSuffix(notes);
}

// An archive's own error row, or its record.
void writeArchiveError(const char* path, const RowName* row, const char* message)
{
    const ImageOutcome outcome = {message, nullptr, {}};
    writeImage(path, row, nullptr, &outcome);
}

// A member row reads the member's first 512 bytes under the same rule as a
// file; with -s, the member to its end.
void listMember(ArchiveWalk* walk, const char* path, const RowName* name)
{
    CartridgeHeader header;
    ImageOutcome outcome = {kCantReadHeader, nullptr, {}};
    memset(&header, 0, sizeof header);
    long got = readMember(walk, &header, sizeof header, &outcome.failure);
    if (got >= kShownHeaderBytes) {
        outcome.failure = nullptr;
        if (reading.sums)
            outcome.sumsFailure = sumRestOfMember(walk, &header, static_cast<size_t>(got), &outcome.sums);
    }
    writeImage(path, name, &header, &outcome);
}

// One row per image member, in archive order, then an error row when the
// archive ends in a fault, holds no image or passes a bound. Every row links
// to the archive.
void listArchive(const FoundArchive* archive, const char* path, const char* name)
{
    ArchiveWalk walk;
    const char* message;
    const char* link = linkTarget(path, name);
    RowName member = {name, nullptr};
    MemberStep step = MemberStep::failed;
    if (beginArchiveWalk(&walk, archive->fd, archive->kind, &kArchiveLimits, &message))
        while (!ferror(stdout) && (step = nextImageMember(&walk, &member.member, &message)) == MemberStep::image) {
            linkNextRowTo(link);
            listMember(&walk, path, &member);
        }
    endArchiveWalk(&walk);
    closeImage(archive->fd);
    if (step == MemberStep::failed && !ferror(stdout)) {
        linkNextRowTo(link);
        const RowName row = {name, nullptr};
        writeArchiveError(path, &row, message);
    }
}

void listFile(const char* path)
{
    CartridgeHeader header;
    FoundArchive archive = {ArchiveKind::none, -1};
    ImageOutcome outcome = {nullptr, nullptr, {}};
    outcome.failure = readHeader(path, &header, &archive, reading.sums ? &outcome.sums : nullptr,
                                 &outcome.sumsFailure);
    const char* name = baseName(path);

    if (archive.kind != ArchiveKind::none) {
        listArchive(&archive, path, name);
    } else {
        linkNextRowTo(linkTarget(path, name));
        const RowName file = {name, nullptr};
        writeImage(path, &file, &header, &outcome);
    }
    // The count is of arguments, however many rows an archive gives.
    showFileDone();
}

int countFiles(int argc, char** argv)
{
    const int end = optionsEnd(argc, argv);
    int files = 0;
    for (int i = 1; i < argc; i++)
        files += i != end && !isOption(i, end, argv[i]);
    return files;
}

// A listing cut short by a full disk must not look like a whole one.
int reportWriteError(const char* program, int error)
{
    hideProgress();
    writeProgram(program);
    fprintf(stderr, ": Couldn't write output: %s\n", strerror(error));
    return 1;
}

int finishOutput(const char* program, int status)
{
    if (fflush(stdout) != 0 || ferror(stdout))
        return reportWriteError(program, errno);
    return status;
}

}  // namespace

const char* baseName(const char* path)
{
    const char* end = path + strlen(path);

    while (end > path && end[-1] != '/' && end[-1] != '\\')
        end--;
    return end;
}

int veldramMain(int argc, char** argv)
{
    // Asked before anything is written: the test leaves errno behind, and a
    // failed write must be reported with its own.
    const bool terminal = isTerminal(stdout);
    outputOnTerminal = terminal;
    errorForm = TextForm{isTerminal(stderr), false, false};
    const bool utf8 = (terminal || errorForm.terminal) && terminalTakesUtf8();
    errorForm.utf8 = utf8;
    const TextForm outputForm = {terminal, utf8, false};
    // Information asked for is no listing: no echo lines.
    const char* information = requestedInformation(argc, argv);
    if (information != nullptr) {
        if (strcmp(information, "--version") == 0)
            puts("veldram " VELDRAM_VERSION);
        else
            writeHelp(argv[0], &outputForm);
        return finishOutput(argv[0], 0);
    }
    const TextForm echoForm = {terminal, utf8, anyOptionHolds(argc, argv, 'h')};
    // Records are for programs: nothing but records on standard output.
    if (!anyOptionHolds(argc, argv, 'j'))
        echoArguments(argc, argv, &echoForm);
    if (argc < 2)
        return finishOutput(argv[0], usage(argv[0]));
    parseOptions(argc, argv);
    selectListingStyle(&options, &outputForm);
    const int end = optionsEnd(argc, argv);
    for (int i = 1; i < argc; i++)
        if (i != end && !isOption(i, end, argv[i]))
            widenNameColumn(baseName(argv[i]));
    startProgress(reading.sums && errorForm.terminal, countFiles(argc, argv));
    if (!reading.records)
        writeOpening();
    if (ferror(stdout))
        return reportWriteError(argv[0], errno);
    for (int i = 1; i < argc; i++) {
        if (i == end || isOption(i, end, argv[i]))
            continue;
        listFile(argv[i]);
        // A terminal shows each row as it is made.
        if (terminal)
            fflush(stdout);
        // Writes only fail when a row is written, so errno is still the write's.
        if (ferror(stdout))
            return reportWriteError(argv[0], errno);
    }
    hideProgress();
    if (!reading.records)
        writeClosing();
    return finishOutput(argv[0], 0);
}
