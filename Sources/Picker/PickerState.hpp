// What the picker keeps between launches: one shuffle bag per genre picked from, the failure
// records of streams, and the feed revision last adopted.
#pragma once

#include <cstdint>
#include <expected>
#include <map>

#include <nlohmann/json.hpp>

#include "Catalog/Identifiers.hpp"
#include "Picker/DecodeError.hpp"
#include "Picker/ShuffleBag.hpp"
#include "Picker/StreamHealth.hpp"

namespace picker {

struct PickerState {
    std::map<catalog::GenreID, ShuffleBag> bags;
    std::map<catalog::StreamID, StreamHealth> health;
    std::int64_t revision = 0;

    // {"bags", "health", "revision"}, all required. An invalid genre or stream id anywhere fails
    // the whole state; nothing is clamped or repaired.
    nlohmann::json encode() const;
    static std::expected<PickerState, DecodeError> decode(const nlohmann::json& json);

    bool operator==(const PickerState&) const = default;
};

} // namespace picker
