// The result of recording one success or failure on the source breakers.
#pragma once

#include <optional>
#include <string_view>

#include "Catalog/SourceKind.hpp"
#include "Core/TimeSource.hpp"
#include "Picker/BreakerKind.hpp"

namespace picker {

struct BreakerEvent {
    enum class Change {
        tripped,
        reset,
        counted,
        ignored,
    };

    catalog::SourceKind platform; // after mapping: youtube for a youtubeLive stream
    Change change = Change::ignored;
    // Set only with `tripped`.
    std::optional<BreakerKind> kind;
    std::optional<core::Date> reopenAt;
    std::optional<double> duration; // seconds
    // This failure brought the engine-failure count to its threshold, whatever the change.
    bool engineFailuresTripped = false;

    bool operator==(const BreakerEvent&) const = default;
};

// The raw value equals the case name.
std::string_view toString(BreakerEvent::Change change);

} // namespace picker
