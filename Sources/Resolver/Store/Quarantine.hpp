// The download-quarantine mark on a freshly unpacked tree. Linux has no such mark of its own; the
// scan probes the same-named attribute in the user namespace, the only one an ordinary process
// can set.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace resolver::Quarantine {

inline constexpr std::string_view attribute = "user.com.apple.quarantine";

// Whether the item itself (links not followed) carries the attribute; any failure means no.
bool has(const std::filesystem::path& path);

// Relative paths of the marked items, "." first for the root, then in walk order. Never fails.
std::vector<std::string> scan(const std::filesystem::path& root);

} // namespace resolver::Quarantine
