#include <windows.h>
// after windows.h, which it needs
#include <bcrypt.h>

#include "sums/sha1_library.h"

namespace {

BCRYPT_ALG_HANDLE openSha1Algorithm()
{
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA1_ALGORITHM, nullptr, 0)))
        return nullptr;
    return algorithm;
}

// Opened once for the run, by the first thread to ask (the others wait for
// it); the system closes it at exit.
BCRYPT_ALG_HANDLE sha1Algorithm()
{
    static const BCRYPT_ALG_HANDLE algorithm = openSha1Algorithm();
    return algorithm;
}

BCRYPT_HASH_HANDLE handle(void* state)
{
    return static_cast<BCRYPT_HASH_HANDLE>(state);
}

}  // namespace

void* startSha1()
{
    BCRYPT_ALG_HANDLE algorithm = sha1Algorithm();
    BCRYPT_HASH_HANDLE hash = nullptr;
    // With no buffer given, CNG holds the hash object itself.
    if (algorithm == nullptr || !BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0)))
        return nullptr;
    return hash;
}

bool addToSha1(void* state, const uint8_t* data, size_t size)
{
    // CNG takes at most 4 GiB a call.
    const size_t kMostPerCall = 1u << 30;
    for (size_t done = 0; done < size; done += kMostPerCall) {
        ULONG part = static_cast<ULONG>(size - done < kMostPerCall ? size - done : kMostPerCall);
        if (!BCRYPT_SUCCESS(BCryptHashData(handle(state), const_cast<PUCHAR>(data + done), part, 0)))
            return false;
    }
    return true;
}

void* copySha1(const void* state)
{
    BCRYPT_HASH_HANDLE copy = nullptr;
    if (!BCRYPT_SUCCESS(BCryptDuplicateHash(const_cast<void*>(state), &copy, nullptr, 0, 0)))
        return nullptr;
    return copy;
}

bool finishSha1(void* state, uint8_t digest[20])
{
    bool good = BCRYPT_SUCCESS(BCryptFinishHash(handle(state), digest, 20, 0));
    BCryptDestroyHash(handle(state));
    return good;
}

void abandonSha1(void* state)
{
    BCryptDestroyHash(handle(state));
}
