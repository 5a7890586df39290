// Writes the corpus of the sums benchmark: make_sums_corpus DIR PLAIN GZIP
//   DIR/sums/romNNNNN.gba      PLAIN images of 8 MiB
//   DIR/sums-gz/romNNNNN.gba.gz  GZIP images of 8 MiB, gzip-compressed
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "image_writer.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s DIR PLAIN GZIP\n", argv[0]);
        return 1;
    }
    const std::string dir = argv[1];
    const int plain = atoi(argv[2]);
    const int packed = atoi(argv[3]);
    mkdir((dir + "/sums").c_str(), 0755);
    mkdir((dir + "/sums-gz").c_str(), 0755);

    for (int i = 0; i < plain || i < packed; i++) {
        char title[13];
        char name[32];
        snprintf(title, sizeof title, "SUMS %05d", i % 100000);
        snprintf(name, sizeof name, "rom%05d.gba", i);
        ImageFields fields = {title, "ASME", "01", 0, 0, 0};
        std::string image = makeImage(fields, 8 << 20, static_cast<uint32_t>(i));
        if (i < plain)
            writeFile(dir + "/sums/" + name, image);
        if (i < packed)
            writeFile(dir + "/sums-gz/" + name + ".gz", gzipMember(image, 6));
    }
    return 0;
}
