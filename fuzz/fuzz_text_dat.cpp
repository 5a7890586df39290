// The clrmamepro text DAT reader on any bytes.
#include "dat_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dat_checks::readAndCheck(readTextDat, data, size);
    return 0;
}
