/*
 * Decides what a launch resumes and puts the decision into words. The checks in plan() run from
 * the general to the particular: first those that rule out resuming, then those on the stream,
 * which fall back to its genre, and last those on a mix's saved position. Each check relies on the
 * ones before it, so their order matters.
 */
#include "Playback/ResumePolicy.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

namespace playback {

std::optional<catalog::GenreID> ResumePlan::genreID() const
{
    if (auto* plan = asGenre())
        return plan->genre;
    if (auto* plan = asStream())
        return plan->genre;
    return std::nullopt;
}

std::string ResumePlan::description() const
{
    if (auto* plan = asNone())
        return "none (" + plan->reason + ")";
    if (auto* plan = asGenre())
        return "genre " + plan->genre.rawValue();
    const auto& plan = std::get<Stream>(value_);
    std::string text = "stream " + plan.stream.rawValue() + " in " + plan.genre.rawValue();
    if (!plan.startAt)
        return text + " (live edge)";
    const double whole = std::trunc(*plan.startAt);
    // Converting infinity or NaN to an integer is undefined, so those are printed as doubles;
    // 754.9 takes the path below and reads 754.
    if (!std::isfinite(whole))
        return text + " at " + fmt::format("{}", whole) + " s";
    return text + fmt::format(" at {} s", static_cast<std::int64_t>(whole));
}

ResumePlan ResumePolicy::plan(const std::optional<picker::LastSession>& last, const catalog::FeedCatalog& catalog,
                              core::Date now, bool enabled, bool engineReady, const catalog::Calendar& calendar)
{
    if (!enabled)
        return ResumePlan::none("auto-resume is off");
    if (!last)
        return ResumePlan::none("nothing played before");
    if (!last->wasPlaying)
        return ResumePlan::none("was not playing at quit");
    const auto* genre = catalog.genre(last->genre);
    if (!genre)
        return ResumePlan::none("genre " + last->genre.rawValue() + " is gone");
    if (!genre->isInSeason(now, calendar))
        return ResumePlan::none("genre " + last->genre.rawValue() + " is out of season");
    // The genre is now known to exist and be in season, so every later failure can start it afresh
    // instead of giving up.
    if (!last->stream)
        return ResumePlan::genre(last->genre);
    const auto* stream = catalog.stream(*last->stream);
    if (!stream)
        return ResumePlan::genre(last->genre);
    const auto& genres = stream->genres();
    // The stream still exists but is no longer listed under the saved genre.
    if (std::find(genres.begin(), genres.end(), last->genre) == genres.end())
        return ResumePlan::genre(last->genre);
    if (!stream->isRadio() && !engineReady)
        return ResumePlan::genre(last->genre);
    // Anything but a mix starts without a seek, so the age and position of the session do not
    // count for it.
    if (stream->kind() != catalog::StreamKind::mix)
        return ResumePlan::stream(last->genre, stream->id(), std::nullopt);
    const double age = std::chrono::duration<double>(now - last->savedAt).count();
    // A negative age means the clock now stands before the time of saving. 21599 s still passes,
    // 21600 s does not.
    if (age < 0 || age >= maxAge)
        return ResumePlan::genre(last->genre);
    const auto position = last->positionSec;
    // NaN needs the isfinite test, since it would pass the comparison with zero.
    if (!position || !std::isfinite(*position) || *position <= 0)
        return ResumePlan::genre(last->genre);
    // With a duration of 3600 s, a position of 3300 leaves 300 and starts the genre, while 3299
    // resumes. An unknown duration skips the test.
    if (auto duration = stream->durationSec(); duration && static_cast<double>(*duration) - *position <= minRemaining)
        return ResumePlan::genre(last->genre);
    return ResumePlan::stream(last->genre, stream->id(), *position);
}

} // namespace playback
