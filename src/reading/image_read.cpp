#include "reading/image_read.h"

#include <zlib.h>

#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

enum class Mode { look, copy, inflate };

struct ImageInput {
    int fd;
    uint8_t in[kImageReadChunk];
    z_stream stream;   // next_in and avail_in track in[] in every mode
    bool started;      // inflateInit2 has run
    bool atEnd;        // the file gave end of file
    bool wasGzip;      // a member was seen: what follows and is none is ignored
    size_t inputRead;  // of kImageInputBound
    Mode mode;
    uint8_t out[kImageReadLimit];  // what one step delivered
    size_t have;
};

long readSome(int fd, uint8_t* buffer, size_t size)
{
#ifdef _WIN32
    return _read(fd, buffer, static_cast<unsigned>(size));
#else
    return static_cast<long>(read(fd, buffer, size));
#endif
}

// Fills buffer from the file as far as it goes; false on a read error or
// when the bound would be passed. Sets atEnd at end of file.
bool loadBytes(ImageInput* input, uint8_t* buffer, size_t size, size_t* got)
{
    *got = 0;
    while (*got < size && !input->atEnd) {
        if (input->inputRead >= kImageInputBound)
            return false;
        size_t ask = size - *got;
        if (ask > kImageInputBound - input->inputRead)
            ask = kImageInputBound - input->inputRead;
        long count = readSome(input->fd, buffer + *got, ask);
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
bool refill(ImageInput* input)
{
    z_stream* stream = &input->stream;
    if (input->atEnd)
        return true;
    if (stream->avail_in > 0)
        memmove(input->in, stream->next_in, stream->avail_in);
    size_t got;
    bool read = loadBytes(input, input->in + stream->avail_in, sizeof input->in - stream->avail_in, &got);
    stream->avail_in += static_cast<uInt>(got);
    stream->next_in = input->in;
    return read;
}

// At the start of the file or after a member: a new member, the file taken
// as it is, or the end. False when the file cannot be read.
bool lookForMember(ImageInput* input)
{
    z_stream* stream = &input->stream;
    if (stream->avail_in < 2 && !refill(input))
        return false;
    if (stream->avail_in >= 2 && stream->next_in[0] == 0x1F && stream->next_in[1] == 0x8B) {
        if (!input->started) {
            if (inflateInit2(stream, 15 + 16) != Z_OK)
                return false;
            input->started = true;
        } else {
            inflateReset(stream);
        }
        input->mode = Mode::inflate;
        input->wasGzip = true;
        return true;
    }
    if (input->wasGzip || stream->avail_in == 0) {
        stream->avail_in = 0;
        input->atEnd = true;
        return true;
    }
    memcpy(input->out, stream->next_in, stream->avail_in);
    input->have = stream->avail_in;
    stream->avail_in = 0;
    input->mode = Mode::copy;
    return true;
}

// Inflates into out until it is full, the member ends or the input does (a
// cut-off member keeps what it gave). False on damaged data.
bool inflateStep(ImageInput* input)
{
    z_stream* stream = &input->stream;
    stream->next_out = input->out;
    stream->avail_out = sizeof input->out;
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
    input->have = sizeof input->out - stream->avail_out;
    if (status == Z_STREAM_END)
        input->mode = Mode::look;
    return true;
}

// Delivers the next bytes into input->out; none at the end of the data.
bool step(ImageInput* input)
{
    input->have = 0;
    do {
        bool stepped = true;
        switch (input->mode) {
        case Mode::look:
            stepped = lookForMember(input);
            break;
        case Mode::copy:
            return loadBytes(input, input->out, sizeof input->out, &input->have);
        case Mode::inflate:
            stepped = inflateStep(input);
            break;
        }
        if (!stepped)
            return false;
    } while (input->have == 0 && !(input->atEnd && input->stream.avail_in == 0));
    return true;
}

}  // namespace

long readImageStart(int fd, uint8_t* out, size_t size)
{
    static ImageInput input;
    memset(&input, 0, sizeof input);
    input.fd = fd;
    input.mode = Mode::look;
    if (size > kImageReadLimit)
        size = kImageReadLimit;
    size_t got = 0;
    bool readable = true;
    while (got < size && readable) {
        readable = step(&input);
        if (readable && input.have == 0)
            break;
        size_t take = input.have < size - got ? input.have : size - got;
        memcpy(out + got, input.out, take);
        got += take;
    }
    if (input.started)
        inflateEnd(&input.stream);
    return readable ? static_cast<long>(got) : -1;
}
