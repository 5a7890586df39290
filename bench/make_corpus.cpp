// Writes the benchmark corpus: make_corpus DIR COUNT
//   DIR/plain/romNNNNN.gba     COUNT images of 64 KiB
//   DIR/gz/romNNNNN.gba.gz     the same, gzip-compressed
//   DIR/big.gba.gz             one 32 MiB image, gzip-compressed
//   DIR/small.gba.gz           one 512-byte image, gzip-compressed
//   DIR/zip/romNNNNN.zip       the first 1,000 images, each alone in a deflated zip
//   DIR/7z/romNNNNN.7z         the same, each alone in an LZMA2 7z
#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "corpus.h"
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
    std::string dir;
    const int count = corpusArguments(argc, argv, {"COUNT"}, {"plain", "gz", "zip", "7z"}, &dir)[0];

    for (int i = 0; i < count; i++) {
        const NumberedImage named = numberedImage("BENCH", i);
        ImageFields fields = {named.title, "ABNE", i % 3 == 0 ? "01" : "52", 0, 0, static_cast<uint8_t>(i), i % 7 ? -1 : 0};
        std::string image = makeImage(fields, 64 * 1024, static_cast<uint32_t>(i));
        const std::string name = named.name;
        writeFile(dir + "/plain/" + name, image);
        writeFile(dir + "/gz/" + name + ".gz", gzipMember(image, 6));
        if (i < kArchives) {
            std::string stem = name.substr(0, name.size() - 4);
            writeArchive(dir + "/zip/" + stem + ".zip", name, image, false);
            writeArchive(dir + "/7z/" + stem + ".7z", name, image, true);
        }
    }
    ImageFields big = {"BIG IMAGE", "ABGE", "01", 0, 0, 0};
    writeFile(dir + "/big.gba.gz", gzipMember(makeImage(big, 32 * 1024 * 1024), 6));
    writeFile(dir + "/small.gba.gz", gzipMember(makeImage(big, 512), 6));
    return 0;
}
