/* The least work that lists an image in an archive: open it with libarchive,
 * read 512 bytes of its first member, close it. One printf per archive with
 * the fields veldram shows. */
#include <archive.h>
#include <archive_entry.h>

#include "floor_frame.h"

int readHeader(const char* path, unsigned char* header)
{
    struct archive* reader = archive_read_new();
    struct archive_entry* entry;
    archive_read_support_format_zip_streamable(reader);
    archive_read_support_format_7zip(reader);
    int ok = archive_read_open_filename(reader, path, 16384) == ARCHIVE_OK &&
             archive_read_next_header(reader, &entry) == ARCHIVE_OK &&
             archive_read_data(reader, header, 512) == 512;
    archive_read_free(reader);
    return ok;
}
