/*
 * Turns a classified failure into text and into JSON and back. Both directions rest on the
 * spellings in toString: encode and classText write them, and decode finds the class by comparing
 * against them. Changing one spelling would therefore make JSON written before the change
 * undecodable.
 */
#include "Resolver/Resolution/ResolveFailure.hpp"

#include <cmath>
#include <limits>

namespace resolver {

std::string_view toString(ResolveFailureClass failureClass)
{
    switch (failureClass) {
    case ResolveFailureClass::unavailable:
        return "unavailable";
    case ResolveFailureClass::transient:
        return "transient";
    case ResolveFailureClass::engine:
        return "engine";
    case ResolveFailureClass::botCheck:
        return "botCheck";
    }
    // Reached only when the value is none of the enumerators, for example after a cast from an
    // integer.
    return "engine";
}

std::optional<ResolveFailureClass> resolveFailureClassFromString(std::string_view rawValue)
{
    // Searches by comparing with toString, so the spellings exist once. The match is exact and
    // case-sensitive: "botCheck" is found, "botcheck" is not. A new class must also be added to
    // allResolveFailureClasses, or it could be written but not read back.
    for (const auto c : allResolveFailureClasses) {
        if (toString(c) == rawValue)
            return c;
    }
    return std::nullopt;
}

std::string ResolveFailure::classText() const
{
    return std::string(toString(failureClass)) + "/" + reason;
}

std::string ResolveFailure::description() const
{
    return classText() + ": " + message;
}

nlohmann::json ResolveFailure::encode() const
{
    return {
        {"failureClass", std::string(toString(failureClass))},
        {"reason", reason},
        {"message", message},
        {"tier", tier},
        {"elapsedMs", elapsedMs},
    };
}

std::optional<ResolveFailure> ResolveFailure::decode(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto get = [&](const char* key) -> const nlohmann::json* {
        const auto it = json.find(key);
        return it == json.end() ? nullptr : &*it;
    };
    const auto* failureClass = get("failureClass");
    const auto* reason = get("reason");
    const auto* message = get("message");
    const auto* tier = get("tier");
    const auto* elapsed = get("elapsedMs");
    if (!failureClass || !failureClass->is_string() || !reason || !reason->is_string() || !message
        || !message->is_string() || !tier || !tier->is_number_integer() || !elapsed || !elapsed->is_number())
        return std::nullopt;
    const auto kind = resolveFailureClassFromString(failureClass->get_ref<const std::string&>());
    if (!kind)
        return std::nullopt;
    // The range is tested before the cast to int, which would otherwise change the value:
    // 4294967297 would typically become 1. Unsigned values are tested as uint64, because one above
    // the int64 maximum would turn negative when read as int64.
    if (tier->is_number_unsigned() ? tier->get<std::uint64_t>() > std::numeric_limits<int>::max()
                                   : (tier->get<std::int64_t>() < std::numeric_limits<int>::min()
                                      || tier->get<std::int64_t>() > std::numeric_limits<int>::max()))
        return std::nullopt;
    return ResolveFailure{*kind, reason->get<std::string>(), message->get<std::string>(),
                          static_cast<int>(tier->get<std::int64_t>()), elapsed->get<double>()};
}

} // namespace resolver
