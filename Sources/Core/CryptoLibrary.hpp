// CryptoLibrary: OpenSSL's libcrypto, opened the first time a digest is taken. Linked, it would be
// loaded and its thousands of symbols bound at every start, though a start takes no digest (the
// engine's files and dropped skins are hashed later, off the main thread).
//
//   const auto& crypto = CryptoLibrary::shared(); // opens it once; the error is kept
//   if (!crypto) report(crypto.error());          // "cannot load libcrypto.so.3: ..." or "... has no EVP_x"
//   crypto->digest(data, size, out, &length, crypto->sha256(), nullptr);
#pragma once

#include <expected>
#include <string>

#include <openssl/evp.h>

namespace core {

class CryptoLibrary {
public:
    // The functions we call, with OpenSSL's own signatures.
    struct Functions {
        decltype(&::EVP_MD_CTX_new) newContext = nullptr;
        decltype(&::EVP_MD_CTX_free) freeContext = nullptr;
        decltype(&::EVP_DigestInit_ex) digestInit = nullptr;
        decltype(&::EVP_DigestUpdate) digestUpdate = nullptr;
        decltype(&::EVP_DigestFinal_ex) digestFinal = nullptr;
        decltype(&::EVP_Digest) digest = nullptr;
        decltype(&::EVP_sha256) sha256 = nullptr;
        decltype(&::EVP_md5) md5 = nullptr;
    };
    using Loaded = std::expected<Functions, std::string>;

    static constexpr const char* defaultName = "libcrypto.so.3";

    // The process's one copy of defaultName, opened on the first call (concurrent callers wait
    // for it); the library stays loaded, and a failure is kept for later calls.
    static const Loaded& shared();

    // Opens `name` and resolves every function; one that lacks a function is closed again.
    static Loaded open(const char* name);
};

} // namespace core
