/*
 * Makes, loads, stores and signs with a private key through libsodium. The 32-byte seed is what
 * gets saved and read back; the public key and the 64-byte secret are derived from it, so
 * replacing the seed must be followed by a new derivation. The destructor overwrites the seed and
 * the secret.
 */
#include "Feeds/FeedSigningKey.hpp"

#include <cstring>

#include <sodium.h>

#include "Core/AtomicFile.hpp"
#include "Feeds/Base64.hpp"

namespace feeds {

FeedSigningKey::FeedSigningKey()
{
    detail::ensureSodium();
    randombytes_buf(seed_.data(), seed_.size());
    crypto_sign_seed_keypair(public_.data(), secret_.data(), seed_.data());
}

FeedSigningKey::~FeedSigningKey()
{
    sodium_memzero(seed_.data(), seed_.size());
    sodium_memzero(secret_.data(), secret_.size());
}

std::optional<FeedSigningKey> FeedSigningKey::fromRaw(std::string_view raw)
{
    if (raw.size() != 32)
        return std::nullopt;
    // The default constructor has already initialised libsodium and made a random pair; the seed
    // is replaced next, and deriving again makes both halves match it.
    FeedSigningKey key;
    std::memcpy(key.seed_.data(), raw.data(), 32);
    if (crypto_sign_seed_keypair(key.public_.data(), key.secret_.data(), key.seed_.data()) != 0)
        return std::nullopt;
    return key;
}

std::optional<FeedSigningKey> FeedSigningKey::fromText(std::string_view text)
{
    text = detail::trimWhitespace(text);
    if (!text.starts_with(filePrefix))
        return std::nullopt;
    text.remove_prefix(filePrefix.size());
    auto raw = Base64::decode(text);
    if (!raw)
        return std::nullopt;
    auto key = fromRaw(*raw);
    // The decoded seed is overwritten even when fromRaw() refused it for its length.
    sodium_memzero(raw->data(), raw->size());
    return key;
}

std::string FeedSigningKey::rawRepresentation() const
{
    return std::string(reinterpret_cast<const char*>(seed_.data()), seed_.size());
}

std::string FeedSigningKey::fileText() const
{
    return std::string(filePrefix) + Base64::encode(rawRepresentation()) + "\n";
}

std::optional<FeedPublicKey> FeedSigningKey::publicKey() const
{
    return FeedPublicKey::fromRaw(std::string_view(reinterpret_cast<const char*>(public_.data()), public_.size()));
}

std::expected<std::string, std::error_code> FeedSigningKey::sign(std::string_view data) const
{
    std::string signature(crypto_sign_BYTES, '\0');
    // The null pointer skips the length output, since an Ed25519 signature has a fixed size.
    if (crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(data.data()), data.size(), secret_.data())
        != 0)
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    return signature;
}

std::expected<void, std::error_code> FeedSigningKey::writeFile(const std::filesystem::path& path) const
{
    std::string text = fileText();
    auto written = core::AtomicFile::write(path, text, 0600);
    // This buffer carries the seed as text, so it is overwritten after a failed write too.
    sodium_memzero(text.data(), text.size());
    return written;
}

} // namespace feeds
