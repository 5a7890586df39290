#include "cli/workers.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <system_error>

namespace {

// Where a worker hands back the images of the file it took.
struct HandBack {
    Workers* workers;
    uint64_t number;  // the file's, in the order handed over
    ImageReader* reader;  // the worker's, which read the images
};

FileInFlight* fileNumbered(Workers* workers, uint64_t number)
{
    return &workers->files[number % workers->files.size()];
}

// Only the oldest file's images can be written: the writer waits for no
// other.
void tellWriterIfOldest(Workers* workers, uint64_t number)
{
    if (number == workers->written)
        workers->imageHandedBack.notify_one();
}

// Copies the image into the file's ring, once it has room: the walk's names
// and the reader's buffers are reused for the next image.
bool handBackImage(void* context, const ImageMember* member, const ImageRead* read)
{
    const HandBack* back = static_cast<const HandBack*>(context);
    Workers* workers = back->workers;
    FileInFlight* file = fileNumbered(workers, back->number);
    std::unique_lock<std::mutex> lock(workers->lock);
    workers->roomFreed.wait(lock, [&] { return workers->stopping || file->count < kImagesHeld; });
    if (workers->stopping)
        return false;
    HeldImage* held = &file->images[(file->first + file->count) % kImagesHeld];
    held->read = *read;
    if (read->prefixes != nullptr) {
        movePrefixes(&back->reader->prefixes, &held->prefixes);
        held->read.prefixes = &held->prefixes;
    }
    held->inArchive = member != nullptr;
    if (member != nullptr) {
        held->member.assign(member->name);
        held->stored.assign(member->stored, member->storedLength);
    }
    file->count++;
    tellWriterIfOldest(workers, back->number);
    return true;
}

void countBytesRead(void* context, size_t bytes)
{
    static_cast<std::atomic<uint64_t>*>(context)->fetch_add(bytes, std::memory_order_relaxed);
}

// The next file no worker has taken, waiting for one; false when stopping.
bool takeFile(Workers* workers, uint64_t* number)
{
    std::unique_lock<std::mutex> lock(workers->lock);
    workers->fileHandedOver.wait(lock, [&] { return workers->stopping || workers->taken < workers->handedOver; });
    if (workers->stopping)
        return false;
    *number = workers->taken++;
    return true;
}

void markDone(Workers* workers, uint64_t number)
{
    std::lock_guard<std::mutex> lock(workers->lock);
    fileNumbered(workers, number)->done = true;
    tellWriterIfOldest(workers, number);
}

// One reader for each worker, made once: no image costs an allocation.
void work(Workers* workers)
{
    std::unique_ptr<ImageReader> reader(new ImageReader);
    const ReadProgress progress = {countBytesRead, &workers->bytesRead};
    startImageReader(reader.get(), &progress, workers->reading.withPrefixes);
    uint64_t number = 0;
    while (takeFile(workers, &number)) {
        HandBack back = {workers, number, reader.get()};
        const ImageSink results = {handBackImage, &back};
        const FileReading* reading = &workers->reading;
        const FileToRead* file = &fileNumbered(workers, number)->file;
        if (file->path != nullptr)
            reading->readFile(reading->context, reader.get(), file, &results);
        markDone(workers, number);
    }
    endImageReader(reader.get());
}

// A name that points into the path handed over points into its copy.
const char* pointedAgain(const char* path, const char* name, const char* copy)
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(path);
    const uintptr_t at = reinterpret_cast<uintptr_t>(name);
    if (name == nullptr || at < start || at > start + strlen(path))
        return name;
    return copy + (at - start);
}

}  // namespace

int startWorkers(Workers* workers, int threads, const FileReading* reading)
{
    workers->reading = *reading;
    workers->files = std::vector<FileInFlight>(2 * static_cast<size_t>(threads));
    workers->handedOver = 0;
    workers->taken = 0;
    workers->written = 0;
    workers->afterShared = 0;
    workers->stopping = false;
    workers->bytesRead = 0;
    // A system that gives no more threads leaves the files to fewer.
    try {
        for (int i = 0; i < threads; i++)
            workers->threads.emplace_back(work, workers);
    } catch (const std::system_error&) {
    }
    return static_cast<int>(workers->threads.size());
}

// handedOver and written change in the writer's thread only, which is the
// one that asks: here they are read without the lock.
bool workersHaveRoomFor(const Workers* workers, const FileToRead* file)
{
    return workers->handedOver - workers->written < workers->files.size() &&
           (!file->sharesInput || workers->written >= workers->afterShared);
}

bool filesInFlight(const Workers* workers)
{
    return workers->written < workers->handedOver;
}

void handOver(Workers* workers, const FileToRead* file)
{
    std::lock_guard<std::mutex> lock(workers->lock);
    FileInFlight* slot = fileNumbered(workers, workers->handedOver);
    slot->file = *file;
    if (file->path != nullptr && file->fd != kOpenInWorker) {
        slot->path.assign(file->path);
        slot->file.path = slot->path.c_str();
        slot->file.name.file = pointedAgain(file->path, file->name.file, slot->path.c_str());
        slot->file.name.link = pointedAgain(file->path, file->name.link, slot->path.c_str());
    }
    if (file->sharesInput)
        workers->afterShared = workers->handedOver + 1;
    slot->first = 0;
    slot->count = 0;
    slot->done = false;
    workers->handedOver++;
    workers->fileHandedOver.notify_one();
}

NextResult nextResult(Workers* workers, int milliseconds)
{
    std::unique_lock<std::mutex> lock(workers->lock);
    if (workers->written == workers->handedOver)
        return NextResult{NextKind::waiting, nullptr, nullptr};
    FileInFlight* oldest = fileNumbered(workers, workers->written);
    workers->imageHandedBack.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                      [oldest] { return oldest->count > 0 || oldest->done; });
    // The image stays where it is, untouched by its worker, until it is
    // written.
    if (oldest->count > 0)
        return NextResult{NextKind::image, &oldest->file, &oldest->images[oldest->first]};
    if (!oldest->done)
        return NextResult{NextKind::waiting, nullptr, nullptr};
    // Its slot is handed over again only after the writer is done with it.
    workers->written++;
    return NextResult{NextKind::fileDone, &oldest->file, nullptr};
}

void imageWritten(Workers* workers)
{
    std::lock_guard<std::mutex> lock(workers->lock);
    FileInFlight* oldest = fileNumbered(workers, workers->written);
    releasePrefixes(&oldest->images[oldest->first].prefixes);
    oldest->first = (oldest->first + 1) % kImagesHeld;
    oldest->count--;
    if (oldest->count == kImagesHeld - 1)
        workers->roomFreed.notify_all();
}

void stopWorkers(Workers* workers)
{
    {
        std::lock_guard<std::mutex> lock(workers->lock);
        workers->stopping = true;
    }
    workers->fileHandedOver.notify_all();
    workers->roomFreed.notify_all();
    for (std::thread& thread : workers->threads)
        thread.join();
    workers->threads.clear();
    // Images a failed write left unwritten.
    for (FileInFlight& file : workers->files)
        for (HeldImage& image : file.images)
            releasePrefixes(&image.prefixes);
}
