// The one authority on stream refs: what a canonical ref of each source looks like, the page URL a
// ref stands for, and how a pasted link becomes a source and a ref.
//
//   canonicalRef("dQw4w9WgXcQ", SourceKind::youtube)      -> "dQw4w9WgXcQ"
//   canonicalRef("http://radio.example.net/live", radio)  -> the normalised URL text, or the
//                                                            radio policy's refusal
//   url(SourceKind::youtubeLive, "@somechannel")          -> "https://www.youtube.com/@somechannel/live"
//   parse(" youtu.be/dQw4w9WgXcQ?t=42 ")                  -> {youtube, "dQw4w9WgXcQ", 42}
//   parse("ftp://x")                                      -> CanonicalError::unsupportedScheme("ftp")
//
// Refs of the site sources are checked, never changed: canonicalRef does no trimming or
// lower-casing (parse does what a pasted link needs first). Canonicalising a canonical ref gives
// it back unchanged. Everything here is pure and thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "Catalog/CanonicalError.hpp"
#include "Catalog/PastedRef.hpp"
#include "Catalog/SourceKind.hpp"

namespace catalog::Canonicaliser {

// Longest radio slug, in characters.
inline constexpr std::size_t maxRadioSlugLength = 64;

// Start times above this many seconds are dropped: they cannot be a position in any stream, and
// the player converts positions to nanosecond clocks, which would overflow.
inline constexpr std::int64_t maxStartSeconds = std::numeric_limits<std::int64_t>::max() / 1'000'000'000;

std::expected<std::string, CanonicalError> canonicalRef(std::string_view ref, SourceKind source);

// The stream's page (or, for radio, stream) URL; nothing when canonicalRef refuses the ref.
std::optional<std::string> url(SourceKind source, std::string_view ref);
// The same for a ref that is canonicalRef's own answer, without checking it again.
std::string urlOfCanonical(SourceKind source, std::string_view canonical);

std::expected<PastedRef, CanonicalError> parse(std::string_view text);

// 1 to 64 characters of "[a-z0-9]+(-[a-z0-9]+)*".
bool isValidRadioSlug(std::string_view text);

// A video link's "t"/"start" value as seconds: "90", "+90", "1h2m3s", "2m"; nothing for "-5",
// "abc", "" or a total above maxStartSeconds.
std::optional<std::int64_t> videoStartSeconds(std::string_view value);

// An audio-site fragment as seconds: "t=90", "t=1:30", "t=1:02:03" (empty pieces dropped, one to
// three pieces); nothing for anything else or a total above maxStartSeconds.
std::optional<std::int64_t> audioSiteStartSeconds(std::string_view fragment);

} // namespace catalog::Canonicaliser
