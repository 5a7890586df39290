/* Build check of the cross-built libraries: opens each archive named on the
 * command line with libarchive, reads up to 512 bytes of its first member and
 * prints "<member> <bytes> <crc32>" with libdeflate's CRC32 of those bytes.
 * Linked statically with libarchive, liblzma, libbz2, zlib and libdeflate;
 * packaging/windows/check-deps.sh builds it and compares its output. */
#define LIBARCHIVE_STATIC
#include <archive.h>
#include <archive_entry.h>
#include <libdeflate.h>
#include <stdio.h>

static int print_first_member(const char *path)
{
  struct archive *reader = archive_read_new();
  struct archive_entry *entry;
  unsigned char data[512];
  la_ssize_t got;
  int status = 1;

  archive_read_support_format_zip(reader);
  archive_read_support_format_7zip(reader);
  if (archive_read_open_filename(reader, path, 10240) != ARCHIVE_OK ||
      archive_read_next_header(reader, &entry) != ARCHIVE_OK) {
    fprintf(stderr, "%s: %s\n", path, archive_error_string(reader));
  } else if ((got = archive_read_data(reader, data, sizeof data)) < 0) {
    fprintf(stderr, "%s: %s\n", path, archive_error_string(reader));
  } else {
    printf("%s %d %08x\n", archive_entry_pathname(entry), (int)got,
           (unsigned)libdeflate_crc32(0, data, (size_t)got));
    status = 0;
  }
  archive_read_free(reader);
  return status;
}

int main(int argc, char **argv)
{
  int status = 0;
  int i;

  printf("%s\n", archive_version_details());
  for (i = 1; i < argc; i++)
    status |= print_first_member(argv[i]);
  return status;
}
