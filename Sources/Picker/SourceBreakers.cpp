/*
 * Keeps one breaker per source and turns playback results into trips, resets and blocked sources.
 * A caller asks blocked before picking, reports the pick with notePicked so that a half-open
 * source gets its single probe, and then reports the outcome with recordSuccess or recordFailure,
 * or gives the probe back with releaseProbe. Updates mostly work on a copy from operator[] that
 * set writes back. A source without an entry counts as closed, and entries with nothing to
 * remember are removed.
 */
#include "Picker/SourceBreakers.hpp"

#include <chrono>
#include <cmath>

#include "Picker/JsonFields.hpp"

namespace picker {

using catalog::SourceKind;
using catalog::StreamID;

namespace {

// Both YouTube kinds share one breaker, stored under youtube. Lookups and writes by source must
// pass through here, or the two would trip separately.
SourceKind mapped(SourceKind source)
{
    return source == SourceKind::youtubeLive ? SourceKind::youtube : source;
}

double secondsBetween(core::Date from, core::Date to)
{
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

// Returns a copy, so a change to it has no effect until it goes back through set.
SourceBreaker SourceBreakers::operator[](SourceKind source) const
{
    const auto it = platforms.find(mapped(source));
    return it == platforms.end() ? SourceBreaker{} : it->second;
}

void SourceBreakers::set(SourceKind source, SourceBreaker breaker)
{
    const auto key = mapped(source);
    // A probe alone keeps the entry alive, since isPristine does not look at it.
    if (breaker.isPristine() && !breaker.probe)
        platforms.erase(key);
    else
        platforms.insert_or_assign(key, std::move(breaker));
}

SourceBreaker::State SourceBreakers::state(SourceKind source, core::Date now) const
{
    return (*this)[source].state(now);
}

std::set<SourceKind> SourceBreakers::blocked(core::Date now, bool background) const
{
    std::set<SourceKind> result;
    for (const auto& [source, breaker] : platforms) {
        const bool open = breaker.reopenAt && now < *breaker.reopenAt;
        // A half-open source is closed to background picks altogether, and to user picks only
        // while a probe is out.
        const bool halfOpenHeld = !breaker.trips.empty() && (background || breaker.probe);
        if (open || halfOpenHeld)
            result.insert(source);
    }
    // The map holds only the shared youtube key, so the live kind has to be added for callers that
    // compare unmapped kinds.
    if (result.contains(SourceKind::youtube))
        result.insert(SourceKind::youtubeLive);
    return result;
}

std::map<SourceKind, core::Date> SourceBreakers::openUntil(core::Date now) const
{
    std::map<SourceKind, core::Date> result;
    for (const auto& [source, breaker] : platforms)
        if (breaker.reopenAt && now < *breaker.reopenAt)
            result.emplace(source, *breaker.reopenAt);
    return result;
}

void SourceBreakers::notePicked(SourceKind source, const StreamID& stream, core::Date now)
{
    auto breaker = (*this)[source];
    // Only the first pick on a half-open breaker becomes the probe; a later one must not replace
    // it, or the failure of the first would no longer be recognised as the probe's.
    if (breaker.state(now) != SourceBreaker::State::halfOpen || breaker.probe)
        return;
    breaker.probe = stream;
    set(source, std::move(breaker));
}

void SourceBreakers::releaseProbe(const StreamID& stream)
{
    for (auto it = platforms.begin(); it != platforms.end();) {
        // An empty probe never equals a stream. The trips stay, so the breaker remains half-open
        // and the next pick can become the probe.
        if (it->second.probe == stream) {
            it->second.probe.reset();
            if (it->second.isPristine()) {
                it = platforms.erase(it);
                continue;
            }
        }
        ++it;
    }
}

BreakerEvent SourceBreakers::recordSuccess(SourceKind source, const StreamID&, core::Date)
{
    const auto key = mapped(source);
    const auto breaker = (*this)[key];
    const bool untouched = breaker.isPristine() && !breaker.probe;
    // Any success clears the source, whether or not it came from the probe: trips, marks, the
    // engine count and even a reopen time still ahead are gone, and the next trip starts again at
    // the first step of its schedule.
    platforms.erase(key);
    return BreakerEvent{key,          untouched ? BreakerEvent::Change::ignored : BreakerEvent::Change::reset,
                        std::nullopt, std::nullopt,
                        std::nullopt, false};
}

BreakerEvent SourceBreakers::recordFailure(SourceKind source, const StreamID& stream, FailureClass failure,
                                           core::Date now)
{
    using Change = BreakerEvent::Change;
    const auto key = mapped(source);
    BreakerEvent event{key, Change::ignored, std::nullopt, std::nullopt, std::nullopt, false};
    if (key == SourceKind::radio)
        return event;

    SourceBreaker b = (*this)[key];
    bool wasProbe = false;
    // The probe is freed whatever the failure class. An unavailable stream therefore says nothing
    // about the source: the breaker stays half-open and another pick may probe it.
    if (b.probe == stream) {
        b.probe.reset();
        wasProbe = true;
    }
    const auto st = b.state(now);
    const bool probeFailed = st == SourceBreaker::State::halfOpen && wasProbe;

    std::optional<BreakerKind> candidate;
    switch (failure) {
    case FailureClass::unavailable:
        event.change = Change::ignored;
        break;
    case FailureClass::transient: {
        b.transient.push_back({now, stream});
        // A mark exactly as old as the window still counts; only older ones go.
        std::erase_if(b.transient, [&](const SourceBreaker::Mark& mark) {
            return secondsBetween(mark.at, now) > BreakerPolicy::transientWindow;
        });
        std::set<StreamID> distinct;
        for (const auto& mark : b.transient)
            distinct.insert(mark.stream);
        const auto count = static_cast<std::int64_t>(b.transient.size());
        // Enough failures must also come from enough different streams, so that the count alone
        // does not trip the source. A failed probe trips it at once.
        if ((count >= BreakerPolicy::transientFailuresToTrip
             && static_cast<std::int64_t>(distinct.size()) >= BreakerPolicy::transientDistinctStreams)
            || probeFailed)
            candidate = BreakerKind::transient;
        else
            event.change = Change::counted;
        break;
    }
    case FailureClass::engine:
        ++b.engineFailuresInARow;
        // Only a trip or a success sets this count back to 0; failures of other classes leave it.
        // The flag in the event is raised even if the breaker is already open and the change ends
        // up as ignored.
        if (b.engineFailuresInARow >= BreakerPolicy::engineFailuresToTrip) {
            event.engineFailuresTripped = true;
            b.engineFailuresInARow = 0;
            candidate = BreakerKind::engine;
        } else if (probeFailed) {
            candidate = BreakerKind::engine;
        } else {
            event.change = Change::counted;
        }
        break;
    case FailureClass::botCheck:
        candidate = BreakerKind::botCheck;
        break;
    }

    if (candidate) {
        // Failures that arrive while open, such as those of attempts begun before the trip,
        // neither extend the wait nor add a trip.
        if (st == SourceBreaker::State::open) {
            event.change = Change::ignored;
        } else {
            // Each kind climbs its own schedule: its first trip asks for duration(0) and stores 1,
            // its second asks for duration(1).
            const std::int64_t n = b.trips.contains(*candidate) ? b.trips.at(*candidate) : 0;
            const double duration = BreakerPolicy::schedule(*candidate).duration(n);
            b.trips[*candidate] = n + 1;
            b.kind = candidate;
            b.openedAt = now;
            core::Date reopen = core::addSeconds(now, duration);
            if (b.reopenAt && *b.reopenAt > now && *b.reopenAt > reopen)
                reopen = *b.reopenAt;
            b.reopenAt = reopen;
            // Marks that caused this trip must not count towards the next one, which could
            // otherwise follow from a single new failure if the window outlasts the wait.
            if (*candidate == BreakerKind::transient)
                b.transient.clear();
            event.change = Change::tripped;
            event.kind = candidate;
            event.reopenAt = reopen;
            event.duration = duration;
        }
    }
    set(key, std::move(b));
    return event;
}

std::map<std::string, BreakerSummary> SourceBreakers::summary(core::Date now) const
{
    std::map<std::string, BreakerSummary> result;
    for (const auto& [source, breaker] : platforms) {
        BreakerSummary s;
        s.state = breaker.state(now);
        s.kind = breaker.kind;
        s.reopenAt = breaker.reopenAt;
        s.openedAt = breaker.openedAt;
        if (breaker.reopenAt) {
            s.reopenAtUnix = core::secondsSince1970(*breaker.reopenAt);
            // Rounded to tenths, so 12.34 becomes 12.3. The value turns negative once the reopen
            // time has passed, as reopenAt stays set until a success.
            s.reopenInSec = std::round(secondsBetween(now, *breaker.reopenAt) * 10) / 10;
        }
        for (const auto& [kind, count] : breaker.trips)
            s.trips[std::string(toString(kind))] = count;
        s.engineFailuresInARow = breaker.engineFailuresInARow;
        s.recentTransient = static_cast<std::int64_t>(breaker.transient.size());
        s.probe = breaker.probe;
        result.emplace(std::string(catalog::toString(source)), std::move(s));
    }
    return result;
}

nlohmann::json SourceBreakers::encode() const
{
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [source, breaker] : platforms)
        json[std::string(catalog::toString(source))] = breaker.encode();
    return json;
}

std::expected<SourceBreakers, DecodeError> SourceBreakers::decode(const nlohmann::json& json)
{
    if (auto ok = JsonFields::requireObject(json, "the source breakers"); !ok)
        return std::unexpected(ok.error());
    SourceBreakers breakers;
    // Kept apart from platforms because the first name claims the key even when its breaker is
    // pristine and not stored.
    std::set<SourceKind> seen;
    for (const auto& [name, member] : json.items()) {
        const auto source = catalog::sourceKindFromString(name);
        if (!source)
            continue; // sources of a later version
        // Decoded before the duplicate check, so a malformed entry fails the whole read even if it
        // would have been dropped.
        auto breaker = SourceBreaker::decode(member);
        if (!breaker)
            return std::unexpected(breaker.error());
        const auto key = mapped(*source);
        // Both "youtube" and "youtube-live": the first met (in key order, "youtube") is kept.
        if (!seen.insert(key).second)
            continue;
        // Keep the no-pristine-entries rule for what is read as well.
        if (breaker->isPristine())
            continue;
        breakers.platforms.emplace(key, std::move(*breaker));
    }
    return breakers;
}

nlohmann::json encode(const std::map<std::string, BreakerSummary>& summary)
{
    nlohmann::json json = nlohmann::json::object();
    // Sources without a breaker entry do not appear, so a reader has to take absence as closed.
    for (const auto& [name, s] : summary)
        json[name] = s.encode();
    return json;
}

} // namespace picker
