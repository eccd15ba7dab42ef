// The listener's transport commands and the launch resume: each refused under an audio fault,
// then prepared, counted in userSerial and dispatched with its trigger.
#include "Playback/PlaybackController.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "Playback/SourceKey.hpp"

namespace playback {

namespace {

// A start position applies to a mix only; a launch resume also keeps a position of 0.
bool usesStart(const catalog::StreamRef& stream, std::optional<double> startAt, bool launch)
{
    // Without the launch flag a start of 0 counts as no start, and a NaN also fails the > 0 test.
    // With it, 0 is kept, so a mix saved at its very beginning resumes there.
    if (!startAt || stream.isRadio() || stream.kind() != catalog::StreamKind::mix)
        return false;
    return launch || *startAt > 0;
}

} // namespace

// Two modes take over before the plain path. Favourites mode without a genre goes to
// startFavourites(), which finds the genre that selectGenre needs; genre shuffle goes to
// surpriseMe(), except in the offline phase, where the ordinary next event is dispatched.
void PlaybackController::next()
{
    if (audioFault_) {
        publish();
        return;
    }
    if (favouritesMode_ && !session_.genre) {
        startFavourites();
        return;
    }
    if (shuffleGenres_ && !favouritesMode_ && session_.genre && session_.phase != picker::PlaybackPhase::offline) {
        surpriseMe();
        return;
    }
    ensurePrepared();
    ++userSerial_;
    // The trigger is set just for the length of the dispatch. Were it left behind, a later
    // dispatch that sets none, such as pause(), would find a stale one.
    pendingTrigger_ = Trigger::now("next");
    dispatch(picker::SessionEvent::next{});
    pendingTrigger_.reset();
}

// Does nothing when no earlier stream can be found, so userSerial_ stays as it was. The entries
// that previousStream() took off the back stack are gone even then.
void PlaybackController::previous()
{
    if (audioFault_) {
        publish();
        return;
    }
    auto stream = previousStream();
    if (!stream)
        return;
    ensurePrepared();
    ++userSerial_;
    pendingTrigger_ = Trigger::now("previous");
    dispatch(picker::SessionEvent::playStream{*stream});
    pendingTrigger_.reset();
}

// Pops backStack_ until an id resolves to a stream other than the current one, then falls back to
// the history. With C playing and a stack of A, B, C, it drops C, returns B and leaves A for the
// next call.
std::optional<catalog::StreamRef> PlaybackController::previousStream()
{
    const std::optional<catalog::StreamID> current =
        session_.current ? std::optional<catalog::StreamID>(session_.current->id()) : std::nullopt;
    if (current && !backStack_.empty() && backStack_.back() == *current)
        backStack_.pop_back();
    while (!backStack_.empty()) {
        const catalog::StreamID id = backStack_.back();
        backStack_.pop_back();
        if (current && id == *current)
            continue;
        if (auto stream = library_.stream(id, catalog_))
            return stream;
    }
    // The history is read from the newest entry back and is not consumed, unlike the stack above.
    for (auto entry = library_.history.rbegin(); entry != library_.history.rend(); ++entry) {
        if (current && entry->stream == *current)
            continue;
        if (auto stream = library_.stream(entry->stream, catalog_))
            return stream;
    }
    return std::nullopt;
}

// Plays a stream known by id; an id that does not resolve changes nothing. This call can end
// favourites mode but not start it: the mode survives only if it was on and the id is a favourite.
void PlaybackController::play(const catalog::StreamID& id, std::optional<double> startAt)
{
    if (audioFault_) {
        publish();
        return;
    }
    auto stream = library_.stream(id, catalog_);
    if (!stream)
        return;
    favouritesMode_ =
        favouritesMode_
        && std::find(library_.favourites.begin(), library_.favourites.end(), id) != library_.favourites.end();
    // The start is stored with its stream id. The reset in the other branch matters as much,
    // because a start left from an earlier request would otherwise still be pending for this one.
    if (usesStart(*stream, startAt, false))
        pendingStart_ = PendingStart{stream->id(), *startAt};
    else
        pendingStart_.reset();
    ensurePrepared();
    ++userSerial_;
    pendingTrigger_ = Trigger::now("playStream");
    dispatch(picker::SessionEvent::playStream{*stream});
    pendingTrigger_.reset();
}

// Plays a stream handed over as a full record. If the catalogue has the same id, the call goes to
// the overload above, so the catalogue's record is used instead of the caller's and favourites
// mode can survive.
void PlaybackController::play(const catalog::StreamRef& adHoc, std::optional<double> startAt)
{
    if (audioFault_) {
        publish();
        return;
    }
    if (catalog_.stream(adHoc.id())) {
        play(adHoc.id(), startAt);
        return;
    }
    favouritesMode_ = false;
    openedLinks_.insert(adHoc.id());
    if (usesStart(adHoc, startAt, false))
        pendingStart_ = PendingStart{adHoc.id(), *startAt};
    else
        pendingStart_.reset();
    recordMetric("openURL", {{"streamId", adHoc.id().rawValue()}, {"source", sourceKey(adHoc)}});
    ensurePrepared();
    ++userSerial_;
    pendingTrigger_ = Trigger::now("openURL");
    dispatch(picker::SessionEvent::playStream{adHoc});
    pendingTrigger_.reset();
}

// The paused phase is tested before favourites mode, because the other order would start a new
// favourites pick instead of continuing the paused stream.
void PlaybackController::play()
{
    if (audioFault_) {
        publish();
        return;
    }
    if (session_.phase == picker::PlaybackPhase::paused) {
        resumeFromPause();
        return;
    }
    if (favouritesMode_ && !session_.genre) {
        startFavourites();
        return;
    }
    ensurePrepared();
    ++userSerial_;
    pendingTrigger_ = Trigger::now("play");
    dispatch(picker::SessionEvent::play{});
    pendingTrigger_.reset();
}

// Continues a paused stream or, for anything but a mix that was paused too long, reloads it. The
// audio fault test is left to play(), which makes it before calling here.
void PlaybackController::resumeFromPause()
{
    const auto dispatchPlay = [this] {
        ensurePrepared();
        ++userSerial_;
        pendingTrigger_ = Trigger::now("play");
        dispatch(picker::SessionEvent::play{});
        pendingTrigger_.reset();
    };
    if (!session_.current) {
        dispatchPlay();
        return;
    }
    const catalog::StreamRef stream = *session_.current;
    // With no recorded pause time the length counts as 0, which leads to a plain play. The
    // comparison below uses the unrounded value: a pause of 90.6 s is compared as 90.6 but
    // reported as 91.
    const double paused = pausedAt_ ? std::chrono::duration<double>(time_->now() - *pausedAt_).count() : 0.0;
    if (stream.kind() != catalog::StreamKind::mix && paused > configuration_.timings.liveReloadAfter) {
        ++counters_.liveReloads;
        const auto seconds = static_cast<std::int64_t>(std::llround(paused));
        recordMetric("liveReload",
                     {{"streamId", stream.id().rawValue()}, {"source", sourceKey(stream)}, {"pausedSec", seconds}});
        log_.info(fmt::format("live stream paused {} s: reloading at the live edge", seconds));
        pausedAt_.reset();
        ensurePrepared();
        ++userSerial_;
        pendingTrigger_ = Trigger::now("liveReload", true);
        dispatch(picker::SessionEvent::reloadCurrent{});
        pendingTrigger_.reset();
        return;
    }
    dispatchPlay();
}

// Goes straight to the session without a fault test, preparation or a step of userSerial_, so it
// is dispatched under an audio fault too.
void PlaybackController::pause()
{
    dispatch(picker::SessionEvent::pause{});
}

// Only the playing phase pauses. Every other phase, buffering and tuning included, goes through
// play() and its fault test.
void PlaybackController::togglePause()
{
    if (session_.phase == picker::PlaybackPhase::playing)
        dispatch(picker::SessionEvent::pause{});
    else
        play();
}

void PlaybackController::stop()
{
    dispatch(picker::SessionEvent::stop{});
}

void PlaybackController::retry()
{
    if (audioFault_) {
        publish();
        return;
    }
    ensurePrepared();
    ++userSerial_;
    pendingTrigger_ = Trigger::now("retry");
    dispatch(picker::SessionEvent::retry{});
    pendingTrigger_.reset();
}

// Turns favourites mode on and selects a genre, because the session event needs one. The order is
// the session's genre, the first genre of the first favourite that resolves, then the first genre
// on offer. With no favourites or no genre at all it returns before changing any state.
void PlaybackController::startFavourites()
{
    if (audioFault_) {
        publish();
        return;
    }
    if (library_.favourites.empty())
        return;
    std::optional<catalog::GenreID> genre = session_.genre;
    if (!genre) {
        for (const auto& id : library_.favourites) {
            if (auto stream = library_.stream(id, catalog_)) {
                if (!stream->genres().empty())
                    genre = stream->genres().front();
                // The search ends at the first favourite that resolves, even if that one lists no
                // genre; the choice then falls to the genres on offer.
                break;
            }
        }
    }
    if (!genre) {
        const auto offered = genres();
        if (offered.empty())
            return;
        genre = offered.front().id;
    }
    favouritesMode_ = true;
    // Both the scheduled prefetch and the one under way were set up before this start, so neither
    // may supply the next stream.
    if (prefetchWork_) {
        prefetchWork_->cancel();
        prefetchWork_.reset();
    }
    if (prefetch_) {
        if (prefetch_->task)
            prefetch_->task->cancel();
        prefetch_.reset();
    }
    recordMetric("favourites.start", {{"count", library_.favourites.size()}});
    ensurePrepared();
    ++userSerial_;
    pendingTrigger_ = Trigger::now("favourites");
    dispatch(picker::SessionEvent::selectGenre{*genre});
    pendingTrigger_.reset();
}

void PlaybackController::resume(const ResumePlan& plan, double fadeSeconds)
{
    // Stored ahead of the fault test, so the plan is on record even when nothing is started.
    resumePlan_ = plan;
    if (audioFault_) {
        publish();
        return;
    }
    if (plan.asNone()) {
        scheduleDebugState(true);
        return;
    }
    if (const auto* genrePlan = plan.asGenre()) {
        if (!catalog_.genre(genrePlan->genre))
            return;
        didAutoResume_ = true;
        player_->fadeIn(fadeSeconds);
        recordMetric("resume", {{"plan", "genre"}, {"genre", genrePlan->genre.rawValue()}});
        ensurePrepared();
        ++userSerial_;
        pendingTrigger_ = Trigger::now("resume");
        dispatch(picker::SessionEvent::selectGenre{genrePlan->genre});
        pendingTrigger_.reset();
        return;
    }
    // A plan that is neither none nor a genre must hold a stream, since the result is dereferenced
    // without a test.
    const auto& streamPlan = *plan.asStream();
    const auto* stream = catalog_.stream(streamPlan.stream);
    if (!catalog_.genre(streamPlan.genre) || !stream) {
        // An unknown stream or genre falls back to the genre plan. This replaces resumePlan_ as
        // well, and the second call ends quietly if the genre is unknown too.
        resume(ResumePlan::genre(streamPlan.genre), fadeSeconds);
        return;
    }
    const catalog::StreamRef ref = *stream;
    didAutoResume_ = true;
    player_->fadeIn(fadeSeconds);
    if (usesStart(ref, streamPlan.startAt, true))
        pendingStart_ = PendingStart{ref.id(), *streamPlan.startAt};
    else
        pendingStart_.reset();
    nlohmann::json fields = {
        {"plan", "stream"}, {"genre", streamPlan.genre.rawValue()}, {"streamId", ref.id().rawValue()}};
    // The finite test must come first, because rounding a NaN or an infinity to an integer has no
    // defined result. A start of 12.6 is recorded as 13.
    if (streamPlan.startAt && std::isfinite(*streamPlan.startAt))
        fields["startAt"] = std::llround(*streamPlan.startAt);
    recordMetric("resume", fields);
    ensurePrepared();
    ++userSerial_;
    // One trigger value serves both dispatches, and userSerial_ rises once, so choosing the genre
    // and starting the stream count as a single request.
    const Trigger trigger = Trigger::now("resume");
    pendingTrigger_ = trigger;
    dispatch(picker::SessionEvent::selectGenre{streamPlan.genre});
    // The pick that selectGenre started gives way to the stream itself.
    ++pickToken_;
    pendingTrigger_ = trigger;
    dispatch(picker::SessionEvent::playStream{ref});
    pendingTrigger_.reset();
}

} // namespace playback
