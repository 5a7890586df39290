// -j, with any other option letters, on one file (see file_target.h): every
// output line must be a record of the documented form that names its file,
// and hold the header fields and sums the harness worked out itself, one
// for each image member where the file is a zip.
#include <cstddef>
#include <cstdint>

#include "file_target.h"
#include "harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    harness::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return file_target::runOnFile(data, size, "j");
}
