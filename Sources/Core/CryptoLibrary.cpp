#include "Core/CryptoLibrary.hpp"

#include "Core/LibrarySymbol.hpp"

namespace core {

CryptoLibrary::Loaded CryptoLibrary::open(const char* name)
{
    return openTable<Functions>(name, [](SymbolResolver& take, Functions& f) {
        take("EVP_MD_CTX_new", f.newContext);
        take("EVP_MD_CTX_free", f.freeContext);
        take("EVP_DigestInit_ex", f.digestInit);
        take("EVP_DigestUpdate", f.digestUpdate);
        take("EVP_DigestFinal_ex", f.digestFinal);
        take("EVP_Digest", f.digest);
        take("EVP_sha256", f.sha256);
        take("EVP_md5", f.md5);
    });
}

const CryptoLibrary::Loaded& CryptoLibrary::shared()
{
    static const Loaded library = open(defaultName);
    return library;
}

} // namespace core
