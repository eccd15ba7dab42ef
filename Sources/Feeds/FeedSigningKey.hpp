// An Ed25519 private key: the publisher's counterpart of FeedPublicKey. The player never signs;
// tools and tests do.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "Feeds/FeedPublicKey.hpp"

namespace feeds {

class FeedSigningKey {
public:
    static constexpr std::string_view filePrefix = "ed25519-private:";

    // A new random key.
    FeedSigningKey();
    ~FeedSigningKey();
    FeedSigningKey(const FeedSigningKey&) = default;
    FeedSigningKey& operator=(const FeedSigningKey&) = default;

    // The 32-byte seed form (what "openssl pkey -outform DER" ends with).
    static std::optional<FeedSigningKey> fromRaw(std::string_view rawRepresentation);
    // "ed25519-private:<base64>" only; bare Base64 is refused.
    static std::optional<FeedSigningKey> fromText(std::string_view text);

    std::string rawRepresentation() const;
    std::string fileText() const;
    std::optional<FeedPublicKey> publicKey() const;

    // The 64-byte detached signature.
    std::expected<std::string, std::error_code> sign(std::string_view data) const;

    // Writes fileText() atomically with mode 0600.
    std::expected<void, std::error_code> writeFile(const std::filesystem::path& path) const;

private:
    std::array<std::uint8_t, 32> seed_{};
    std::array<std::uint8_t, 32> public_{};
    std::array<std::uint8_t, 64> secret_{};
};

} // namespace feeds
