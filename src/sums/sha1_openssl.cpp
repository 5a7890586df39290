#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "sums/sha1_library.h"

namespace {

EVP_MD_CTX* context(void* state)
{
    return static_cast<EVP_MD_CTX*>(state);
}

}  // namespace

void* startSha1()
{
    // Without this, the first digest reads the system's openssl.cnf (or
    // whatever OPENSSL_CONF names): veldram reads no configuration.
    static const bool initialized = OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1;
    if (!initialized)
        return nullptr;
    EVP_MD_CTX* state = EVP_MD_CTX_new();
    if (state != nullptr && EVP_DigestInit_ex(state, EVP_sha1(), nullptr) != 1) {
        EVP_MD_CTX_free(state);
        return nullptr;
    }
    return state;
}

bool addToSha1(void* state, const uint8_t* data, size_t size)
{
    return EVP_DigestUpdate(context(state), data, size) == 1;
}

bool finishSha1(void* state, uint8_t digest[20])
{
    unsigned size = 0;
    bool good = EVP_DigestFinal_ex(context(state), digest, &size) == 1 && size == 20;
    EVP_MD_CTX_free(context(state));
    return good;
}

void abandonSha1(void* state)
{
    EVP_MD_CTX_free(context(state));
}
