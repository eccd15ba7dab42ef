// One circuit breaker per stream source: stops picks from a source that answers with bot checks,
// whose streams fail in the resolver engine, or fail transiently across several streams.
//
// youtubeLive shares the youtube entry, radio never gets one, and a pristine entry without a probe
// is removed rather than stored. Per attempt: blocked() while building the pick context,
// notePicked() after the pick, then one of recordSuccess, recordFailure or releaseProbe.
#pragma once

#include <expected>
#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "Catalog/Identifiers.hpp"
#include "Catalog/SourceKind.hpp"
#include "Core/TimeSource.hpp"
#include "Picker/BreakerEvent.hpp"
#include "Picker/BreakerSummary.hpp"
#include "Picker/DecodeError.hpp"
#include "Picker/FailureClass.hpp"
#include "Picker/SourceBreaker.hpp"

namespace picker {

struct SourceBreakers {
    std::map<catalog::SourceKind, SourceBreaker> platforms;

    // The source's breaker (youtubeLive reads youtube's), fresh when none is stored.
    SourceBreaker operator[](catalog::SourceKind source) const;
    // Stores it under the mapped source; a pristine breaker without a probe removes the entry.
    void set(catalog::SourceKind source, SourceBreaker breaker);

    SourceBreaker::State state(catalog::SourceKind source, core::Date now) const;
    // Open sources, and half-open ones for background picks or while a probe is out; youtubeLive
    // goes with youtube.
    std::set<catalog::SourceKind> blocked(core::Date now, bool background) const;
    std::map<catalog::SourceKind, core::Date> openUntil(core::Date now) const;

    // The first pick of a half-open source without a probe becomes its probe.
    void notePicked(catalog::SourceKind source, const catalog::StreamID& stream, core::Date now);
    // The attempt on the stream ended without a verdict.
    void releaseProbe(const catalog::StreamID& stream);
    BreakerEvent recordSuccess(catalog::SourceKind source, const catalog::StreamID& stream, core::Date now);
    BreakerEvent recordFailure(catalog::SourceKind source, const catalog::StreamID& stream, FailureClass failure,
                               core::Date now);

    // Keyed by the source raw value; one per stored breaker.
    std::map<std::string, BreakerSummary> summary(core::Date now) const;

    // An object keyed by source raw values; the probe is never written. Reading: "youtube" and
    // "youtube-live" both give the youtube entry (the first met wins), unknown names are dropped;
    // a bad kind, date or stream id fails the whole value.
    nlohmann::json encode() const;
    static std::expected<SourceBreakers, DecodeError> decode(const nlohmann::json& json);

    bool operator==(const SourceBreakers&) const = default;
};

nlohmann::json encode(const std::map<std::string, BreakerSummary>& summary);

} // namespace picker
