#include <dlfcn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include "sums/sha1_library.h"

namespace {

// libcrypto is loaded when the first image is summed: its start-up costs
// every run a few milliseconds, and only -s needs it. The major version built
// against names the file to load.
static_assert(OPENSSL_VERSION_MAJOR == 3, "OpenSSL 3 is libcrypto.so.3");
const char kLibCryptoFile[] = "libcrypto.so.3";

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

template <typename Call>
bool findCall(void* library, const char* name, Call* call)
{
    *call = reinterpret_cast<Call>(dlsym(library, name));
    return *call != nullptr;
}

// Without OPENSSL_INIT_NO_LOAD_CONFIG the first digest reads the system's
// openssl.cnf (or whatever OPENSSL_CONF names): veldram reads no
// configuration.
bool loadLibCrypto(LibCrypto* calls)
{
    void* library = dlopen(kLibCryptoFile, RTLD_NOW | RTLD_LOCAL);
    return library != nullptr && findCall(library, "OPENSSL_init_crypto", &calls->initCrypto) &&
           findCall(library, "EVP_MD_CTX_new", &calls->newContext) &&
           findCall(library, "EVP_MD_CTX_free", &calls->freeContext) &&
           findCall(library, "EVP_sha1", &calls->sha1) &&
           findCall(library, "EVP_DigestInit_ex", &calls->digestInit) &&
           findCall(library, "EVP_DigestUpdate", &calls->digestUpdate) &&
           findCall(library, "EVP_DigestFinal_ex", &calls->digestFinal) &&
           findCall(library, "EVP_MD_CTX_copy_ex", &calls->copyContext) &&
           calls->initCrypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1;
}

enum class Loading { untried, loaded, missing };
Loading loading = Loading::untried;
LibCrypto loadedCalls;

// Null when the library cannot be loaded; it is tried once a run.
const LibCrypto* libCrypto()
{
    if (loading == Loading::untried)
        loading = loadLibCrypto(&loadedCalls) ? Loading::loaded : Loading::missing;
    return loading == Loading::loaded ? &loadedCalls : nullptr;
}

EVP_MD_CTX* context(void* state)
{
    return static_cast<EVP_MD_CTX*>(state);
}

}  // namespace

void* startSha1()
{
    const LibCrypto* lib = libCrypto();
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
    return loadedCalls.digestUpdate(context(state), data, size) == 1;
}

void* copySha1(const void* state)
{
    EVP_MD_CTX* copy = loadedCalls.newContext();
    if (copy != nullptr && loadedCalls.copyContext(copy, static_cast<const EVP_MD_CTX*>(state)) != 1) {
        loadedCalls.freeContext(copy);
        return nullptr;
    }
    return copy;
}

bool finishSha1(void* state, uint8_t digest[20])
{
    unsigned size = 0;
    bool good = loadedCalls.digestFinal(context(state), digest, &size) == 1 && size == 20;
    loadedCalls.freeContext(context(state));
    return good;
}

void abandonSha1(void* state)
{
    loadedCalls.freeContext(context(state));
}
