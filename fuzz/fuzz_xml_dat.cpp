// The XML DAT reader (expat and the handlers over it) on any bytes.
#include "dat_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dat_checks::readAndCheck(readXmlDat, data, size);
    return 0;
}
