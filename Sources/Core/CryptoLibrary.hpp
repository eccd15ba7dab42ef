// CryptoLibrary: OpenSSL's libcrypto, opened the first time a digest is taken. Linked, it would be
// loaded and its thousands of symbols bound at every start, though a start takes no digest (the
// engine's files and dropped skins are hashed later, off the main thread).
//
// The digests go through OpenSSL's plain SHA-256 and MD5 functions, not its EVP interface: the
// first EVP digest of a process sets up OpenSSL's whole provider machinery (its configuration, the
// default provider's algorithm tables), about 2.5 MiB that then stay resident in a player that
// only checks the engine's folder at launch. The plain functions run the same CPU-specific code
// (SHA instructions where the CPU has them) and set up nothing.
//
//   const auto& crypto = CryptoLibrary::shared(); // opens it once; the error is kept
//   if (!crypto) report(crypto.error());          // "cannot load libcrypto.so.3: ..." or "... has no SHA256_Init"
//   SHA256_CTX context;
//   crypto->sha256Init(&context);
#pragma once

#include <expected>
#include <string>

#include <openssl/md5.h>
#include <openssl/sha.h>

// OpenSSL 3 marks the plain digest functions deprecated in favour of EVP; they are kept for good
// in its 3.x interface, and EVP's set-up cost is what they avoid.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace core {

class CryptoLibrary {
public:
    // The functions we call, with OpenSSL's own signatures.
    struct Functions {
        decltype(&::SHA256_Init) sha256Init = nullptr;
        decltype(&::SHA256_Update) sha256Update = nullptr;
        decltype(&::SHA256_Final) sha256Final = nullptr;
        decltype(&::MD5_Init) md5Init = nullptr;
        decltype(&::MD5_Update) md5Update = nullptr;
        decltype(&::MD5_Final) md5Final = nullptr;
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

#pragma GCC diagnostic pop
