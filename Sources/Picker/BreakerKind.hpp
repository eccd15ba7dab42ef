// Why a source's circuit breaker tripped, and how long each trip keeps it open.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace picker {

enum class BreakerKind {
    botCheck,
    engine,
    transient,
};

inline constexpr std::array<BreakerKind, 3> allBreakerKinds = {BreakerKind::botCheck, BreakerKind::engine,
                                                               BreakerKind::transient};

// The raw value equals the case name.
std::string_view toString(BreakerKind kind);
std::optional<BreakerKind> breakerKindFromString(std::string_view rawValue);

namespace BreakerPolicy {

inline constexpr std::int64_t engineFailuresToTrip = 2;
inline constexpr std::int64_t transientFailuresToTrip = 3;
inline constexpr std::int64_t transientDistinctStreams = 2;
inline constexpr double transientWindow = 600; // seconds

// Open times in seconds: base × 2^trips, the exponent clamped to 0…16, at most cap.
struct Schedule {
    double base = 0;
    double cap = 0;

    double duration(std::int64_t afterTrips) const;

    bool operator==(const Schedule&) const = default;
};

Schedule schedule(BreakerKind kind);

} // namespace BreakerPolicy

} // namespace picker
