/*
 * Answers whether one source's breaker is open at a given time and converts its record to and from
 * JSON. The state is not stored but derived on each call from reopenAt and trips, so a breaker
 * moves from open to half-open by the passing of time alone, with no call needed. Decoding checks
 * types and names field by field and stops at the first error, returning it instead of a partly
 * filled breaker.
 */
#include "Picker/SourceBreaker.hpp"

#include "Picker/JsonFields.hpp"

namespace picker {

SourceBreaker::State SourceBreaker::state(core::Date now) const
{
    // The time test must come first, since a tripped breaker holds trips while open too. With
    // reopenAt at second 100 it is open at 99 and half-open at 100 exactly.
    if (reopenAt && now < *reopenAt)
        return State::open;
    if (!trips.empty())
        return State::halfOpen;
    return State::closed;
}

// A reopenAt already in the past still counts as content here. Callers that must not lose a probe
// have to test for it separately, as SourceBreakers::set does.
bool SourceBreaker::isPristine() const
{
    return trips.empty() && engineFailuresInARow == 0 && transient.empty() && !reopenAt;
}

std::string_view toString(SourceBreaker::State state)
{
    switch (state) {
    case SourceBreaker::State::closed:
        return "closed";
    case SourceBreaker::State::open:
        return "open";
    case SourceBreaker::State::halfOpen:
        return "halfOpen";
    }
    return "closed";
}

std::optional<SourceBreaker::State> breakerStateFromString(std::string_view rawValue)
{
    // Searching through toString keeps one spelling for both directions; the match is exact,
    // including case.
    for (auto state : {SourceBreaker::State::closed, SourceBreaker::State::open, SourceBreaker::State::halfOpen})
        if (toString(state) == rawValue)
            return state;
    return std::nullopt;
}

nlohmann::json SourceBreaker::encode() const
{
    nlohmann::json tripsJson = nlohmann::json::object();
    for (const auto& [k, count] : trips)
        tripsJson[std::string(toString(k))] = count;
    nlohmann::json marks = nlohmann::json::array();
    for (const auto& mark : transient)
        marks.push_back({{"at", JsonFields::date(mark.at)}, {"stream", mark.stream.rawValue()}});
    nlohmann::json json = {{"trips", tripsJson}, {"engineFailuresInARow", engineFailuresInARow}, {"transient", marks}};
    // Empty optionals are left out rather than written as null, and decode accepts their absence.
    if (kind)
        json["kind"] = std::string(toString(*kind));
    if (openedAt)
        json["openedAt"] = JsonFields::date(*openedAt);
    if (reopenAt)
        json["reopenAt"] = JsonFields::date(*reopenAt);
    return json;
}

std::expected<SourceBreaker, DecodeError> SourceBreaker::decode(const nlohmann::json& json)
{
    namespace F = JsonFields;
    if (auto ok = F::requireObject(json, "a source breaker"); !ok)
        return std::unexpected(ok.error());
    SourceBreaker breaker;
    if (const auto* trips = F::optional(json, "trips")) {
        if (!trips->is_object())
            return std::unexpected(DecodeError{"expected an object for \"trips\""});
        for (const auto& [name, count] : trips->items()) {
            const auto k = breakerKindFromString(name);
            // The skip comes before the count is read, so a malformed count under an unknown name
            // does not fail the decode.
            if (!k)
                continue; // kinds of a later version
            auto n = F::integer(count, name);
            if (!n)
                return std::unexpected(n.error());
            breaker.trips[*k] = *n;
        }
    }
    if (const auto* kind = F::optional(json, "kind")) {
        // get_ptr gives null for anything but a string, so a wrong type ends in the same error as
        // an unknown name instead of an exception. Unlike in trips, an unknown name here fails the
        // whole decode.
        const auto* text = kind->get_ptr<const std::string*>();
        const auto k = text ? breakerKindFromString(*text) : std::nullopt;
        if (!k)
            return std::unexpected(DecodeError{"invalid breaker kind " + kind->dump()});
        breaker.kind = k;
    }
    auto openedAt = F::optionalWith<core::Date>(json, "openedAt", F::dateReader);
    if (!openedAt)
        return std::unexpected(openedAt.error());
    breaker.openedAt = *openedAt;
    auto reopenAt = F::optionalWith<core::Date>(json, "reopenAt", F::dateReader);
    if (!reopenAt)
        return std::unexpected(reopenAt.error());
    breaker.reopenAt = *reopenAt;
    auto engine = F::optionalWith<std::int64_t>(json, "engineFailuresInARow", F::integerReader);
    if (!engine)
        return std::unexpected(engine.error());
    // Two layers: the outer result carries a decode error, the inner optional tells whether the
    // field was there. A missing count means 0.
    breaker.engineFailuresInARow = engine->value_or(0);
    if (const auto* marks = F::optional(json, "transient")) {
        if (!marks->is_array())
            return std::unexpected(DecodeError{"expected an array for \"transient\""});
        for (const auto& mark : *marks) {
            if (auto ok = F::requireObject(mark, "a transient mark"); !ok)
                return std::unexpected(ok.error());
            auto at = F::requiredWith(mark, "at", F::dateReader);
            if (!at)
                return std::unexpected(at.error());
            auto stream = F::requiredWith(mark, "stream",
                                          [](const nlohmann::json& v, std::string_view) { return F::streamID(v); });
            if (!stream)
                return std::unexpected(stream.error());
            // Marks keep their stored order and age; old ones are dropped only when SourceBreakers
            // records the next transient failure.
            breaker.transient.push_back({*at, std::move(*stream)});
        }
    }
    return breaker;
}

} // namespace picker
