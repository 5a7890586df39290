/* The least work that lists a header: one open, one read, one close per
 * plain file; for a gzip file, inflate just until 512 bytes are out. One
 * printf per file with the fields veldram shows. */
#include <fcntl.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

#include "floor_frame.h"

static int inflateHeader(int fd, unsigned char* in, size_t got, unsigned char* header)
{
    z_stream stream;
    memset(&stream, 0, sizeof stream);
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        return 0;
    stream.next_in = in;
    stream.avail_in = (uInt)got;
    stream.next_out = header;
    stream.avail_out = 512;
    while (stream.avail_out > 0) {
        int result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_STREAM_END || (result != Z_OK && result != Z_BUF_ERROR))
            break;
        if (stream.avail_in == 0) {
            ssize_t more = read(fd, in, 4096);
            if (more <= 0)
                break;
            stream.next_in = in;
            stream.avail_in = (uInt)more;
        }
    }
    inflateEnd(&stream);
    return stream.avail_out == 0;
}

int readHeader(const char* path, unsigned char* header)
{
    unsigned char in[4096];
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return 0;
    ssize_t got = read(fd, in, 512);
    int ok = got == 512;
    if (got >= 2 && in[0] == 0x1F && in[1] == 0x8B)
        ok = inflateHeader(fd, in, (size_t)got, header);
    else if (ok)
        memcpy(header, in, 512);
    close(fd);
    return ok;
}
