// Writes the benchmark corpus: make_corpus DIR COUNT
//   DIR/plain/romNNNNN.gba     COUNT images of 64 KiB
//   DIR/gz/romNNNNN.gba.gz     the same, gzip-compressed
//   DIR/big.gba.gz             one 32 MiB image, gzip-compressed
//   DIR/small.gba.gz           one 512-byte image, gzip-compressed
//   DIR/zip/romNNNNN.zip       the first 1,000 images, each alone in a deflated zip
//   DIR/7z/romNNNNN.7z         the same, each alone in an LZMA2 7z
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image_writer.h"

namespace {

const int kArchives = 1000;

// One archive holding one image, written with libarchive's own writers.
void writeArchive(const std::string& path, const std::string& member, const std::string& image, bool sevenZip)
{
    struct archive* writer = archive_write_new();
    if (sevenZip) {
        archive_write_set_format_7zip(writer);
        archive_write_set_format_option(writer, "7zip", "compression", "lzma2");
    } else {
        archive_write_set_format_zip(writer);
    }
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(image.size()));
    if (archive_write_open_filename(writer, path.c_str()) != ARCHIVE_OK ||
        archive_write_header(writer, entry) != ARCHIVE_OK ||
        archive_write_data(writer, image.data(), image.size()) != static_cast<la_ssize_t>(image.size()) ||
        archive_write_close(writer) != ARCHIVE_OK) {
        fprintf(stderr, "cannot write %s: %s\n", path.c_str(), archive_error_string(writer));
        exit(1);
    }
    archive_entry_free(entry);
    archive_write_free(writer);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s DIR COUNT\n", argv[0]);
        return 1;
    }
    const std::string dir = argv[1];
    const int count = atoi(argv[2]);
    mkdir((dir + "/plain").c_str(), 0755);
    mkdir((dir + "/gz").c_str(), 0755);
    mkdir((dir + "/zip").c_str(), 0755);
    mkdir((dir + "/7z").c_str(), 0755);

    for (int i = 0; i < count; i++) {
        char title[13];
        char name[32];
        // A title holds 12 bytes: the modulo keeps the number within them.
        snprintf(title, sizeof title, "BENCH %05d", i % 100000);
        snprintf(name, sizeof name, "rom%05d.gba", i);
        ImageFields fields = {title, "ABNE", i % 3 == 0 ? "01" : "52", 0, 0, static_cast<uint8_t>(i), i % 7 ? -1 : 0};
        std::string image = makeImage(fields, 64 * 1024, static_cast<uint32_t>(i));
        writeFile(dir + "/plain/" + name, image);
        writeFile(dir + "/gz/" + name + ".gz", gzipMember(image, 6));
        if (i < kArchives) {
            std::string stem = std::string(name).substr(0, strlen(name) - 4);
            writeArchive(dir + "/zip/" + stem + ".zip", name, image, false);
            writeArchive(dir + "/7z/" + stem + ".7z", name, image, true);
        }
    }
    ImageFields big = {"BIG IMAGE", "ABGE", "01", 0, 0, 0};
    writeFile(dir + "/big.gba.gz", gzipMember(makeImage(big, 32 * 1024 * 1024), 6));
    writeFile(dir + "/small.gba.gz", gzipMember(makeImage(big, 512), 6));
    return 0;
}
