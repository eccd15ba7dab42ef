// The system symbol of a genre tile, chosen by the longest known genre word inside the key, so
// "deep-house" gets its own symbol rather than that of "house". Pure; any thread.
#pragma once

#include <string_view>
#include <vector>

namespace modernui::GenreSymbol {

struct Entry {
    std::string_view key;
    std::string_view symbol;
};

// The symbol for a key that names no known genre word.
inline constexpr std::string_view fallback = "music.note";

// The table in search order: longest key first (in characters), equal lengths as declared.
// Built once, on first use, from any thread.
const std::vector<Entry>& curated();

// The symbol of the first table key found inside the lower-cased key, else `fallback`.
std::string_view name(std::string_view key);

} // namespace modernui::GenreSymbol
