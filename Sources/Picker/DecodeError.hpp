// A stored picker record that cannot be read: what was wrong, as one line.
#pragma once

#include <string>

namespace picker {

struct DecodeError {
    std::string text; // "missing key \"cursor\"", "invalid stream id x", ...
    const std::string& description() const { return text; }
    bool operator==(const DecodeError&) const = default;
};

} // namespace picker
