// The header analysis and the row writers, on 512 header bytes followed by a
// file name, in every style, each also in its terminal form; every output is
// checked as a page or as what a terminal is shown.
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "header/cartridge_header.h"
#include "listing/listing.h"
#include "output_capture.h"
#include "output_checks.h"

namespace {

std::string scratch;

void removeScratch()
{
    unlink(scratch.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string pattern = output_capture::scratchPattern();
    int fd = mkstemp(&pattern[0]);
    if (fd < 0)
        output_capture::fail("creating the scratch file");
    close(fd);
    scratch = pattern;
    atexit(removeScratch);
    // For the display widths of a UTF-8 terminal.
    setlocale(LC_CTYPE, "C.UTF-8");
    output_capture::open(scratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < sizeof(CartridgeHeader))
        return 0;
    CartridgeHeader header;
    memcpy(&header, data, sizeof header);
    std::string name(reinterpret_cast<const char*>(data) + sizeof header, size - sizeof header);
    name = name.c_str();  // up to the first zero byte, as a path argument would be

    char titleBuffer[kTitleBufferSize];
    const char* title = extractTitle(&header, titleBuffer);
    if (strlen(title) > sizeof header.title) {
        fprintf(stderr, "listing: the title is longer than its field\n");
        abort();
    }
    const char* maker = findMakerName(&header);
    char notes[1024];
    snprintf(notes, sizeof notes, "[by %s][Real CMP = %02X]", maker != nullptr ? maker : "?",
             computeComplement(&header));

    const ListingOptions styles[] = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    const TextForm forms[] = {{false, false, false}, {true, false, false}, {true, true, false}};
    for (const ListingOptions& options : styles)
        for (const TextForm& form : forms) {
            output_capture::begin(false);
            Listing listing;
            const RowName row = {name.c_str(), nullptr, nullptr};
            selectListingStyle(&listing, &options, &form);
            widenNameColumn(&listing, name.c_str());
            writeOpening(&listing);
            printFileRow(&listing, &row, &header);
            const NotePiece note = {notes, false};
            writeNotePieces(&listing, &note, notes[0] == '\0' ? 0 : 1);
            printFileRow(&listing, &row, &header);
            writeNotePieces(&listing, nullptr, 0);
            printErrorRow(&listing, &row, "Couldn't read header");
            writeClosing(&listing);
            std::string output = output_capture::end(false);
            if (options.html)
                output_checks::require(output_checks::htmlFault(output), "HTML", output);
            if (form.terminal)
                output_checks::require(output_checks::terminalFault(output, form.utf8), "terminal", output);
        }
    return 0;
}
