/* Preloaded into the built binary by missing_library_test: dlopen refuses
   the library file that VELDRAM_TEST_REFUSED names, as though it were not
   installed, and opens every other one as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

typedef void* (*OpenCall)(const char*, int);

void* dlopen(const char* file, int mode)
{
    const char* refused = getenv("VELDRAM_TEST_REFUSED");
    if (file != NULL && refused != NULL && strcmp(file, refused) == 0)
        return NULL;
    OpenCall next = (OpenCall)dlsym(RTLD_NEXT, "dlopen");
    return next(file, mode);
}
