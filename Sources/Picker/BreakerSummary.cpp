/*
 * Writes a breaker summary as JSON, reads it back, and names breaker changes as text. encode
 * leaves unset optionals out, and decode treats the same keys as optional, so the two must change
 * together. decode returns either a whole summary or a single error.
 */
#include "Picker/BreakerSummary.hpp"

#include "Picker/BreakerEvent.hpp"
#include "Picker/JsonFields.hpp"

namespace picker {

std::string_view toString(BreakerEvent::Change change)
{
    switch (change) {
    case BreakerEvent::Change::tripped:
        return "tripped";
    case BreakerEvent::Change::reset:
        return "reset";
    case BreakerEvent::Change::counted:
        return "counted";
    case BreakerEvent::Change::ignored:
        return "ignored";
    }
    return "ignored";
}

nlohmann::json BreakerSummary::encode() const
{
    // An empty map is still written as {}, because decode insists on an object under "trips".
    nlohmann::json json = {
        {"state", std::string(toString(state))},
        {"trips", trips.empty() ? nlohmann::json::object() : nlohmann::json(trips)},
        {"engineFailuresInARow", engineFailuresInARow},
        {"recentTransient", recentTransient},
    };
    if (kind)
        json["kind"] = std::string(toString(*kind));
    if (reopenAt)
        json["reopenAt"] = JsonFields::date(*reopenAt);
    if (openedAt)
        json["openedAt"] = JsonFields::date(*openedAt);
    if (reopenAtUnix)
        json["reopenAtUnix"] = *reopenAtUnix;
    if (reopenInSec)
        json["reopenInSec"] = *reopenInSec;
    if (probe)
        json["probe"] = probe->rawValue();
    return json;
}

std::expected<BreakerSummary, DecodeError> BreakerSummary::decode(const nlohmann::json& json)
{
    namespace F = JsonFields;
    if (auto ok = F::requireObject(json, "a breaker summary"); !ok)
        return std::unexpected(ok.error());
    BreakerSummary summary;
    auto state = F::requiredWith(json, "state", F::textReader);
    if (!state)
        return std::unexpected(state.error());
    const auto parsedState = breakerStateFromString(*state);
    if (!parsedState)
        return std::unexpected(DecodeError{"invalid breaker state \"" + *state + "\""});
    summary.state = *parsedState;
    auto trips = F::requiredWith(
        json, "trips",
        [](const nlohmann::json& v,
           std::string_view key) -> std::expected<std::map<std::string, std::int64_t>, DecodeError> {
            if (!v.is_object())
                return std::unexpected(DecodeError{"expected an object for \"" + std::string(key) + "\""});
            // Names are not checked against the breaker kinds, so an unknown one is kept, while a
            // single count that is not an integer fails the whole record.
            std::map<std::string, std::int64_t> counts;
            for (const auto& [name, count] : v.items()) {
                auto n = F::integer(count, name);
                if (!n)
                    return std::unexpected(n.error());
                counts[name] = *n;
            }
            return counts;
        });
    if (!trips)
        return std::unexpected(trips.error());
    summary.trips = std::move(*trips);
    auto engine = F::requiredWith(json, "engineFailuresInARow", F::integerReader);
    if (!engine)
        return std::unexpected(engine.error());
    summary.engineFailuresInARow = *engine;
    auto recent = F::requiredWith(json, "recentTransient", F::integerReader);
    if (!recent)
        return std::unexpected(recent.error());
    summary.recentTransient = *recent;
    if (const auto* kind = F::optional(json, "kind")) {
        // get_ptr gives null for a value that is not a string, so the number 5 and an unknown name
        // end in the same error. dump() quotes the value as JSON, giving "invalid breaker kind 5"
        // for the number.
        const auto* text = kind->get_ptr<const std::string*>();
        const auto k = text ? breakerKindFromString(*text) : std::nullopt;
        if (!k)
            return std::unexpected(DecodeError{"invalid breaker kind " + kind->dump()});
        summary.kind = k;
    }
    // These five are all read first and their errors checked together below.
    auto reopenAt = F::optionalWith<core::Date>(json, "reopenAt", F::dateReader);
    auto openedAt = F::optionalWith<core::Date>(json, "openedAt", F::dateReader);
    auto unix = F::optionalWith<double>(json, "reopenAtUnix", F::numberReader);
    auto inSec = F::optionalWith<double>(json, "reopenInSec", F::numberReader);
    auto probe = F::optionalWith<catalog::StreamID>(
        json, "probe", [](const nlohmann::json& v, std::string_view) { return F::streamID(v); });
    // Each entry is null for a field that was read, because error() may only be called on a failed
    // result. The list order decides which error is returned: with both openedAt and probe bad, it
    // is the one for openedAt.
    for (const DecodeError* error :
         {reopenAt ? nullptr : &reopenAt.error(), openedAt ? nullptr : &openedAt.error(),
          unix ? nullptr : &unix.error(), inSec ? nullptr : &inSec.error(), probe ? nullptr : &probe.error()})
        if (error)
            return std::unexpected(*error);
    // Dereferencing is valid only after the loop has ruled out errors. It yields an optional, so
    // an absent key stays unset.
    summary.reopenAt = *reopenAt;
    summary.openedAt = *openedAt;
    summary.reopenAtUnix = *unix;
    summary.reopenInSec = *inSec;
    summary.probe = *probe;
    return summary;
}

} // namespace picker
