// The whole run on one image file, with any of the option letters: every
// run's output is checked as a page, as what a terminal is shown, and for
// the rows or records of the file (see file_target.h).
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
    return file_target::runOnFile(data, size, "");
}
