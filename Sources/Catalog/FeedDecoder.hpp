// Tolerant decoding of feed.json (schema 1) into a FeedDocument.
//
//   auto result = FeedDecoder::decode(bytes, EngineConfig::defaults());
//   if (!result) show(result.error().description());          // "missing field 'catalog'"
//   for (auto& drop : result->dropped) warn(drop.description()); // "stream[4] 'radio:x': ..."
//
// A fault of the whole document (not JSON, wrong schema, a bad top-level field) fails the decode;
// a bad genre or stream is dropped with its reason and the rest is kept; the engine section is
// merged onto previousEngine and never fails. Stateless and thread-safe.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "Catalog/FeedDocument.hpp"
#include "Catalog/JSONValue.hpp"

namespace catalog::FeedDecoder {

inline constexpr std::size_t maxTitleLength = 200;

// Why decodeStream refused a stream; the text becomes the drop reason.
struct Reason {
    std::string text;
    bool operator==(const Reason&) const = default;
};

std::expected<FeedDecodeResult, FeedError> decode(std::string_view bytes, const EngineConfig& previousEngine);
std::expected<FeedDecodeResult, FeedError> decode(const JSONValue& value, const EngineConfig& previousEngine);

std::expected<StreamRef, Reason> decodeStream(const JSONValue& value, const std::unordered_set<GenreID>& knownGenres);

// ISO 8601 "2025-03-01T18:30:00Z", with or without fractional seconds.
std::optional<core::Date> parseDate(std::string_view text);

// Removes controls and format characters, trims separators from both ends and cuts to
// maxTitleLength user-perceived characters; nothing when nothing is left. Bytes that are not
// UTF-8 become U+FFFD.
std::optional<std::string> cleanText(std::string_view text);

// An http(s) URL without user part whose host the radio host rules accept; the text as written.
std::optional<std::string> validHomepage(std::string_view text);

} // namespace catalog::FeedDecoder
