// The one JSON writer: sorted keys, integral doubles without a fraction, optional "\/", compact or indented.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace core {

enum class JsonError {
    nonFinite,
    invalidUTF8,
    parse,
    tooDeep,
};

std::string description(JsonError error);

struct JsonWriteOptions {
    // Escape "/" as "\/" (only the formats that say so).
    bool escapeSlash = false;
    // Pretty-printed for files people read (state files, engine store, debug state): one member or
    // element per line, two spaces per level, ": " after keys, "{}" and "[]" when empty.
    bool indented = false;
};

namespace Json {

// Serialises with keys in byte order, compactly unless indented. Fails on NaN, infinities and invalid UTF-8.
std::expected<std::string, JsonError> write(const nlohmann::json& value, JsonWriteOptions options = {});

// Replaces ill-formed UTF-8 in every key and text of the tree by U+FFFD, so that one stray byte
// from outside (an ICY title, a path) cannot stop a record from being written. Keys that become
// equal keep the member whose original key sorts last.
void repairUTF8(nlohmann::json& value);

// One linear scan: no container opens deeper than maxDepth (brackets inside strings do not count).
bool nestingWithin(std::string_view bytes, int maxDepth);

// Parses outside bytes without throwing. Nesting deeper than maxDepth is refused.
std::expected<nlohmann::json, JsonError> parse(std::string_view bytes, int maxDepth = 512);

} // namespace Json
} // namespace core
