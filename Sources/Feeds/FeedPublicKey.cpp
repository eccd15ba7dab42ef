/*
 * Turns key texts or raw bytes into Ed25519 keys and checks detached signatures with libsodium.
 * Text is trimmed, stripped of its prefix and Base64-decoded, then handed to fromRaw, where the
 * length and point checks are made before a key is constructed.
 */
#include "Feeds/FeedPublicKey.hpp"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fmt/format.h>
#include <sodium.h>

#include "Feeds/Base64.hpp"
#include "Feeds/FeedSignature.hpp"

namespace feeds {

namespace detail {

// The result is a view into the caller's buffer and must not outlive it; text of nothing but
// whitespace gives an empty view.
std::string_view trimWhitespace(std::string_view text)
{
    constexpr std::string_view space = " \t\r\n\v\f";
    std::size_t begin = text.find_first_not_of(space);
    if (begin == std::string_view::npos)
        return {};
    std::size_t end = text.find_last_not_of(space);
    return text.substr(begin, end - begin + 1);
}

void ensureSodium()
{
    static std::once_flag once;
    // Threads arriving during the first call wait until it is done. sodium_init returns 1 when
    // already set up, so only a negative result is a failure.
    std::call_once(once, [] {
        if (sodium_init() < 0)
            std::abort(); // no usable random source; nothing in the feed service can work
    });
}

} // namespace detail

std::optional<FeedPublicKey> FeedPublicKey::fromRaw(std::string_view raw)
{
    if (raw.size() != rawLength)
        return std::nullopt;
    detail::ensureSodium();
    std::array<std::uint8_t, rawLength> bytes{};
    std::memcpy(bytes.data(), raw.data(), rawLength);
    // Small-order and off-curve points can never verify a signature.
    if (crypto_core_ed25519_is_valid_point(bytes.data()) != 1)
        return std::nullopt;
    return FeedPublicKey(bytes);
}

std::optional<FeedPublicKey> FeedPublicKey::fromText(std::string_view text)
{
    text = detail::trimWhitespace(text);
    // Trimming came first, so whitespace between the prefix and the Base64 is left in and makes
    // decode refuse the text.
    if (text.starts_with(filePrefix))
        text.remove_prefix(filePrefix.size());
    auto raw = Base64::decode(text);
    if (!raw)
        return std::nullopt;
    return fromRaw(*raw);
}

std::string FeedPublicKey::rawRepresentation() const
{
    return std::string(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
}

std::string FeedPublicKey::keyID() const
{
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), bytes_.data(), bytes_.size());
    std::string id;
    // Two digits per byte keep leading zeros (10 gives "0a"), so the ID always has 16 characters.
    for (std::size_t i = 0; i < 8; ++i)
        id += fmt::format("{:02x}", digest[i]);
    return id;
}

std::string FeedPublicKey::base64() const
{
    return Base64::encode(rawRepresentation());
}

std::string FeedPublicKey::fileText() const
{
    return std::string(filePrefix) + base64() + "\n";
}

bool FeedPublicKey::isValidSignature(std::string_view signature, std::string_view data) const
{
    // libsodium takes no signature length and reads 64 bytes, so a shorter one must be stopped
    // here.
    if (signature.size() != FeedSignature::rawLength)
        return false;
    detail::ensureSodium();
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), bytes_.data())
           == 0;
}

} // namespace feeds
