#include "cli/veldram.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "archive/archive.h"
#include "cli/progress.h"
#include "cli/run.h"
#include "cli/startup.h"
#include "cli/workers.h"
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
    ImageReader* reader;  // in this thread, the one every image is read through
    int writeError;       // errno of the write that failed
    Listing listing;
    Progress progress;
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

// A command line that cannot run is refused whole, before anything is
// written.
int reportMistake(const Driver* driver)
{
    writeProgram(driver);
    fprintf(stderr, ": %s\n", driver->run->mistake);
    return 1;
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

// One record, or one row: a header whose sums failed is a data row that says
// why in its notes.
void writeImage(Driver* driver, const char* path, const RowName* name, const ImageRead* read)
{
    const Run* run = driver->run;
    if (driver->outputOnTerminal)
        hideProgress(&driver->progress);
    const char* failure = read->failure != nullptr ? read->failure : read->sumsFailure;
    if (run->records) {
        const bool summed = failure == nullptr && run->sums;
        const ImageRecord record = {path,        name->member, read->failure == nullptr ? &read->header : nullptr,
                                    run->sums,   summed ? &read->sums : nullptr, failure};
        writeRecord(&record);
        return;
    }
    if (read->failure != nullptr) {
        printErrorRow(&driver->listing, name, read->failure);
        return;
    }
    // Damage past the header costs the sums only: the row keeps the header.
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
    printFileRow(&driver->listing, name, &read->header);
    writeNoteSuffix(&driver->listing, notes);
}

// The row name of a file argument; an archive's member rows add the member.
RowName rowNameOf(const char* path)
{
    const char* name = baseName(path);
    return RowName{name, nullptr, linkTarget(path, name)};
}

// Every image a file argument gives, handed to results in order: an
// archive's members as its walk reaches them, then the file's own image or
// error, or the archive's own error row. A file is closed before its own
// row is handed over; an archive, whose first bytes told what it is, after
// its walk. The same in the main thread and in a worker.
void readArgument(const void* sums, ImageReader* reader, const char* path, const ImageSink* results)
{
    ImageRead read{};
    bool unreadable;
    const int fd = openImage(path, &unreadable);
    if (fd < 0) {
        read.failure = unreadable ? kCantReadHeaderMessage : kCantOpenFileMessage;
    } else {
        readImageFile(reader, fd, *static_cast<const bool*>(sums), results, &read);
        closeImage(fd);
    }
    if (read.archive == ArchiveKind::none || read.failure != nullptr)
        results->image(results->context, nullptr, &read);
}

// The rows of one file, written as they are read.
struct RowsOfFile {
    Driver* driver;
    const char* path;
    RowName name;
};

bool writeRowOfFile(void* context, const char* member, const ImageRead* read)
{
    RowsOfFile* rows = static_cast<RowsOfFile*>(context);
    RowName name = rows->name;
    name.member = member;
    writeImage(rows->driver, rows->path, &name, read);
    return !ferror(stdout);
}

void listFile(Driver* driver, const char* path)
{
    RowsOfFile rows = {driver, path, rowNameOf(path)};
    const ImageSink results = {writeRowOfFile, &rows};
    readArgument(&driver->run->sums, driver->reader, path, &results);
    // The count is of arguments, however many rows an archive gives.
    showFileDone(&driver->progress);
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

// After each file: a terminal shows each row as it is made. Writes only fail
// when a row is written, so errno is still the write's.
bool fileWritten(Driver* driver)
{
    if (driver->outputOnTerminal)
        fflush(stdout);
    if (!ferror(stdout))
        return true;
    driver->writeError = errno;
    return false;
}

void showPieceRead(void* progress, size_t bytes)
{
    showBytesRead(static_cast<Progress*>(progress), bytes);
}

// One file after another in this thread, through one reader made once for
// the run: no image costs an allocation.
bool listInThisThread(Driver* driver)
{
    std::unique_ptr<ImageReader> reader(new ImageReader);
    const ReadProgress progress = {showPieceRead, &driver->progress};
    startImageReader(reader.get(), &progress);
    driver->reader = reader.get();
    bool written = true;
    for (auto path = driver->run->files.begin(); written && path != driver->run->files.end(); ++path) {
        listFile(driver, *path);
        written = fileWritten(driver);
    }
    endImageReader(reader.get());
    driver->reader = nullptr;
    return written;
}

// Often enough for the progress line, which changes five times a second.
constexpr int kWriterWait = 100;  // milliseconds

// Writes what the oldest file in flight gives next, if it comes within the
// wait. False when a write failed.
bool writeWhatComesBack(Driver* driver, Workers* workers)
{
    const NextResult next = nextResult(workers, kWriterWait);
    if (next.kind == NextKind::image) {
        RowName name = next.file->name;
        name.member = next.member;
        writeImage(driver, next.file->path, &name, next.read);
        imageWritten(workers);
        if (!ferror(stdout))
            return true;
        driver->writeError = errno;
        return false;
    }
    showBytesReadSoFar(&driver->progress, workers->bytesRead.load(std::memory_order_relaxed));
    if (next.kind != NextKind::fileDone)
        return true;
    showFileDone(&driver->progress);
    return fileWritten(driver);
}

// The files read on worker threads, the rows written here, in the order of
// the files; a failed write stops the workers.
bool listOnWorkers(Driver* driver, int threads)
{
    Workers workers;
    const FileReading reading = {readArgument, &driver->run->sums};
    startWorkers(&workers, threads, &reading);
    bool written = true;
    for (auto path = driver->run->files.begin(); written && path != driver->run->files.end(); ++path) {
        while (written && !workersHaveRoom(&workers))
            written = writeWhatComesBack(driver, &workers);
        const FileToRead file = {*path, rowNameOf(*path)};
        if (written)
            handOver(&workers, &file);
    }
    while (written && filesInFlight(&workers))
        written = writeWhatComesBack(driver, &workers);
    stopWorkers(&workers);
    return written;
}

// -t, or one thread per online CPU, and no more than there are files. Only
// whole images are worth reading on other threads: without -s the listing
// reads headers only, in this thread.
int threadsToReadOn(const Run* run)
{
    if (!run->sums)
        return 1;
    unsigned threads = run->threads > 0 ? static_cast<unsigned>(run->threads) : std::thread::hardware_concurrency();
    threads = std::min(threads, static_cast<unsigned>(kMostThreads));
    threads = static_cast<unsigned>(std::min<size_t>(threads, run->files.size()));
    return threads > 1 ? static_cast<int>(threads) : 1;
}

// The listing proper: opening lines, a row (or rows) per file, closing lines.
int listFiles(Driver* driver)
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
    const int threads = threadsToReadOn(run);
    if (!(threads > 1 ? listOnWorkers(driver, threads) : listInThisThread(driver)))
        return reportWriteError(driver, driver->writeError);
    hideProgress(&driver->progress);
    if (!run->records)
        writeClosing(&driver->listing);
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
    const bool outputOnTerminal = isTerminal(stdout);
    Driver driver = {nullptr, outputOnTerminal, {outputOnTerminal, false, false}, {isTerminal(stderr), false, false},
                     nullptr, 0, {}, {}};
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
    if (run.mistake != nullptr)
        return reportMistake(&driver);
    if (run.information != Information::none)
        return writeInformation(&driver);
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
