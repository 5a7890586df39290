#include "cli/veldram.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "archive/archive.h"
#include "cli/progress.h"
#include "cli/run.h"
#include "cli/startup.h"
#include "cli/whole_image.h"
#include "header/cartridge_header.h"
#include "listing/listing.h"
#include "reading/image_read.h"
#include "records/records.h"
#include "sums/sums.h"

namespace {

// What every step of the run reads: the command line as read, and how text
// from outside is shown on standard output and standard error.
struct Driver {
    const Run* run;
    TextForm output;
    TextForm errors;
};

void echoArguments(const Run* run, const TextForm* form)
{
    for (int i = 0; i < run->argc; i++) {
        printf("ARGV%d]=", i);
        writeOutsideText(stdout, run->argv[i], strlen(run->argv[i]), TextSource::argument, form);
        putchar('\n');
    }
}

// Every message on standard error begins here: what stands in standard
// output's buffer goes first, so that the two keep their order on a console.
void writeProgram(const Driver* driver)
{
    fflush(stdout);
    const char* program = driver->run->program;
    writeOutsideText(stderr, program, strlen(program), TextSource::argument, &driver->errors);
}

void reportUnknownOptions(const Driver* driver)
{
    for (const UnknownOption& unknown : driver->run->unknown) {
        writeProgram(driver);
        fputs(": Unknown option -", stderr);
        writeOutsideText(stderr, unknown.text, unknown.length, TextSource::argument, &driver->errors);
        fputs("\n", stderr);
    }
}

void appendNote(char* notes, size_t size, const char* note)
{
    size_t used = strlen(notes);
    snprintf(notes + used, size - used, "%s", note);
}

void buildNotes(const Run* run, const CartridgeHeader* header, char* notes, size_t size)
{
    char scratch[256];
    const char* maker = run->listing.producer ? findMakerName(header) : nullptr;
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

// What one image gave: a header (failure null) and, with -s, its sums
// (sumsFailure null).
struct ImageOutcome {
    const char* failure;
    const char* sumsFailure;
    ImageSums sums;
};

// A member's name as the archive stores it, for its record.
struct StoredName {
    const char* bytes;
    size_t length;
};

// One record, or one row: a table row has no room for a header without its
// sums, so that is an error row. stored is null but for a member.
void writeImage(const Driver* driver, const char* path, const RowName* name, const StoredName* stored,
                const CartridgeHeader* header, const ImageOutcome* outcome)
{
    const Run* run = driver->run;
    if (driver->output.terminal)
        hideProgress();
    const bool summed = outcome->failure == nullptr && outcome->sumsFailure == nullptr && run->sums;
    if (run->records) {
        const ImageRecord record = {path,
                                    name->member,
                                    stored != nullptr ? stored->bytes : nullptr,
                                    stored != nullptr ? stored->length : 0,
                                    outcome->failure == nullptr ? header : nullptr,
                                    run->sums,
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
    buildNotes(run, header, notes, sizeof notes);
    if (run->sums) {
        char note[32];
        snprintf(note, sizeof note, "[CRC32 %08X]", static_cast<unsigned>(outcome->sums.crc32));
        appendNote(notes, sizeof notes, note);
    }
    printFileRow(name, header);
    writeNoteSuffix(notes);
}

// An archive's own error row, or its record.
void writeArchiveError(const Driver* driver, const char* path, const RowName* row, const char* message)
{
    const ImageOutcome outcome = {message, nullptr, {}};
    writeImage(driver, path, row, nullptr, nullptr, &outcome);
}

// A member row reads the member's first 512 bytes under the same rule as a
// file; with -s, the member to its end.
void listMember(const Driver* driver, ArchiveWalk* walk, const char* path, const RowName* name)
{
    CartridgeHeader header;
    ImageOutcome outcome = {kCantReadHeader, nullptr, {}};
    memset(&header, 0, sizeof header);
    StoredName stored;
    stored.bytes = storedMemberName(walk, &stored.length);
    long got = readMember(walk, &header, sizeof header, &outcome.failure);
    if (got >= kShownHeaderBytes) {
        outcome.failure = nullptr;
        if (driver->run->sums)
            outcome.sumsFailure = sumRestOfMember(walk, &header, static_cast<size_t>(got), &outcome.sums);
    }
    writeImage(driver, path, name, &stored, &header, &outcome);
}

// One row per image member, in archive order, then an error row when the
// archive ends in a fault, holds no image or passes a bound. Every row links
// to the archive.
void listArchive(const Driver* driver, const FoundArchive* archive, const char* path, const char* name)
{
    ArchiveWalk walk;
    const char* message;
    const char* link = linkTarget(path, name);
    RowName member = {name, nullptr};
    MemberStep step = MemberStep::failed;
    if (beginArchiveWalk(&walk, archive->fd, archive->kind, &kArchiveLimits, &message))
        while (!ferror(stdout) && (step = nextImageMember(&walk, &member.member, &message)) == MemberStep::image) {
            linkNextRowTo(link);
            listMember(driver, &walk, path, &member);
        }
    endArchiveWalk(&walk);
    closeImage(archive->fd);
    if (step == MemberStep::failed && !ferror(stdout)) {
        linkNextRowTo(link);
        const RowName row = {name, nullptr};
        writeArchiveError(driver, path, &row, message);
    }
}

void listFile(const Driver* driver, const char* path)
{
    CartridgeHeader header;
    FoundArchive archive = {ArchiveKind::none, -1};
    ImageOutcome outcome = {nullptr, nullptr, {}};
    outcome.failure = readHeader(path, &header, &archive, driver->run->sums ? &outcome.sums : nullptr,
                                 &outcome.sumsFailure);
    const char* name = baseName(path);

    if (archive.kind != ArchiveKind::none) {
        listArchive(driver, &archive, path, name);
    } else {
        linkNextRowTo(linkTarget(path, name));
        const RowName file = {name, nullptr};
        writeImage(driver, path, &file, nullptr, &header, &outcome);
    }
    // The count is of arguments, however many rows an archive gives.
    showFileDone();
}

// A listing cut short by a full disk must not look like a whole one.
int reportWriteError(const Driver* driver, int error)
{
    hideProgress();
    writeProgram(driver);
    fprintf(stderr, ": Couldn't write output: %s\n", strerror(error));
    return 1;
}

int finishOutput(const Driver* driver, int status)
{
    if (fflush(stdout) != 0 || ferror(stdout))
        return reportWriteError(driver, errno);
    return status;
}

// Information asked for is no listing: no echo lines.
int writeInformation(const Driver* driver)
{
    if (driver->run->information == Information::version)
        puts("veldram " VELDRAM_VERSION);
    else
        writeHelp(stdout, driver->run->program, &driver->output);
    return finishOutput(driver, 0);
}

int writeUsageText(const Driver* driver)
{
    fflush(stdout);
    writeUsage(stderr, driver->run->program, &driver->errors);
    return finishOutput(driver, 1);
}

// The listing proper: opening lines, a row (or rows) per file, closing lines.
int listFiles(const Driver* driver)
{
    const Run* run = driver->run;
    selectListingStyle(&run->listing, &driver->output);
    for (const char* path : run->files)
        widenNameColumn(baseName(path));
    startProgress(run->sums && driver->errors.terminal, static_cast<int>(run->files.size()));
    if (!run->records)
        writeOpening();
    if (ferror(stdout))
        return reportWriteError(driver, errno);
    for (const char* path : run->files) {
        listFile(driver, path);
        // A terminal shows each row as it is made.
        if (driver->output.terminal)
            fflush(stdout);
        // Writes only fail when a row is written, so errno is still the write's.
        if (ferror(stdout))
            return reportWriteError(driver, errno);
    }
    hideProgress();
    if (!run->records)
        writeClosing();
    return finishOutput(driver, 0);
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
    Driver driver = {nullptr, {isTerminal(stdout), false, false}, {isTerminal(stderr), false, false}};
    const bool utf8 = (driver.output.terminal || driver.errors.terminal) && terminalTakesUtf8();
    driver.output.utf8 = utf8;
    driver.errors.utf8 = utf8;
    Run run;
    readRun(argc, argv, &run);
    driver.run = &run;
    if (run.information != Information::none)
        return writeInformation(&driver);
    // Records are for programs: nothing but records on standard output. In
    // HTML the echo lines are part of the page.
    const TextForm echoForm = {driver.output.terminal, utf8, run.listing.html != 0};
    if (!run.records)
        echoArguments(&run, &echoForm);
    if (argc < 2)
        return writeUsageText(&driver);
    reportUnknownOptions(&driver);
    return listFiles(&driver);
}
