/* The least work that lists an image in an archive: open it with libarchive,
 * read 512 bytes of its first member, close it. One printf per archive with
 * the fields veldram shows. */
#include <archive.h>
#include <archive_entry.h>
#include <stdio.h>

int main(int argc, char** argv)
{
    unsigned char header[512];

    for (int i = 1; i < argc; i++) {
        struct archive* reader = archive_read_new();
        struct archive_entry* entry;
        archive_read_support_format_zip_streamable(reader);
        archive_read_support_format_7zip(reader);
        int ok = archive_read_open_filename(reader, argv[i], 16384) == ARCHIVE_OK &&
                 archive_read_next_header(reader, &entry) == ARCHIVE_OK &&
                 archive_read_data(reader, header, sizeof header) == (la_ssize_t)sizeof header;
        archive_read_free(reader);
        if (!ok)
            continue;
        printf("%s %.12s %c%c%c%c/%c%c %02X %02X %02X\n", argv[i], (const char*)header + 0xA0,
               header[0xAC], header[0xAD], header[0xAE], header[0xAF], header[0xB0], header[0xB1],
               header[0xB3], header[0xB4], header[0xBC]);
    }
    return 0;
}
