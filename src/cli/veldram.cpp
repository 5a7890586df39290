#include "cli/veldram.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "archive/archive.h"
#include "cli/dat_view.h"
#include "cli/progress.h"
#include "cli/run.h"
#include "cli/startup.h"
#include "cli/workers.h"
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
    ImageReader* reader;  // in this thread, the one every image is read through
    FolderWalk* walk;     // with -r, the one every folder argument is walked with
    int writeError;       // errno of the write that failed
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

// Reads the file open on fd, or says why there is nothing to read, handing
// every image to results in order: an archive's members as its walk reaches
// them, then the file's own image or error, or the archive's own error row.
// A file is closed before its own row is handed over; an archive, whose
// first bytes told what it is, after its walk.
void readOpenFile(ImageReader* reader, bool sums, int fd, const char* failure, const ImageSink* results)
{
    ImageRead read{};
    read.failure = failure;
    if (failure == nullptr) {
        readImageFile(reader, fd, sums, results, &read);
        closeImage(fd);
    }
    if (read.archive == ArchiveKind::none || read.failure != nullptr)
        results->image(results->context, nullptr, &read);
}

// The file an argument names, "-" standard input, as openImage opens it.
int openArgument(const char* path, bool* unreadable)
{
    return strcmp(path, kStandardInput) == 0 ? openStandardInput(unreadable) : openImage(path, unreadable);
}

// The same in this thread and in a worker: a file argument is opened where
// it is read.
void readFile(const void* sums, ImageReader* reader, const FileToRead* file, const ImageSink* results)
{
    int fd = file->fd;
    const char* failure = file->failure;
    if (failure == nullptr && fd == kOpenInWorker) {
        bool unreadable;
        fd = openArgument(file->path, &unreadable);
        if (fd < 0)
            failure = unreadable ? kCantReadHeaderMessage : kCantOpenFileMessage;
    }
    readOpenFile(reader, *static_cast<const bool*>(sums), fd, failure, results);
}

// The rows of one file, written as they are read.
struct RowsOfFile {
    Driver* driver;
    const FileToRead* file;
};

bool writeRowOfFile(void* context, const ImageMember* member, const ImageRead* read)
{
    const RowsOfFile* rows = static_cast<const RowsOfFile*>(context);
    RowName name = rows->file->name;
    StoredName stored = {};
    if (member != nullptr) {
        name.member = member->name;
        stored = StoredName{member->stored, member->storedLength};
    }
    writeImage(rows->driver, rows->file->path, &name, member != nullptr ? &stored : nullptr, read);
    return !ferror(stdout);
}

// Whether standard output took every row so far; if not, keeps the error.
// Asked right after a row is written, while errno is still the write's.
bool rowsWritten(Driver* driver)
{
    if (!ferror(stdout))
        return true;
    driver->writeError = errno;
    return false;
}

// After each file: a terminal shows each row as it is made.
bool fileWritten(Driver* driver)
{
    if (driver->outputOnTerminal)
        fflush(stdout);
    return rowsWritten(driver);
}

// Takes the files of the run one at a time, in order; false when a write
// failed.
using FileTaker = bool (*)(Driver* driver, void* context, const FileToRead* file);

bool listInThisThread(Driver* driver, void*, const FileToRead* file)
{
    if (file->path == nullptr)
        return true;
    RowsOfFile rows = {driver, file};
    const ImageSink results = {writeRowOfFile, &rows};
    readFile(&driver->run->sums, driver->reader, file, &results);
    return fileWritten(driver);
}

// Standard input has no name of its own to link to.
RowName argumentRow(const char* path)
{
    const char* name = baseName(path);
    const bool standardInput = strcmp(path, kStandardInput) == 0;
    return RowName{name, nullptr, standardInput ? "" : linkTarget(path, name)};
}

// Each image file below a folder argument, taken as a file argument would
// be under its path from the argument, which is also its link: base names
// repeat across folders. The walk opens each file it finds as it stands at
// it.
bool takeFolderFiles(Driver* driver, FileTaker take, void* context)
{
    const char* path;
    const char* message = nullptr;
    WalkStep step;
    bool taken = true;
    while (taken && (step = nextFolderFile(driver->walk, &path, &message)) != WalkStep::end) {
        FileToRead file = {path, RowName{path, nullptr, path}, -1, message, false, false};
        if (step == WalkStep::file) {
            file.fd = openFoundFile(driver->walk);
            file.failure = file.fd < 0 ? kCantOpenFileMessage : nullptr;
        }
        taken = take(driver, context, &file);
    }
    return taken;
}

// A DAT read from standard input took all of it, before any image: an
// image "-" finds nothing there, whatever the DAT left unread or could seek
// back to.
bool datTookStandardInput(const Run* run, const char* path)
{
    return strcmp(path, kStandardInput) == 0 &&
           std::any_of(run->dats.begin(), run->dats.end(),
                       [](const char* dat) { return strcmp(dat, kStandardInput) == 0; });
}

// With -r a folder is walked; anything else, and any folder without -r, is
// taken as a file, a folder giving the row of a file that cannot be opened.
bool takeArgumentFiles(Driver* driver, const char* path, FileTaker take, void* context)
{
    FileToRead file = {path, argumentRow(path), kOpenInWorker, nullptr, false, true};
    if (datTookStandardInput(driver->run, path))
        file.failure = kCantReadHeaderMessage;
    FolderStart start = FolderStart::notFolder;
    if (driver->walk != nullptr && strcmp(path, kStandardInput) != 0)
        start = beginFolderWalk(driver->walk, path, &file.failure);
    if (start != FolderStart::walking)
        return take(driver, context, &file);
    if (!takeFolderFiles(driver, take, context))
        return false;
    // The end of the argument, for the progress line.
    const FileToRead end = {nullptr, RowName{}, -1, nullptr, false, true};
    return take(driver, context, &end);
}

// One file after another in this thread, through one reader made once for
// the run: no image costs an allocation.
bool listArgumentsInThisThread(Driver* driver)
{
    bool written = true;
    for (auto path = driver->run->files.begin(); written && path != driver->run->files.end(); ++path) {
        written = takeArgumentFiles(driver, *path, listInThisThread, nullptr);
        // The count is of arguments, however many rows an archive or a folder gives.
        showFileDone(&driver->progress);
    }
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
        const HeldImage* image = next.image;
        RowName name = next.file->name;
        name.member = image->inArchive ? image->member.c_str() : nullptr;
        const StoredName stored = {image->stored.data(), image->stored.size()};
        writeImage(driver, next.file->path, &name, image->inArchive ? &stored : nullptr, &image->read);
        imageWritten(workers);
        return rowsWritten(driver);
    }
    showBytesReadSoFar(&driver->progress, workers->bytesRead.load(std::memory_order_relaxed));
    if (next.kind != NextKind::fileDone)
        return true;
    if (next.file->endsArgument)
        showFileDone(&driver->progress);
    return fileWritten(driver);
}

// Standard input, a FIFO or a device that two arguments name gives its bytes
// to the first to read them: such files are read one after another.
bool sharesInput(const FileToRead* file)
{
    if (file->fd != kOpenInWorker || file->failure != nullptr)
        return false;
    return strcmp(file->path, kStandardInput) == 0 || !namesRegularFile(file->path);
}

// Hands the file over once there is room for it, writing what comes back
// meanwhile.
bool handOverFile(Driver* driver, void* workers, const FileToRead* file)
{
    Workers* to = static_cast<Workers*>(workers);
    FileToRead handed = *file;
    handed.sharesInput = sharesInput(file);
    bool written = true;
    while (written && !workersHaveRoomFor(to, &handed))
        written = writeWhatComesBack(driver, to);
    if (written)
        handOver(to, &handed);
    return written;
}

// The files read on worker threads, the rows written here, in the order of
// the files; a failed write stops the workers.
bool listArgumentsOnWorkers(Driver* driver, int threads)
{
    Workers workers;
    const FileReading reading = {readFile, &driver->run->sums, driver->dat != nullptr};
    if (startWorkers(&workers, threads, &reading) == 0) {
        stopWorkers(&workers);
        return listArgumentsInThisThread(driver);
    }
    bool written = true;
    for (auto path = driver->run->files.begin(); written && path != driver->run->files.end(); ++path)
        written = takeArgumentFiles(driver, *path, handOverFile, &workers);
    while (written && filesInFlight(&workers))
        written = writeWhatComesBack(driver, &workers);
    stopWorkers(&workers);
    return written;
}

// -t, or one thread per online CPU. Only whole images are worth reading on
// other threads: without -s the listing reads headers only, in this thread,
// as it does when there is one file and no folder to walk.
int threadsToReadOn(const Run* run)
{
    if (!run->sums || (run->files.size() < 2 && !run->folders))
        return 1;
    const unsigned online = std::thread::hardware_concurrency();
    const unsigned threads = run->threads > 0 ? static_cast<unsigned>(run->threads) : std::max(online, 1u);
    return static_cast<int>(std::min(threads, static_cast<unsigned>(kMostThreads)));
}

// The message for a DAT that cannot be read, on standard error: the member
// of an archive it is about, if any, and the reason, which may quote the
// DAT, are text from outside as the path is.
void reportDatFailure(const Driver* driver, const char* path, const DatMessage* message)
{
    writeProgram(driver);
    fputs(": Couldn't read DAT ", stderr);
    writeOutsideText(stderr, path, strlen(path), TextSource::argument, &driver->errors);
    fputs(": ", stderr);
    if (!message->member.empty()) {
        writeOutsideText(stderr, message->member.data(), message->member.size(), TextSource::argument,
                         &driver->errors);
        fputs(": ", stderr);
    }
    writeOutsideText(stderr, message->text, strlen(message->text), TextSource::argument, &driver->errors);
    fputs("\n", stderr);
}

// Why a DAT argument cannot be opened. Standard input on a terminal would
// wait for someone to type a DAT.
const char* datOpenFailure(const char* path, bool unreadable)
{
    if (!unreadable)
        return kCantOpenFileMessage;
    return strcmp(path, kStandardInput) == 0 ? "standard input is a terminal" : "not a file that can be read";
}

// Adds the DAT (or DATs, from an archive) that the argument names to dat;
// false, after saying why, when it cannot be read.
bool readDatArgument(const Driver* driver, const char* path, Dat* dat)
{
    bool unreadable;
    DatMessage message;
    const int fd = openArgument(path, &unreadable);
    if (fd < 0) {
        snprintf(message.text, sizeof message.text, "%s", datOpenFailure(path, unreadable));
        reportDatFailure(driver, path, &message);
        return false;
    }
    const bool read = readDatFile(dat, fd, &message);
    closeImage(fd);
    if (!read)
        reportDatFailure(driver, path, &message);
    return read;
}

// Reads every DAT of the run into dat, in order; false, when one cannot be
// read, after saying why.
bool readDats(const Driver* driver, Dat* dat)
{
    const Run* run = driver->run;
    if (run->datFault != WordFault::none) {
        writeProgram(driver);
        fputs(run->datFault == WordFault::noWord ? ": Option -d needs a DAT file after it\n"
                                                       : ": Option -d must end its cluster: it takes the next word\n",
              stderr);
        return false;
    }
    for (const char* path : run->dats)
        if (!readDatArgument(driver, path, dat))
            return false;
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
    const int threads = threadsToReadOn(run);
    if (!(threads > 1 ? listArgumentsOnWorkers(driver, threads) : listArgumentsInThisThread(driver)))
        return reportWriteError(driver, driver->writeError);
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
                     nullptr, nullptr, 0, {}, {}, nullptr, 0};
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
    // Every DAT is read before anything is listed or echoed: one that cannot
    // be read ends the run.
    Dat dat;
    if (!run.dats.empty() || run.datFault != WordFault::none) {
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
