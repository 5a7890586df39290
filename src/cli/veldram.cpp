#include "cli/veldram.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "archive/archive.h"
#include "cli/startup.h"
#include "header/cartridge_header.h"
#include "listing/listing.h"

namespace {

ListingOptions options;
// How text from outside is shown on standard error.
TextForm errorForm;

// Looks ahead for the HTML option without writing anything: in HTML the echo
// lines are part of the page.
bool anyOptionHolds(int argc, char** argv, char letter)
{
    for (int i = 1; i < argc; i++)
        if (argv[i][0] == '-' && strchr(argv[i] + 1, letter) != nullptr)
            return true;
    return false;
}

void echoArguments(int argc, char** argv, const TextForm* form)
{
    for (int i = 0; i < argc; i++) {
        printf("ARGV%d]=", i);
        writeOutsideText(stdout, argv[i], strlen(argv[i]), TextSource::argument, form);
        putchar('\n');
    }
}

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
    fputs("VELDRAM .GBA File Processor v.1.1 by Oskenby\n"
          "  This program will transparently uncompress GZIPped files.\n"
          "Usage: ",
          stderr);
    writeProgram(program);
    fputs(" [-acfhp] files...\n", stderr);
    fputs("  -a - Use ANSI escape sequences for colors\n"
          "  -c - Check CMP\n"
          "  -f - Fix CMP\n"
          "  -h - Output results in HTML format\n"
          "  -p - Show supposed producer\n",
          stderr);
    return 1;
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
    for (int i = 1; i < argc; i++)
        if (argv[i][0] == '-')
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

// The gz reader inflates twice its buffer before it hands anything over, and
// a data error anywhere in that window loses the whole read: 256 inflates
// exactly the 512 bytes asked for. A plain image then costs two small reads.
constexpr unsigned kReadBuffer = sizeof(CartridgeHeader) / 2;

const char kCantReadHeader[] = "Couldn't read header";

// Why a file gives no header, or null when all 512 bytes were read. The file
// is closed before the row is written. A file read as it is (not inflated)
// whose first bytes are an archive's signature is named in *archive; the
// bytes already read tell, so no other file costs anything more.
const char* readHeader(const char* path, CartridgeHeader* header, ArchiveKind* archive)
{
    gzFile file = openImage(path);
    if (file == nullptr)
        return "Couldn't open file";
    gzbuffer(file, kReadBuffer);
    int got = gzread(file, header, sizeof *header);
    if (got > 0 && gzdirect(file))
        *archive = archiveKind(reinterpret_cast<const uint8_t*>(header), static_cast<size_t>(got));
    gzclose(file);
    return got == static_cast<int>(sizeof *header) ? nullptr : kCantReadHeader;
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
    long got = readMember(walk, &header, sizeof header, &failure);
    if (got != static_cast<long>(sizeof header))
        printErrorRow(name, failure);
    else
        writeDataRow(name, &header);
}

// One row per image member, in archive order, then an error row when the
// archive ends in a fault, holds no image or passes a bound.
void listArchive(const char* path, const char* name, ArchiveKind kind)
{
    ArchiveWalk walk;
    const char* message;
    RowName member = {name, nullptr};
    MemberStep step = MemberStep::failed;
    if (beginArchiveWalk(&walk, path, systemFileName(path), kind, &kArchiveLimits, &message))
        while (!ferror(stdout) && (step = nextImageMember(&walk, &member.member, &message)) == MemberStep::image)
            listMember(&walk, &member);
    endArchiveWalk(&walk);
    if (step == MemberStep::failed && !ferror(stdout))
        printErrorRow(name, message);
}

void listFile(const char* path)
{
    CartridgeHeader header;
    ArchiveKind archive = ArchiveKind::none;
    const char* failure = readHeader(path, &header, &archive);
    const char* name = baseName(path);

    if (archive != ArchiveKind::none) {
        listArchive(path, name, archive);
        return;
    }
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
    const TextForm echoForm = {terminal, utf8, anyOptionHolds(argc, argv, 'h')};
    echoArguments(argc, argv, &echoForm);
    if (argc < 2)
        return finishOutput(argv[0], usage(argv[0]));
    parseOptions(argc, argv);
    selectListingStyle(&options, &outputForm);
    for (int i = 1; i < argc; i++)
        if (argv[i][0] != '-')
            widenNameColumn(baseName(argv[i]));
    writeOpening();
    if (ferror(stdout))
        return reportWriteError(argv[0], errno);
    for (int i = 1; i < argc; i++) {
        if (argv[i][0] == '-')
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
