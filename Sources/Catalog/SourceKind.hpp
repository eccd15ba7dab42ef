// Where a stream comes from.
//
// SourceKind is stored and exchanged as its raw value ("youtube", "youtube-live", "soundcloud",
// "mixcloud", "radio"): toString gives it, sourceKindFromString reads it back (exact,
// case-sensitive; anything else gives no value). allSourceKinds lists the cases in declaration
// order. The JSON form (nlohmann) is the raw value string; from_json throws
// nlohmann::json::type_error for any other value, so catch it where outside JSON comes in.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace catalog {

enum class SourceKind {
    youtube,     // the video site's videos
    youtubeLive, // a channel's live stream on the video site
    soundcloud,
    mixcloud,
    radio, // an internet radio station, played from its own URL
};

inline constexpr std::array<SourceKind, 5> allSourceKinds = {
    SourceKind::youtube, SourceKind::youtubeLive, SourceKind::soundcloud, SourceKind::mixcloud, SourceKind::radio,
};

std::string_view toString(SourceKind source);
std::optional<SourceKind> sourceKindFromString(std::string_view rawValue);

// Two-letter badge shown beside a stream: "YT", "SC", "MC" or "FM".
std::string_view tag(SourceKind source);

// True for sources whose page references go through the resolver engine (all but radio).
bool needsResolver(SourceKind source);

// The site a source belongs to: youtubeLive folds into youtube, the others give themselves.
SourceKind platform(SourceKind source);

// The StreamID prefix of the source, colon included: "yt:", "ytl:", "sc:", "mc:", "radio:".
std::string_view streamIDPrefix(SourceKind source);

void to_json(nlohmann::json& json, SourceKind source);
void from_json(const nlohmann::json& json, SourceKind& source);

} // namespace catalog
