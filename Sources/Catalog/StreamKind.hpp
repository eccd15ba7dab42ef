// What kind of stream a catalogue entry is: a long mix, a live stream or a radio station.
//
// Raw values "mix", "live", "station" (toString / streamKindFromString, exact match).
// JSON form as for SourceKind: the raw value string; from_json throws nlohmann::json::type_error.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Catalog/SourceKind.hpp"

namespace catalog {

enum class StreamKind { mix, live, station };

inline constexpr std::array<StreamKind, 3> allStreamKinds = {StreamKind::mix, StreamKind::live, StreamKind::station};

std::string_view toString(StreamKind kind);
std::optional<StreamKind> streamKindFromString(std::string_view rawValue);

// A radio station counts as live; only a mix is not.
bool isLive(StreamKind kind);

// The kind a stream of the source has when the feed does not say (StreamKind.default(for:)).
StreamKind defaultStreamKind(SourceKind source);

void to_json(nlohmann::json& json, StreamKind kind);
void from_json(const nlohmann::json& json, StreamKind& kind);

} // namespace catalog
