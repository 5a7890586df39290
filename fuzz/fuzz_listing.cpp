// The header analysis and the row writers, on 512 header bytes followed by a
// file name, in every style.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "header/cartridge_header.h"
#include "listing/listing.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (freopen("/dev/null", "w", stdout) == nullptr)
        abort();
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

    const char* title = extractTitle(&header);
    if (strlen(title) > sizeof header.title)
        abort();
    const char* maker = findMakerName(&header);
    char notes[1024];
    snprintf(notes, sizeof notes, "[by %s][Real CMP = %02X]", maker != nullptr ? maker : "?",
             computeComplement(&header));

    const ListingOptions styles[] = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    for (const ListingOptions& options : styles) {
        selectListingStyle(&options, false);
        writeOpening();
        printFileRow(name.c_str(), &header);
        writeNoteSuffix(notes);
        printFileRow(name.c_str(), &header);
        writeNoteSuffix("");
        printErrorRow(name.c_str(), "Couldn't read header");
        writeClosing();
    }
    return 0;
}
