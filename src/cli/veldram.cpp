#include "cli/veldram.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "archive/archive.h"
#include "cli/startup.h"
#include "header/cartridge_header.h"
#include "listing/listing.h"
#include "reading/image_read.h"

namespace {

ListingOptions options;
// How text from outside is shown on standard error.
TextForm errorForm;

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
    fputs(" [-acfhp] [--] files...\n", stdout);
    fputs(kUsageOptions, stdout);
    fputs("  -- - End of options: every later word is a file name\n"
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

// Why a file gives no header, or null when it gave one. Bytes past what the
// file held are zero, never what an earlier file left. The file is closed
// before the row is written, except an archive, which is left open in
// *archive: the bytes already read tell, so no other file costs anything
// more.
const char* readHeader(const char* path, CartridgeHeader* header, FoundArchive* archive)
{
    uint8_t* bytes = reinterpret_cast<uint8_t*>(header);
    bool unreadable;
    memset(header, 0, sizeof *header);
    int fd = openImage(path, &unreadable);
    if (fd < 0)
        return unreadable ? kCantReadHeader : "Couldn't open file";
    long got = readImageStart(fd, bytes, sizeof *header);
    if (got > 0)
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

void writeDataRow(const RowName* name, const CartridgeHeader* header)
{
    char notes[1024] = "";
    buildNotes(header, notes, sizeof notes);
    printFileRow(name, header);
    writeNoteSuffix(notes);
}

// A member row reads the member's first 512 bytes under the same rule as a
// file.
void listMember(ArchiveWalk* walk, const RowName* name)
{
    CartridgeHeader header;
    const char* failure = kCantReadHeader;
    memset(&header, 0, sizeof header);
    long got = readMember(walk, &header, sizeof header, &failure);
    if (got < kShownHeaderBytes)
        printErrorRow(name, failure);
    else
        writeDataRow(name, &header);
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
            listMember(&walk, &member);
        }
    endArchiveWalk(&walk);
    closeImage(archive->fd);
    if (step == MemberStep::failed && !ferror(stdout)) {
        linkNextRowTo(link);
        printErrorRow(name, message);
    }
}

void listFile(const char* path)
{
    CartridgeHeader header;
    FoundArchive archive = {ArchiveKind::none, -1};
    const char* failure = readHeader(path, &header, &archive);
    const char* name = baseName(path);

    if (archive.kind != ArchiveKind::none) {
        listArchive(&archive, path, name);
        return;
    }
    linkNextRowTo(linkTarget(path, name));
    if (failure != nullptr) {
        printErrorRow(name, failure);
        return;
    }
    const RowName file = {name, nullptr};
    writeDataRow(&file, &header);
}

// A listing cut short by a full disk must not look like a whole one.
int reportWriteError(const char* program, int error)
{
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
    echoArguments(argc, argv, &echoForm);
    if (argc < 2)
        return finishOutput(argv[0], usage(argv[0]));
    parseOptions(argc, argv);
    selectListingStyle(&options, &outputForm);
    const int end = optionsEnd(argc, argv);
    for (int i = 1; i < argc; i++)
        if (i != end && !isOption(i, end, argv[i]))
            widenNameColumn(baseName(argv[i]));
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
    writeClosing();
    return finishOutput(argv[0], 0);
}
