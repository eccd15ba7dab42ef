// Quick skip presses in one direction add up: the target is always counted from the position at
// which the burst began, so a series of presses jumps 30, 60, 90 s even before the player reports
// where the previous seek landed.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include <nlohmann/json.hpp>

#include "Core/TimeSource.hpp"
#include "Playback/JsonReader.hpp"

namespace playback {

class SkipBurst {
public:
    static constexpr double step = 30;  // seconds added per press
    static constexpr double window = 1; // seconds within which a press continues the burst

    bool forward = true;
    double seconds = 0;
    double from = 0;
    std::int64_t serial = 0;

    SkipBurst() = default;

    void press(bool forward, core::Date at, double position);
    double target() const { return forward ? from + seconds : from - seconds; }
    const std::optional<core::Date>& lastPress() const { return lastPress_; }

    nlohmann::json encode(const JsonCoding& coding) const;
    static std::expected<SkipBurst, DecodingError> decode(const nlohmann::json& json, const JsonCoding& coding);

    bool operator==(const SkipBurst&) const = default;

private:
    std::optional<core::Date> lastPress_;
};

} // namespace playback
