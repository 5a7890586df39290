// Writes the sample images in examples/: make_examples DIR
#include <cstdio>
#include <string>

#include "image_writer.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 1;
    }
    const std::string dir = argv[1];
    const ImageFields hello = {"VELDRAM DEMO", "AVDE", "01", 0x00, 0x00, 0x00};
    const ImageFields broken = {"BROKEN CMP", "ABCP", "52", 0x00, 0x80, 0x02, 0x00};
    const ImageFields packed = {"PACKED DEMO", "APKP", "8C", 0x00, 0x00, 0x01};
    const ImageFields tiny = {"TINY", "ATNE", "01", 0x00, 0x00, 0x00};

    writeFile(dir + "/hello.gba", makeImage(hello, 2048));
    writeFile(dir + "/broken_cmp.gba", makeImage(broken, 2048));
    writeFile(dir + "/packed.gba.gz", gzipMember(makeImage(packed, 16384)));
    // One byte short of the fields a row shows: an error row.
    writeFile(dir + "/tiny.gba", makeImage(tiny, 191));
    return 0;
}
