// The platform's SHA-1: OpenSSL's libcrypto, or CNG on Windows. Both use the
// processor's SHA instructions where it has them.
#ifndef VELDRAM_SUMS_SHA1_LIBRARY_H
#define VELDRAM_SUMS_SHA1_LIBRARY_H

#include <cstddef>
#include <cstdint>

// Null when the library cannot start a hash.
void* startSha1();
// False when the library fails.
bool addToSha1(void* state, const uint8_t* data, size_t size);
// A second state that goes on from where state stands; null when the
// library fails.
void* copySha1(const void* state);
// Frees the state; false when the library fails.
bool finishSha1(void* state, uint8_t digest[20]);
void abandonSha1(void* state);

#endif
