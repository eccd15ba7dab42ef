// The classified failure of one engine run: a class the player reacts to, a short camel-case
// reason, the engine's error line (or our own text), the tier that ran and how long it took.
//
//   ResolveFailure{ResolveFailureClass::botCheck, "http429", "ERROR: x"}.description()
//       == "botCheck/http429: ERROR: x"
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace resolver {

// The raw values are shared with the picker's failure classes: never change them.
enum class ResolveFailureClass {
    unavailable,
    transient,
    engine,
    botCheck,
};

inline constexpr ResolveFailureClass allResolveFailureClasses[] = {
    ResolveFailureClass::unavailable, ResolveFailureClass::transient, ResolveFailureClass::engine,
    ResolveFailureClass::botCheck};

std::string_view toString(ResolveFailureClass failureClass);
std::optional<ResolveFailureClass> resolveFailureClassFromString(std::string_view rawValue);

struct ResolveFailure {
    ResolveFailureClass failureClass = ResolveFailureClass::engine;
    std::string reason;
    std::string message;
    int tier = 1;
    double elapsedMs = 0;

    // "<class>/<reason>: <message>"
    std::string description() const;
    // "<class>/<reason>", the metrics' "class".
    std::string classText() const;

    nlohmann::json encode() const;
    // All five keys are required.
    static std::optional<ResolveFailure> decode(const nlohmann::json& json);

    bool operator==(const ResolveFailure&) const = default;
};

} // namespace resolver
