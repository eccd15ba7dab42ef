// An Ed25519 public key that feed signatures are checked against, with its text forms.
//
//   auto key = FeedPublicKey::fromText("ed25519-public:RJIb...vQY=\n");
//   key->isValidSignature(signature, feedBytes);   key->description() == "ed25519:<16 hex>"
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace feeds {

class FeedPublicKey {
public:
    static constexpr std::string_view filePrefix = "ed25519-public:";
    static constexpr std::size_t rawLength = 32;

    // Exactly 32 bytes that form a usable Ed25519 point.
    static std::optional<FeedPublicKey> fromRaw(std::string_view rawRepresentation);
    // "ed25519-public:<base64>" or bare Base64, surrounded by optional whitespace.
    static std::optional<FeedPublicKey> fromText(std::string_view text);

    std::string rawRepresentation() const;
    // First 8 bytes of SHA-256 over the raw key, in lower-case hex.
    std::string keyID() const;
    std::string base64() const;
    std::string fileText() const;
    std::string description() const { return "ed25519:" + keyID(); }

    // Plain Ed25519 over the whole data; the signature must be exactly 64 bytes.
    bool isValidSignature(std::string_view signature, std::string_view data) const;

    bool operator==(const FeedPublicKey&) const = default;

private:
    explicit FeedPublicKey(const std::array<std::uint8_t, rawLength>& bytes)
        : bytes_(bytes)
    {
    }
    std::array<std::uint8_t, rawLength> bytes_;
};

namespace detail {
// Trims spaces, tabs and line breaks at both ends.
std::string_view trimWhitespace(std::string_view text);
// libsodium is set up once per process before any use.
void ensureSodium();
} // namespace detail

} // namespace feeds

template <>
struct std::hash<feeds::FeedPublicKey> {
    std::size_t operator()(const feeds::FeedPublicKey& key) const noexcept
    {
        return std::hash<std::string>{}(key.rawRepresentation());
    }
};
