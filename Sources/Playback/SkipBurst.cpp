/*
 * Adds quick skip presses into one growing jump from a fixed starting position, and converts that
 * state to and from JSON, including the time of the last press, on which the next press depends.
 */
#include "Playback/SkipBurst.hpp"

#include <chrono>

namespace playback {

void SkipBurst::press(bool forwardPress, core::Date at, double position)
{
    double amount = step;
    // A clock set back gives a negative gap, which still counts as within the window.
    if (lastPress_ && forwardPress == forward && std::chrono::duration<double>(at - *lastPress_).count() <= window) {
        // The gap runs from the previous press: presses at 0, 0.8 and 1.6 s give 30, 60 and 90,
        // while from keeps the first position.
        amount = seconds + step;
    } else {
        from = position;
    }
    // Set only after the comparison above, which needs the previous direction.
    forward = forwardPress;
    seconds = amount;
    lastPress_ = at;
    serial += 1;
}

nlohmann::json SkipBurst::encode(const JsonCoding& coding) const
{
    nlohmann::json json = {{"forward", forward}, {"seconds", seconds}, {"from", from}, {"serial", serial}};
    if (lastPress_)
        json["lastPress"] = encodeDate(*lastPress_, coding);
    return json;
}

std::expected<SkipBurst, DecodingError> SkipBurst::decode(const nlohmann::json& json, const JsonCoding& coding)
{
    JsonReader r(json, "SkipBurst", coding);
    SkipBurst burst;
    burst.forward = r.boolean("forward");
    burst.seconds = r.number("seconds");
    burst.from = r.number("from");
    burst.serial = r.integer("serial");
    burst.lastPress_ = r.optionalDate("lastPress");
    return r.finish([&] { return burst; });
}

} // namespace playback
