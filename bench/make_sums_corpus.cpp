// Writes the corpus of the sums benchmark: make_sums_corpus DIR PLAIN GZIP
//   DIR/sums/romNNNNN.gba      PLAIN images of 8 MiB
//   DIR/sums-gz/romNNNNN.gba.gz  GZIP images of 8 MiB, gzip-compressed
#include <string>
#include <vector>

#include "corpus.h"
#include "image_writer.h"

int main(int argc, char** argv)
{
    std::string dir;
    const std::vector<int> counts = corpusArguments(argc, argv, {"PLAIN", "GZIP"}, {"sums", "sums-gz"}, &dir);
    const int plain = counts[0];
    const int packed = counts[1];

    for (int i = 0; i < plain || i < packed; i++) {
        const NumberedImage named = numberedImage("SUMS", i);
        ImageFields fields = {named.title, "ASME", "01", 0, 0, 0};
        std::string image = makeImage(fields, 8 << 20, static_cast<uint32_t>(i));
        if (i < plain)
            writeFile(dir + "/sums/" + named.name, image);
        if (i < packed)
            writeFile(dir + "/sums-gz/" + named.name + ".gz", gzipMember(image, 6));
    }
    return 0;
}
