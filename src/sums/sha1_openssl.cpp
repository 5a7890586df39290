#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <cstddef>
#include <iterator>

#include "loading/library_loader.h"
#include "sums/sha1_library.h"

namespace {

struct LibCrypto {
    decltype(&OPENSSL_init_crypto) initCrypto;
    decltype(&EVP_MD_CTX_new) newContext;
    decltype(&EVP_MD_CTX_free) freeContext;
    decltype(&EVP_sha1) sha1;
    decltype(&EVP_DigestInit_ex) digestInit;
    decltype(&EVP_DigestUpdate) digestUpdate;
    decltype(&EVP_DigestFinal_ex) digestFinal;
    decltype(&EVP_MD_CTX_copy_ex) copyContext;
};

const LibrarySymbol kLibCryptoSymbols[] = {
    {"OPENSSL_init_crypto", offsetof(LibCrypto, initCrypto)},
    {"EVP_MD_CTX_new", offsetof(LibCrypto, newContext)},
    {"EVP_MD_CTX_free", offsetof(LibCrypto, freeContext)},
    {"EVP_sha1", offsetof(LibCrypto, sha1)},
    {"EVP_DigestInit_ex", offsetof(LibCrypto, digestInit)},
    {"EVP_DigestUpdate", offsetof(LibCrypto, digestUpdate)},
    {"EVP_DigestFinal_ex", offsetof(LibCrypto, digestFinal)},
    {"EVP_MD_CTX_copy_ex", offsetof(LibCrypto, copyContext)},
};

// libcrypto is loaded when the first digest is asked for: its start-up costs
// every run a few milliseconds, and only -s and -j need it. The major version
// built against names the file to load.
static_assert(OPENSSL_VERSION_MAJOR == 3, "OpenSSL 3 is libcrypto.so.3");
const LibraryFile kLibCryptoFile = {"libcrypto.so.3", kLibCryptoSymbols, std::size(kLibCryptoSymbols)};

LoadedLibrary<LibCrypto> libCrypto;

// Null when the library cannot be loaded or started. Without
// OPENSSL_INIT_NO_LOAD_CONFIG the first digest reads the system's
// openssl.cnf (or whatever OPENSSL_CONF names): veldram reads no
// configuration. The first call starts the library; the later ones only
// give what it answered.
const LibCrypto* startedLibCrypto()
{
    const LibCrypto* calls = loadOnce(&libCrypto, &kLibCryptoFile);
    if (calls == nullptr || calls->initCrypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) != 1)
        return nullptr;
    return calls;
}

EVP_MD_CTX* context(void* state)
{
    return static_cast<EVP_MD_CTX*>(state);
}

}  // namespace

void* startSha1()
{
    const LibCrypto* lib = startedLibCrypto();
    if (lib == nullptr)
        return nullptr;
    EVP_MD_CTX* state = lib->newContext();
    if (state != nullptr && lib->digestInit(state, lib->sha1(), nullptr) != 1) {
        lib->freeContext(state);
        return nullptr;
    }
    return state;
}

// The calls below follow a startSha1 that returned a state, so the library
// is loaded.
bool addToSha1(void* state, const uint8_t* data, size_t size)
{
    return libCrypto.calls.digestUpdate(context(state), data, size) == 1;
}

void* copySha1(const void* state)
{
    EVP_MD_CTX* copy = libCrypto.calls.newContext();
    if (copy != nullptr && libCrypto.calls.copyContext(copy, static_cast<const EVP_MD_CTX*>(state)) != 1) {
        libCrypto.calls.freeContext(copy);
        return nullptr;
    }
    return copy;
}

bool finishSha1(void* state, uint8_t digest[20])
{
    unsigned size = 0;
    bool good = libCrypto.calls.digestFinal(context(state), digest, &size) == 1 && size == 20;
    libCrypto.calls.freeContext(context(state));
    return good;
}

void abandonSha1(void* state)
{
    libCrypto.calls.freeContext(context(state));
}
