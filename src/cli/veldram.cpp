#include "cli/veldram.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "archive/archive.h"
#include "cli/dat_view.h"
#include "cli/progress.h"
#include "cli/run.h"
#include "cli/startup.h"
#include "folders/folders.h"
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
    bool outputOnTerminal;  // rows are flushed one by one, the progress line cleared first
    TextForm output;
    TextForm errors;
    ImageReader* reader;  // the one every image of the run is read through
    FolderWalk* walk;     // with -r, the one every folder argument is walked with
    Listing listing;
    Progress progress;
    Dat* dat;               // the run's DATs (-d); null without
    size_t imagesNotInDat;  // images summed that no DAT entry matched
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

bool namesAFile(const char* name)
{
    return strcmp(name, "") != 0 && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

// A link to "", "." or ".." would point at the page, its folder or the one
// above, and percent-encoded dots count as dots to a browser. Where the base
// name is one of them and the system's own name of the file is not ("x\.."
// where a backslash is part of a name), the link takes the system's name;
// where both are, the row names no file and has no link ("").
const char* linkTarget(const char* path, const char* name)
{
    if (namesAFile(name))
        return name;
    const char* own = systemFileName(path);
    return namesAFile(own) ? own : "";
}

// A member's name as the archive stores it, for its record.
struct StoredName {
    const char* bytes;
    size_t length;
};

// The image's lookup in the run's DATs: nothing for one without sums.
DatView viewInDats(Driver* driver, const ImageRead* read, const ImageSums* sums)
{
    DatView view = viewImage(driver->dat, &read->header, sums, read->prefixes);
    if (sums != nullptr && view.lookup.rom == nullptr)
        driver->imagesNotInDat++;
    return view;
}

void writeImageRecord(Driver* driver, const char* path, const RowName* name, const StoredName* stored,
                      const ImageRead* read, const char* failure)
{
    const Run* run = driver->run;
    const ImageSums* sums = failure == nullptr && run->sums ? &read->sums : nullptr;
    DatFields fields = {};
    if (driver->dat != nullptr) {
        const DatView view = viewInDats(driver, read, sums);
        fields = datFields(driver->dat, &view, sums);
    }
    const ImageRecord record = {path,
                                name->member,
                                stored != nullptr ? stored->bytes : nullptr,
                                stored != nullptr ? stored->length : 0,
                                read->failure == nullptr ? &read->header : nullptr,
                                run->sums,
                                sums,
                                failure,
                                driver->dat != nullptr ? &fields : nullptr};
    writeRecord(&record);
}

// A data row's notes: its own, the CRC32 with sums (or why there are none),
// then what the DATs say of an image with sums.
void writeRowNotes(Driver* driver, const ImageRead* read)
{
    const Run* run = driver->run;
    char notes[1024] = "";
    buildNotes(run, &read->header, notes, sizeof notes);
    if (run->sums) {
        char note[64];
        if (read->sumsFailure != nullptr)
            snprintf(note, sizeof note, "[%s]", read->sumsFailure);
        else
            snprintf(note, sizeof note, "[CRC32 %08X]", static_cast<unsigned>(read->sums.crc32));
        appendNote(notes, sizeof notes, note);
    }
    NotePiece pieces[1 + kDatNotePieces];
    size_t count = 0;
    if (notes[0] != '\0')
        pieces[count++] = NotePiece{notes, false};
    if (driver->dat != nullptr && read->sumsFailure == nullptr) {
        const DatView view = viewInDats(driver, read, &read->sums);
        count += datNotes(driver->dat, &view, pieces + count);
    }
    writeNotePieces(&driver->listing, pieces, count);
}

// One record, or one row: a header whose sums failed is a data row that says
// why in its notes. stored is null but for a member.
void writeImage(Driver* driver, const char* path, const RowName* name, const StoredName* stored,
                const ImageRead* read)
{
    if (driver->outputOnTerminal)
        hideProgress(&driver->progress);
    const char* failure = read->failure != nullptr ? read->failure : read->sumsFailure;
    if (driver->run->records) {
        writeImageRecord(driver, path, name, stored, read, failure);
        return;
    }
    if (read->failure != nullptr) {
        printErrorRow(&driver->listing, name, read->failure);
        return;
    }
    // Damage past the header costs the sums only: the row keeps the header.
    printFileRow(&driver->listing, name, &read->header);
    writeRowNotes(driver, read);
}

// The row or record of a file that gives no image, or of an archive's own
// error.
void writeFailure(Driver* driver, const char* path, const RowName* name, const char* message)
{
    ImageRead read{};
    read.failure = message;
    writeImage(driver, path, name, nullptr, &read);
}

// One row per image member, in archive order, then an error row when the
// archive ends in a fault, holds no image or passes a bound. Every row links
// where the archive's own row would.
void listArchive(Driver* driver, int fd, ArchiveKind kind, const char* path, const RowName* archive)
{
    ArchiveWalk walk;
    const char* message;
    RowName member = *archive;
    MemberStep step = MemberStep::failed;
    if (beginArchiveWalk(&walk, fd, kind, &kArchiveLimits, &message))
        while (!ferror(stdout) && (step = nextImageMember(&walk, &member.member, &message)) == MemberStep::image) {
            const ImageSource source = memberSource(&walk);
            StoredName stored;
            stored.bytes = storedMemberName(&walk, &stored.length);
            ImageRead read;
            readImage(driver->reader, &source, driver->run->sums, &read);
            writeImage(driver, path, &member, &stored, &read);
        }
    endArchiveWalk(&walk);
    if (step == MemberStep::failed && !ferror(stdout))
        writeFailure(driver, path, archive, message);
}

// A file is closed before its row is written; an archive, whose first bytes
// told what it is, after its walk.
void listOpenFile(Driver* driver, const char* path, const RowName* row, int fd, bool unreadable)
{
    if (fd < 0) {
        writeFailure(driver, path, row, unreadable ? kCantReadHeaderMessage : kCantOpenFileMessage);
        return;
    }
    const ImageSource source = fileSource(fd);
    ImageRead read;
    readImage(driver->reader, &source, driver->run->sums, &read);
    if (read.archive != ArchiveKind::none)
        listArchive(driver, fd, read.archive, path, row);
    closeImage(fd);
    if (read.archive == ArchiveKind::none)
        writeImage(driver, path, row, nullptr, &read);
}

// Standard input has no name of its own to link to.
RowName argumentRow(const char* path)
{
    const char* name = baseName(path);
    const bool standardInput = strcmp(path, kStandardInput) == 0;
    return RowName{name, nullptr, standardInput ? "" : linkTarget(path, name)};
}

void listFile(Driver* driver, const char* path, const RowName* row)
{
    bool unreadable;
    const bool standardInput = strcmp(path, kStandardInput) == 0;
    const int fd = standardInput ? openStandardInput(&unreadable) : openImage(path, &unreadable);
    listOpenFile(driver, path, row, fd, unreadable);
}

// Each image file below a folder argument, listed as a file argument would
// be under its path from the argument, which is also its link: base names
// repeat across folders.
void listFolder(Driver* driver)
{
    const char* path;
    const char* message;
    WalkStep step;
    while (!ferror(stdout) && (step = nextFolderFile(driver->walk, &path, &message)) != WalkStep::end) {
        const RowName row = {path, nullptr, path};
        if (step == WalkStep::file)
            listOpenFile(driver, path, &row, openFoundFile(driver->walk), false);
        else
            writeFailure(driver, path, &row, message);
        if (driver->outputOnTerminal)
            fflush(stdout);
    }
}

// With -r a folder is walked; anything else, and any folder without -r, is
// listed as a file, a folder giving the row of a file that cannot be opened.
void listArgument(Driver* driver, const char* path)
{
    const RowName row = argumentRow(path);
    const char* message = nullptr;
    FolderStart start = FolderStart::notFolder;
    if (driver->walk != nullptr && strcmp(path, kStandardInput) != 0)
        start = beginFolderWalk(driver->walk, path, &message);
    if (start == FolderStart::walking)
        listFolder(driver);
    else if (start == FolderStart::failed)
        writeFailure(driver, path, &row, message);
    else
        listFile(driver, path, &row);
    // The count is of arguments, however many rows an archive or a folder gives.
    showFileDone(&driver->progress);
}

// The message for a DAT that cannot be read, on standard error.
void reportDatFailure(const Driver* driver, const char* path, const char* why)
{
    writeProgram(driver);
    fputs(": Couldn't read DAT ", stderr);
    writeOutsideText(stderr, path, strlen(path), TextSource::argument, &driver->errors);
    fprintf(stderr, ": %s\n", why);
}

// Reads every DAT of the run into dat, in order; false, when one cannot be
// read, after saying why.
bool readDats(const Driver* driver, Dat* dat)
{
    const Run* run = driver->run;
    if (run->datFault != DatOptionFault::none) {
        writeProgram(driver);
        fputs(run->datFault == DatOptionFault::noFile ? ": Option -d needs a DAT file after it\n"
                                                       : ": Option -d must end its cluster: it takes the next word\n",
              stderr);
        return false;
    }
    for (const char* path : run->dats) {
        bool unreadable;
        const int fd = openImage(path, &unreadable);
        if (fd < 0) {
            reportDatFailure(driver, path, unreadable ? "not a file that can be read" : "Couldn't open file");
            return false;
        }
        DatMessage message;
        const bool read = readDatFile(dat, fd, &message);
        closeImage(fd);
        if (!read) {
            reportDatFailure(driver, path, message.text);
            return false;
        }
    }
    return true;
}

// A listing cut short by a full disk must not look like a whole one.
int reportWriteError(Driver* driver, int error)
{
    hideProgress(&driver->progress);
    writeProgram(driver);
    fprintf(stderr, ": Couldn't write output: %s\n", strerror(error));
    return 1;
}

int finishOutput(Driver* driver, int status)
{
    if (fflush(stdout) != 0 || ferror(stdout))
        return reportWriteError(driver, errno);
    return status;
}

// Information asked for is no listing: no echo lines.
int writeInformation(Driver* driver)
{
    if (driver->run->information == Information::version)
        puts("veldram " VELDRAM_VERSION);
    else
        writeHelp(stdout, driver->run->program, &driver->output);
    return finishOutput(driver, 0);
}

int writeUsageText(Driver* driver)
{
    fflush(stdout);
    writeUsage(stderr, driver->run->program, &driver->errors);
    return finishOutput(driver, 1);
}

// The listing proper: opening lines, a row (or rows) per file, closing lines.
int listEveryFile(Driver* driver)
{
    const Run* run = driver->run;
    selectListingStyle(&driver->listing, &run->listing, &driver->output);
    for (const char* path : run->files)
        widenNameColumn(&driver->listing, baseName(path));
    startProgress(&driver->progress, run->sums && driver->errors.terminal, static_cast<int>(run->files.size()));
    if (!run->records)
        writeOpening(&driver->listing);
    if (ferror(stdout))
        return reportWriteError(driver, errno);
    for (const char* path : run->files) {
        listArgument(driver, path);
        // A terminal shows each row as it is made.
        if (driver->outputOnTerminal)
            fflush(stdout);
        // Writes only fail when a row is written, so errno is still the write's.
        if (ferror(stdout))
            return reportWriteError(driver, errno);
    }
    hideProgress(&driver->progress);
    if (driver->dat != nullptr && run->missing)
        listMissingGames(driver->dat, &driver->listing, run->records);
    if (!run->records && !ferror(stdout))
        writeClosing(&driver->listing);
    if (driver->dat != nullptr && driver->errors.terminal) {
        fflush(stdout);
        writeDatTally(stderr, driver->dat, driver->imagesNotInDat);
    }
    return finishOutput(driver, 0);
}

void showPieceRead(void* progress, size_t bytes)
{
    showBytesRead(static_cast<Progress*>(progress), bytes);
}

// One reader for the whole run, made once: no image costs an allocation;
// with -r, one walk's store likewise, whose pages are used as folders need them.
int listFiles(Driver* driver)
{
    std::unique_ptr<ImageReader> reader(new ImageReader);
    std::unique_ptr<FolderWalk> walk(driver->run->folders ? new FolderWalk : nullptr);
    const ReadProgress progress = {showPieceRead, &driver->progress};
    startImageReader(reader.get(), &progress, driver->dat != nullptr);
    driver->reader = reader.get();
    driver->walk = walk.get();
    const int status = listEveryFile(driver);
    endImageReader(reader.get());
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
    const bool outputOnTerminal = isTerminal(stdout);
    Driver driver = {nullptr, outputOnTerminal, {outputOnTerminal, false, false}, {isTerminal(stderr), false, false},
                     nullptr, nullptr, {}, {}, nullptr, 0};
    const bool utf8 = (driver.output.terminal || driver.errors.terminal) && terminalTakesUtf8();
    driver.output.utf8 = utf8;
    driver.errors.utf8 = utf8;
    Run run;
    readRun(argc, argv, &run);
    driver.run = &run;
    // -u: what a UTF-8 terminal is shown, into a file or a pipe as well.
    if (run.utf8) {
        useUtf8Text();
        driver.output.terminal = true;
        driver.output.utf8 = true;
    }
    if (run.information != Information::none)
        return writeInformation(&driver);
    // Every DAT is read before anything is listed or echoed: one that cannot
    // be read ends the run.
    Dat dat;
    if (!run.dats.empty() || run.datFault != DatOptionFault::none) {
        if (!readDats(&driver, &dat))
            return 1;
        driver.dat = &dat;
    }
    // Records are for programs: nothing but records on standard output. In
    // HTML the echo lines are part of the page.
    const TextForm echoForm = {driver.output.terminal, driver.output.utf8, run.listing.html != 0};
    if (!run.records && !run.quiet)
        echoArguments(&run, &echoForm);
    if (argc < 2)
        return writeUsageText(&driver);
    reportUnknownOptions(&driver);
    return listFiles(&driver);
}
