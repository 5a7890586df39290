// Worker threads that read a run's files while the main thread writes the
// rows. The run hands files over one at a time, in order; each worker takes
// a whole file (an archive's members stay in archive order) and hands back
// what it gives, and the writer is given it back in the order the files were
// handed over, so that the listing is the same on any number of threads.
// Memory is bounded by the threads, never by the files: each worker owns one
// reader, at most twice as many files as threads are in flight, and each
// holds at most kImagesHeld images not yet written.
#ifndef VELDRAM_CLI_WORKERS_H
#define VELDRAM_CLI_WORKERS_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "listing/listing.h"
#include "reading/image_read.h"

// The images a file may hold waiting for the writer before its worker waits.
enum : size_t { kImagesHeld = 8 };

// One file handed over, as the run found it, and the name its rows show.
// A file with no path gives no image: it marks the end of an argument whose
// files came before it.
struct FileToRead {
    // A file the worker opens keeps its path, an argument that lasts the run
    // (on Windows, the system's own form of the name is found by it); the
    // path of a file opened already is copied, as a folder walk's lasts one
    // step.
    const char* path;
    RowName name;         // may point into path
    int fd;               // open already (a folder walk opens what it finds), or kOpenInWorker
    const char* failure;  // not null: nothing to read, the file's row says this
    // Standard input, a FIFO, a device: another argument may read the same
    // input, so such a file is handed over only once the last such file
    // before it, and every file before that, is written.
    bool sharesInput;
    bool endsArgument;    // the progress line counts arguments
};

constexpr int kOpenInWorker = -2;

// What a worker does with a file: reads it through the worker's reader and
// hands every image it gives to results (ImageSink), in order.
struct FileReading {
    void (*readFile)(const void* context, ImageReader* reader, const FileToRead* file, const ImageSink* results);
    const void* context;
    bool withPrefixes;  // each image summed keeps its prefixes, for a DAT lookup
};

// One image a worker handed back: the member's names are copies, whose
// capacity is kept from one image to the next.
struct HeldImage {
    ImageRead read;
    bool inArchive;
    std::string member;
    std::string stored;  // the member's name as the archive stores it
    // The prefixes read.prefixes points to, taken from the worker's reader,
    // which would let them go at its next image; let go once written.
    SumsPrefixes prefixes;
};

// A file in flight: the fields belong to the functions below.
struct FileInFlight {
    FileToRead file;
    std::string path;  // a copied file.path, which the names in it point into
    HeldImage images[kImagesHeld];  // a ring: count images from first on
    size_t first;
    size_t count;
    bool done;  // its worker has handed back every image
};

// The workers of one run; the fields belong to the functions below.
struct Workers {
    FileReading reading;
    std::mutex lock;
    std::condition_variable fileHandedOver;  // or stopping
    std::condition_variable roomFreed;       // an image written, or stopping
    std::condition_variable imageHandedBack; // to the oldest file, or it is done
    std::vector<FileInFlight> files;         // file number n in files[n % size]
    uint64_t handedOver;  // files handed over so far
    uint64_t taken;       // of them, taken by a worker
    uint64_t written;     // of them, every image written
    uint64_t afterShared; // the number after the last one that shares its input
    bool stopping;
    std::atomic<uint64_t> bytesRead;  // by every worker, for the progress line
    std::vector<std::thread> threads;
};

// Starts threads workers that read files as reading says; returns how many
// the system gave (none: stop them, and read in this thread).
int startWorkers(Workers* workers, int threads, const FileReading* reading);

// Whether the file can be handed over now; when not, the writer first
// writes what the oldest file gave.
bool workersHaveRoomFor(const Workers* workers, const FileToRead* file);
void handOver(Workers* workers, const FileToRead* file);

// Whether any file handed over is not yet all written.
bool filesInFlight(const Workers* workers);

enum class NextKind {
    image,     // write it, then call imageWritten
    fileDone,  // the oldest file gave all it gives
    waiting,   // nothing yet: the wait ran out, or no file is in flight
};

struct NextResult {
    NextKind kind;
    const FileToRead* file;  // image and fileDone: the file
    const HeldImage* image;  // image
};

// What the oldest file in flight gives next, waiting up to milliseconds for it.
NextResult nextResult(Workers* workers, int milliseconds);
void imageWritten(Workers* workers);

// The workers take no more files and finish, as soon as the image each is
// reading is read; every thread is joined.
void stopWorkers(Workers* workers);

#endif
