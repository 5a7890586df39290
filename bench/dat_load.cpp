// Times reading a DAT of 10,000 entries, of each kind, as No-Intro and
// libretro write them, from bytes already in memory; and, for the floor
// under the XML kind, expat alone over the same bytes with no handlers.
//   dat_load [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dat/dat.h"
#include "dat/expat_library.h"

namespace {

// Both DAT builders write this many entries, and load() checks the rom count against it.
const int kEntries = 10000;

// Lower-case hex, padded with zeros to at least the given number of digits; a longer value is not
// cut, so 9999 at 3 digits gives 270f. The buffer has room for the widest request here, 64 digits.
std::string hexOf(unsigned long long value, int digits)
{
    char text[80];
    snprintf(text, sizeof text, "%0*llx", digits, value);
    return text;
}

// A made-up sum of 16 + 16 + 8 = 40 hex digits, the length of a SHA-1. The middle part is i
// itself, so no two entries share one; the product wraps modulo 2^64.
std::string sha1For(int i)
{
    return hexOf(0x9E3779B97F4A7C15ull * static_cast<unsigned>(i + 1), 16) + hexOf(static_cast<unsigned>(i), 16) +
           hexOf(0xC0FFEEu + static_cast<unsigned>(i), 8);
}

std::string xmlDat()
{
    std::string dat = "<?xml version=\"1.0\"?>\n<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management "
                      "Datafile//EN\" \"http://www.logiqx.com/Dats/datafile.dtd\">\n<datafile>\n\t<header>\n"
                      "\t\t<name>Nintendo - Game Boy Advance</name>\n\t</header>\n";
    for (int i = 0; i < kEntries; i++) {
        std::string name = "Game " + std::to_string(i) + " (USA, Europe) (En,Fr,De)";
        // The CRC multiplier is odd, so multiplying modulo 2^32 gives each i a different value,
        // spread over the whole range.
        dat += "\t<game name=\"" + name + "\" id=\"" + std::to_string(i) + "\">\n\t\t<description>" + name +
               "</description>\n\t\t<game_id>" + std::to_string(i) + "</game_id>\n\t\t<rom name=\"" + name +
               ".gba\" size=\"8388608\" crc=\"" + hexOf(static_cast<unsigned>(i) * 2654435761u, 8) +
               "\" md5=\"" + hexOf(i, 32) + "\" sha1=\"" + sha1For(i) + "\" sha256=\"" + hexOf(i, 64) +
               "\" status=\"verified\" serial=\"A" + hexOf(i, 3) + "\"/>\n\t</game>\n";
    }
    return dat + "</datafile>\n";
}

// The same names, sizes, CRCs, MD5s and SHA-1s as in the XML DAT, but without the game ids,
// SHA-256s and statuses.
std::string textDat()
{
    std::string dat = "clrmamepro (\n\tname \"Nintendo - Game Boy Advance\"\n\tversion 20240101\n)\n\n";
    for (int i = 0; i < kEntries; i++) {
        std::string name = "Game " + std::to_string(i) + " (USA, Europe) (En,Fr,De)";
        dat += "game (\n\tname \"" + name + "\"\n\tdescription \"" + name + "\"\n\tserial \"A" + hexOf(i, 3) +
               "\"\n\trom ( name \"" + name + ".gba\" size 8388608 crc " +
               hexOf(static_cast<unsigned>(i) * 2654435761u, 8) + " md5 " + hexOf(i, 32) + " sha1 " + sha1For(i) +
               " )\n)\n\n";
    }
    return dat;
}

// Both in milliseconds.
struct Times {
    double fastest;
    double median;
};

// Milliseconds a step takes: the fastest of the runs (on a shared machine,
// the one least disturbed) and their median.
template <typename Step>
Times timed(int runs, Step step)
{
    std::vector<double> times;
    for (int run = 0; run < runs; run++) {
        auto start = std::chrono::steady_clock::now();
        step();
        auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    // With 21 runs the median is times[10], the eleventh fastest; with an even count it is the
    // upper of the middle two, times[2] of 4.
    return Times{times[0], times[times.size() / 2]};
}

// Reads the DAT into a fresh Dat and indexes it.
void load(const std::string& text)
{
    // Local to the call, so each run starts from an empty Dat, and the time measured includes
    // freeing it.
    Dat dat;
    DatMessage message;
    // The count is checked too, so that a reader which skips entries cannot pass for a fast one.
    if (!readDat(&dat, reinterpret_cast<const uint8_t*>(text.data()), text.size(), &message) ||
        dat.roms.size() != static_cast<size_t>(kEntries)) {
        fprintf(stderr, "dat_load: the DAT did not read: %s\n", message.text);
        exit(1);
    }
}

void parseAlone(const Expat* expat, const std::string& text)
{
    // Made anew for each run, as a parser that has been given its final buffer takes no more input
    // without a reset. Creating and freeing it count towards the floor.
    XML_Parser parser = expat->parserCreate(nullptr);
    // XML_TRUE marks this as the last buffer, so the whole document is parsed in one call.
    expat->parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE);
    expat->parserFree(parser);
}

void report(const char* what, const std::string& dat, Times times, int runs)
{
    printf("%s, %d entries (%.1f MiB): %.2f ms at best, %.2f ms median of %d runs\n", what, kEntries,
           dat.size() / 1048576.0, times.fastest, times.median, runs);
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = argc > 1 ? atoi(argv[1]) : 21;
    // Both texts are built once, before any clock starts, so the timings cover reading only.
    const std::string xml = xmlDat();
    const std::string text = textDat();
    const Expat* calls = expat();
    // Checked before the first timing, since parseAlone calls through this pointer.
    if (calls == nullptr) {
        fprintf(stderr, "dat_load: libexpat cannot be loaded\n");
        return 1;
    }
    printf("DATs read and indexed (target: under 20 ms)\n");
    report("  XML DAT ", xml, timed(runs, [&] { load(xml); }), runs);
    report("  text DAT", text, timed(runs, [&] { load(text); }), runs);
    report("expat alone over the XML DAT", xml, timed(runs, [&] { parseAlone(calls, xml); }), runs);
    return 0;
}
