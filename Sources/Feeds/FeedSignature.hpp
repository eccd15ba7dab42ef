// Detached signature files ("feed.json.sig"): 64 raw bytes, or their Base64 text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace feeds {

class FeedTrust;
class FeedPublicKey;

namespace FeedSignature {

inline constexpr std::size_t rawLength = 64;
// The largest signature file read as text.
inline constexpr std::size_t maxFileBytes = 1024;

// The 64 signature bytes, or none for any other size or encoding.
std::optional<std::string> decode(std::string_view file);

// The first trusted key under which the signature verifies over exactly `data`, or none.
std::optional<FeedPublicKey> verify(std::string_view file, std::string_view data, const FeedTrust& trust);

} // namespace FeedSignature
} // namespace feeds
