// Why one attempt to play a stream failed.
//
// Stored as its raw value, equal to the case name ("unavailable", "transient", "engine",
// "botCheck"); failureClassFromString reads exactly those four texts (case-sensitive). The JSON
// form is that one string; from_json throws nlohmann::json::type_error for anything else.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace picker {

enum class FailureClass {
    unavailable, // the stream itself is gone or cannot be played
    transient,   // a temporary failure; resolve and first-audio time-outs land here
    engine,      // the resolver engine failed, not the stream
    botCheck,    // the stream's site answered with a bot check
};

inline constexpr std::array<FailureClass, 4> allFailureClasses = {
    FailureClass::unavailable,
    FailureClass::transient,
    FailureClass::engine,
    FailureClass::botCheck,
};

std::string_view toString(FailureClass failure);
std::optional<FailureClass> failureClassFromString(std::string_view rawValue);

void to_json(nlohmann::json& json, FailureClass failure);
void from_json(const nlohmann::json& json, FailureClass& failure);

} // namespace picker
