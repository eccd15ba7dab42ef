/*
 * Converts failure classes to and from text and lets nlohmann::json use that text through to_json
 * and from_json, which it finds by argument-dependent lookup.
 */
#include "Picker/FailureClass.hpp"

#include <string>

#include <nlohmann/json.hpp>

namespace picker {

std::string_view toString(FailureClass failure)
{
    switch (failure) {
    case FailureClass::unavailable:
        return "unavailable";
    case FailureClass::transient:
        return "transient";
    case FailureClass::engine:
        return "engine";
    case FailureClass::botCheck:
        return "botCheck";
    }
    return "transient";
}

std::optional<FailureClass> failureClassFromString(std::string_view rawValue)
{
    // Searches toString's own results, so a class missing from allFailureClasses can be written
    // but not read.
    for (FailureClass failure : allFailureClasses)
        if (toString(failure) == rawValue)
            return failure;
    return std::nullopt;
}

void to_json(nlohmann::json& json, FailureClass failure)
{
    json = std::string(toString(failure));
}

void from_json(const nlohmann::json& json, FailureClass& failure)
{
    // Null for anything but a string, which then throws like an unknown text and leaves `failure`
    // unchanged.
    const auto* text = json.get_ptr<const std::string*>();
    const auto value = text ? failureClassFromString(*text) : std::nullopt;
    if (!value)
        throw nlohmann::json::type_error::create(302, "invalid failure class", &json);
    failure = *value;
}

} // namespace picker
