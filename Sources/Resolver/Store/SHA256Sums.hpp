// A release's checksum list in sha256sum's line format (digest, white space, optional "*", name).
// Parsing never fails: lines it does not understand are dropped.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace resolver {

struct SHA256Sums {
    // File name to 64 lower-case hexadecimal characters.
    std::map<std::string, std::string> entries;

    static SHA256Sums parse(std::string_view text);

    // Exact, case-sensitive name.
    std::optional<std::string> digest(const std::string& name) const;

    bool operator==(const SHA256Sums&) const = default;
};

} // namespace resolver
