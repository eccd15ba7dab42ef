/*
 * Fills a table of libcrypto's digest functions by symbol name. open() does this for a given
 * library and hands back the table or an error text; shared() keeps one such result.
 */
#include "Core/CryptoLibrary.hpp"

#include "Core/LibrarySymbol.hpp"

namespace core {

CryptoLibrary::Loaded CryptoLibrary::open(const char* name)
{
    return openTable<Functions>(name, [](SymbolResolver& take, Functions& f) {
        take("SHA256_Init", f.sha256Init);
        take("SHA256_Update", f.sha256Update);
        take("SHA256_Final", f.sha256Final);
        take("MD5_Init", f.md5Init);
        take("MD5_Update", f.md5Update);
        take("MD5_Final", f.md5Final);
    });
}

const CryptoLibrary::Loaded& CryptoLibrary::shared()
{
    static const Loaded library = open(defaultName);
    return library;
}

} // namespace core
