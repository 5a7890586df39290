#include "reading/file_input.h"

#include <sys/stat.h>

#include <cstring>

#include "archive/file_bytes.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// Fills buffer from the file as far as it goes; false on a read error or
// when the bound would be passed. Sets atEnd at end of file.
bool loadBytes(FileInput* input, uint8_t* buffer, size_t size, size_t* got)
{
    *got = 0;
    while (*got < size && !input->atEnd) {
        if (input->inputRead >= input->bound) {
            input->refused = true;
            return false;
        }
        size_t ask = size - *got;
        if (ask > input->bound - input->inputRead)
            ask = static_cast<size_t>(input->bound - input->inputRead);
        long count = input->pull.read != nullptr ? input->pull.read(input->pull.context, buffer + *got, ask)
                                                 : readFileOn(input->fd, buffer + *got, ask);
        if (count < 0)
            return false;
        if (count == 0)
            input->atEnd = true;
        *got += static_cast<size_t>(count);
        input->inputRead += static_cast<size_t>(count);
    }
    return true;
}

// Tops the input buffer up, unconsumed bytes first.
bool refill(FileInput* input)
{
    z_stream* stream = &input->stream;
    if (input->atEnd)
        return true;
    if (stream->avail_in > 0)
        memmove(input->in, stream->next_in, stream->avail_in);
    size_t got;
    bool read = loadBytes(input, input->in + stream->avail_in, input->inSize - stream->avail_in, &got);
    stream->avail_in += static_cast<uInt>(got);
    stream->next_in = input->in;
    return read;
}

// Inflating starts afresh at each member; the state itself is set up once.
bool startMember(FileInput* input)
{
    if (input->inflateReady)
        return inflateReset(&input->stream) == Z_OK;
    input->inflateReady = inflateInit2(&input->stream, 15 + 16) == Z_OK;
    return input->inflateReady;
}

// At the start of the file or after a member: a new member, the file taken
// as it is (what was read of it going to out), or the end. False when the
// file cannot be read.
bool lookForMember(FileInput* input, uint8_t* out, size_t size, size_t* have)
{
    z_stream* stream = &input->stream;
    if (stream->avail_in < 2 && !refill(input))
        return false;
    if (stream->avail_in >= 2 && stream->next_in[0] == 0x1F && stream->next_in[1] == 0x8B) {
        if (!startMember(input))
            return false;
        input->mode = FileMode::inflate;
        input->wasGzip = true;
        return true;
    }
    if (input->wasGzip || stream->avail_in == 0) {
        stream->avail_in = 0;
        input->atEnd = true;
        return true;
    }
    *have = stream->avail_in < size ? stream->avail_in : size;
    memcpy(out, stream->next_in, *have);
    stream->next_in += *have;
    stream->avail_in -= static_cast<uInt>(*have);
    input->mode = FileMode::copy;
    input->plain = true;
    return true;
}

// Copies what is left in the input buffer, then reads straight into out.
bool copyStep(FileInput* input, uint8_t* out, size_t size, size_t* have)
{
    z_stream* stream = &input->stream;
    size_t held = stream->avail_in < size ? stream->avail_in : size;
    memcpy(out, stream->next_in, held);
    stream->next_in += held;
    stream->avail_in -= static_cast<uInt>(held);
    bool read = loadBytes(input, out + held, size - held, have);
    *have += held;
    return read;
}

// Inflates into out until it is full, the member ends or the input does (a
// cut-off member keeps what it gave). False on damaged data.
bool inflateStep(FileInput* input, uint8_t* out, size_t size, size_t* have)
{
    z_stream* stream = &input->stream;
    stream->next_out = out;
    stream->avail_out = static_cast<uInt>(size);
    int status = Z_OK;
    do {
        if (stream->avail_in == 0 && !refill(input))
            return false;
        if (stream->avail_in == 0)
            break;
        status = inflate(stream, Z_NO_FLUSH);
        if (status == Z_STREAM_ERROR || status == Z_NEED_DICT || status == Z_MEM_ERROR || status == Z_DATA_ERROR)
            return false;
    } while (stream->avail_out > 0 && status != Z_STREAM_END);
    *have = size - stream->avail_out;
    if (status == Z_STREAM_END)
        input->mode = FileMode::look;
    return true;
}

// Delivers the next bytes into out; none at the end of the data.
bool step(FileInput* input, uint8_t* out, size_t size, size_t* have)
{
    *have = 0;
    do {
        bool stepped = true;
        switch (input->mode) {
        case FileMode::look:
            stepped = lookForMember(input, out, size, have);
            break;
        case FileMode::copy:
            return copyStep(input, out, size, have);
        case FileMode::inflate:
            stepped = inflateStep(input, out, size, have);
            break;
        }
        if (!stepped)
            return false;
    } while (*have == 0 && !(input->atEnd && input->stream.avail_in == 0));
    return true;
}

}  // namespace

// The buffers are left as they are: a run that reads only headers touches
// no more of them than it reads.
void startFileInput(FileInput* input)
{
    memset(&input->stream, 0, sizeof input->stream);
    input->inflateReady = false;
    input->fd = -1;
    input->pull = InputPull{nullptr, nullptr};
    input->have = 0;
    input->taken = 0;
}

void endFileInput(FileInput* input)
{
    if (input->inflateReady)
        inflateEnd(&input->stream);
    input->inflateReady = false;
}

long beginFileRead(FileInput* input, int fd, uint8_t* out, size_t size)
{
    const InputPull none = {nullptr, nullptr};
    input->fd = fd;
    return beginPulledRead(input, &none, out, size);
}

long beginPulledRead(FileInput* input, const InputPull* pull, uint8_t* out, size_t size)
{
    input->pull = *pull;
    input->inSize = kHeaderPiece;
    input->stream.next_in = input->in;
    input->stream.avail_in = 0;
    input->atEnd = false;
    input->wasGzip = false;
    input->plain = false;
    input->refused = false;
    input->inputRead = 0;
    input->bound = kHeaderInputBound;
    input->mode = FileMode::look;
    input->have = 0;
    input->taken = 0;
    if (size > kHeaderReadMost)
        size = kHeaderReadMost;
    size_t got = 0;
    bool readable = true;
    while (got < size && readable) {
        readable = step(input, input->out, sizeof input->out, &input->have);
        if (readable && input->have == 0)
            break;
        input->taken = input->have < size - got ? input->have : size - got;
        memcpy(out + got, input->out, input->taken);
        got += input->taken;
    }
    return readable ? static_cast<long>(got) : -1;
}

bool fileIsPlain(const FileInput* input)
{
    return input->plain;
}

const uint8_t* heldFileBytes(const FileInput* input, size_t* length)
{
    // A step that found the end leaves nothing held, whatever was taken of
    // the step before it.
    *length = input->plain && input->have > input->taken ? input->have - input->taken : 0;
    return input->out + input->taken;
}

long readFileMore(FileInput* input, uint8_t* out, size_t size, uint64_t inputBound)
{
    if (input->taken < input->have) {
        size_t take = input->have - input->taken < size ? input->have - input->taken : size;
        memcpy(out, input->out + input->taken, take);
        input->taken += take;
        return static_cast<long>(take);
    }
    // One byte past the bound may be read, to tell a file that ends at it.
    input->bound = inputBound + 1;
    input->inSize = sizeof input->in;
    size_t have = 0;
    bool readable = step(input, out, size, &have);
    if (input->refused || input->inputRead > inputBound)
        return kInputPassedBound;
    // Read whole, a member cut off is damage.
    if (!readable || (have == 0 && input->mode == FileMode::inflate))
        return -1;
    return static_cast<long>(have);
}

bool isRegularFileLargerThan(int fd, uint64_t size)
{
#ifdef _WIN32
    struct _stat64 info;
    if (_fstat64(fd, &info) != 0)
        return false;
    return (info.st_mode & _S_IFMT) == _S_IFREG && static_cast<uint64_t>(info.st_size) > size;
#else
    struct stat info;
    if (fstat(fd, &info) != 0)
        return false;
    return S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > size;
#endif
}
