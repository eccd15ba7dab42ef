/*
 * Turns the picker's saved state into a JSON object and back. Encoding hands every bag and health
 * record to its own encode; decoding reads the bags, the health records and the revision in that
 * order and returns the first error it meets, so a state comes back whole or not at all.
 */
#include "Picker/PickerState.hpp"

#include "Picker/JsonFields.hpp"

namespace picker {

nlohmann::json PickerState::encode() const
{
    namespace F = JsonFields;
    return {
        {"bags", F::idObject(bags, [](const ShuffleBag& bag) { return bag.encode(); })},
        {"health", F::idObject(health, [](const StreamHealth& record) { return record.encode(); })},
        {"revision", revision},
    };
}

std::expected<PickerState, DecodeError> PickerState::decode(const nlohmann::json& json)
{
    namespace F = JsonFields;
    if (auto ok = F::requireObject(json, "the picker state"); !ok)
        return std::unexpected(ok.error());
    auto bags = F::requiredWith(json, "bags", [](const nlohmann::json& v, std::string_view key) {
        // One malformed bag fails the whole read, since its error travels out through idObject and
        // requiredWith instead of the entry being dropped.
        return F::idObject<catalog::GenreID, ShuffleBag>(v, key,
                                                         [](const nlohmann::json& m) { return ShuffleBag::decode(m); });
    });
    if (!bags)
        return std::unexpected(bags.error());
    auto health = F::requiredWith(json, "health", [](const nlohmann::json& v, std::string_view key) {
        return F::idObject<catalog::StreamID, StreamHealth>(
            v, key, [](const nlohmann::json& m) { return StreamHealth::decode(m); });
    });
    if (!health)
        return std::unexpected(health.error());
    auto revision = F::requiredWith(json, "revision", F::integerReader);
    if (!revision)
        return std::unexpected(revision.error());
    // Assembled only after the three reads succeeded, so the moves can't take from a failed
    // result.
    PickerState state;
    state.bags = std::move(*bags);
    state.health = std::move(*health);
    state.revision = *revision;
    return state;
}

} // namespace picker
