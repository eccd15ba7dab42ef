/*
 * Polls a JSON state file until it shows what a query asks for. wait() fills in a missing clock or
 * sleeper and starts the coroutine waitFor(), which on each round reads the file, turns it into a
 * DebugStateSample and tests it with matches(). An unreadable file or bad JSON gives no sample and
 * is tried again, while a key of the wrong type only leaves its field empty. The deadline is
 * checked after the read, so the file is tried at least once.
 */
#include "Core/DebugStateQuery.hpp"

#include "Core/FileBytes.hpp"

#include "Core/Json.hpp"

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

namespace core {

namespace {

using JsonValue = nlohmann::json;

std::optional<std::string> stringAt(const JsonValue& object, std::string_view key)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

std::optional<std::string> nestedStringAt(const JsonValue& object, std::string_view outer, std::string_view key)
{
    auto found = object.find(outer);
    if (found == object.end() || !found->is_object())
        return std::nullopt;
    return stringAt(*found, key);
}

// Takes a boolean or the numbers 0 and 1: 1.0 gives true, while 2 or the string "true" gives none.
std::optional<bool> resumedAt(const JsonValue& object)
{
    auto found = object.find("resumed");
    if (found == object.end())
        return std::nullopt;
    if (found->is_boolean())
        return found->get<bool>();
    if (found->is_number()) {
        const double d = found->get<double>();
        if (d == 0)
            return false;
        if (d == 1)
            return true;
    }
    return std::nullopt;
}

std::optional<std::int32_t> pidAt(const JsonValue& object)
{
    auto found = object.find("pid");
    if (found == object.end())
        return std::nullopt;
    if (found->is_boolean())
        return found->get<bool>() ? 1 : 0;
    if (!found->is_number())
        return std::nullopt;
    // Truncated before the range check, so 2147483647.9 still passes as 2147483647. The check has
    // to precede the cast, which is undefined for a double outside the target's range.
    const double truncated = std::trunc(found->get<double>());
    // A value no 32-bit integer can hold is no pid at all.
    if (!std::isfinite(truncated) || truncated < std::numeric_limits<std::int32_t>::min()
        || truncated > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(truncated);
}

std::optional<std::string> readWholeFile(const std::filesystem::path& file)
{
    auto bytes = FileBytes::read(file);
    if (!bytes)
        return std::nullopt;
    return std::move(*bytes);
}

QCoro::Task<DebugStateWaitResult> waitFor(DebugStateQuery query, std::filesystem::path file, double timeout,
                                          double interval, std::shared_ptr<const TimeSource> clock,
                                          std::shared_ptr<Sleeper> sleeper)
{
    // NaN and negative time-outs read once.
    const Date deadline = deadlineAfter(clock->now(), timeout);
    DebugStateWaitResult result;
    while (true) {
        if (auto bytes = readWholeFile(file)) {
            if (auto sample = DebugStateSample::fromJSON(*bytes)) {
                // Kept through later rounds that read nothing, so a time-out still reports the
                // latest good sample.
                result.last = sample;
                if (query.matches(*sample)) {
                    result.matched = std::move(sample);
                    co_return result;
                }
            }
        }
        // The sleep is not shortened to the time left: with a time-out of 1 and an interval of 5,
        // the last read comes about 5 seconds in.
        if (clock->now() >= deadline)
            co_return result;
        // A failed sleep just means reading again at once.
        (void)co_await sleeper->sleep(interval);
    }
}

} // namespace

std::optional<DebugStateSample> DebugStateSample::fromJSON(std::string_view bytes)
{
    auto parsed = Json::parse(bytes);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const JsonValue& top = *parsed;
    DebugStateSample sample;
    sample.state = stringAt(top, "state");
    sample.genre = stringAt(top, "genre");
    sample.streamID = nestedStringAt(top, "stream", "id");
    sample.resumed = resumedAt(top);
    sample.pid = pidAt(top);
    sample.nowPlayingState = nestedStringAt(top, "nowPlaying", "playbackState");
    return sample;
}

std::string DebugStateSample::summary() const
{
    const auto orDash = [](const std::optional<std::string>& value) { return value.value_or("-"); };
    std::string resumedText = resumed ? (*resumed ? "true" : "false") : "-";
    return "state=" + orDash(state) + " genre=" + orDash(genre) + " stream=" + orDash(streamID)
           + " resumed=" + resumedText;
}

// Conditions that are set must all hold and unset ones are skipped, so an empty query matches any
// sample. A value absent from the sample fails a condition set on it.
bool DebugStateQuery::matches(const DebugStateSample& sample) const
{
    if (!states.empty() && !(sample.state && states.contains(*sample.state)))
        return false;
    if (genre && sample.genre != genre)
        return false;
    // A sample without a stream ID fails too: the wait is for a different stream, not for none.
    if (streamNot && !(sample.streamID && *sample.streamID != *streamNot))
        return false;
    if (resumed && sample.resumed != resumed)
        return false;
    if (nowPlayingState && sample.nowPlayingState != nowPlayingState)
        return false;
    return true;
}

QCoro::Task<DebugStateWaitResult> DebugStateQuery::wait(std::filesystem::path file, double timeout, double interval,
                                                        std::shared_ptr<const TimeSource> clock,
                                                        std::shared_ptr<Sleeper> sleeper) const
{
    if (!clock)
        clock = std::make_shared<SystemTimeSource>();
    if (!sleeper)
        sleeper = std::make_shared<TimerSleeper>();
    // Passing `*this` by value puts a copy in the coroutine's frame; a member coroutine would keep
    // only the pointer across its sleeps.
    return waitFor(*this, std::move(file), timeout, interval, std::move(clock), std::move(sleeper));
}

} // namespace core
