// Writes the benchmark corpus: make_corpus DIR COUNT
//   DIR/plain/romNNNNN.gba     COUNT images of 64 KiB
//   DIR/gz/romNNNNN.gba.gz     the same, gzip-compressed
//   DIR/big.gba.gz             one 32 MiB image, gzip-compressed
//   DIR/small.gba.gz           one 512-byte image, gzip-compressed
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "image_writer.h"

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
    }
    ImageFields big = {"BIG IMAGE", "ABGE", "01", 0, 0, 0};
    writeFile(dir + "/big.gba.gz", gzipMember(makeImage(big, 32 * 1024 * 1024), 6));
    writeFile(dir + "/small.gba.gz", gzipMember(makeImage(big, 512), 6));
    return 0;
}
