/*
 * Runs song recognition for the playing stream, on request or automatically, and publishes each
 * phase to the host. identify starts an attempt; runAttempt collects audio, asks the recogniser at
 * set lengths and hands the outcome to finish, which publishes it and lets settle return the
 * status to idle later. snapshotChanged watches the player and, through followSnapshot, starts
 * automatic attempts or cancels running ones. current_ marks the running attempt and serial_ tells
 * attempts apart, so a late coroutine cannot overwrite newer state.
 */
#include "Shell/SongID/SongID.hpp"

#include <cmath>

#include <QTimer>

#include "Audio/SongSampler.hpp"
#include "Core/Monotonic.hpp"
#include "Core/Numbers.hpp"

namespace shell {

using playback::SongIDStatus;
using Phase = playback::SongIDStatus::Phase;

// What the coroutines use without touching the SongID, which may be destroyed while they sleep.
// They share ownership of it.
struct SongID::Attempt {
    std::int64_t serial = 0;
    bool automatic = false;
    std::optional<playback::StreamInfo> stream;
    std::shared_ptr<audio::SongSampler> sampler;
    double start = 0;
    std::shared_ptr<SongRecognizer> recognizer;
    std::shared_ptr<core::Sleeper> sleeper;
    std::function<double()> monotonic;
    core::CancellationToken token;
};

SongID::Clocks SongID::Clocks::system()
{
    // Wall time dates the found songs and schedules automatic attempts. Monotonic time measures
    // the listening limit, so a clock adjustment cannot stretch or cut it.
    return Clocks{
        [] { return std::chrono::system_clock::now(); },
        [] { return static_cast<double>(core::monotonicNanos()) / 1e9; },
        std::make_shared<core::TimerSleeper>(),
    };
}

// self_ holds a pointer back to this object. Coroutines and timers keep only a weak reference to
// it and lock that after each wait, so the lock fails once the object is gone.
SongID::SongID(SongIDHost& controller, std::shared_ptr<SongRecognizer> recognizer, FoundSongs& found, bool automatic,
               Clocks clocks)
    : controller_(controller)
    , recognizer_(std::move(recognizer))
    , found_(found)
    , automatic_(automatic)
    , clocks_(std::move(clocks))
    , log_(core::Log::logger("songs"))
    , self_(std::make_shared<SongID*>(this))
{
}

SongID::~SongID()
{
    shutdown();
}

void SongID::publish(const SongIDStatus& status)
{
    controller_.setSongID(status);
}

void SongID::cancelReset()
{
    if (resetTask_) {
        resetTask_->cancel();
        resetTask_.reset();
    }
}

void SongID::identify(bool automatic)
{
    if (current_)
        return;
    audio::RenderBridge* bridge = controller_.renderBridge();
    if (!bridge)
        return;
    const playback::PlayerSnapshot& snapshot = controller_.snapshot();
    if (!snapshot.canIdentify)
        return;
    cancelReset();
    const std::int64_t s = ++serial_;
    // Copied because snapshot refers to the host's state, which the publish below may change.
    const std::optional<playback::StreamInfo> stream = snapshot.stream;

    // Marked as running before publishing: the publish re-enters snapshotChanged, which must
    // already see an attempt running.
    auto source = std::make_shared<core::CancellationSource>();
    current_ = Current{s, automatic, source};
    publish(SongIDStatus(Phase::listening, automatic, s));
    if (core::MetricsLog* metrics = controller_.metrics())
        metrics->record("songID.start",
                        {{"automatic", automatic}, {"streamId", stream ? stream->id.rawValue() : std::string()}});

    auto attempt = std::make_shared<Attempt>();
    attempt->serial = s;
    attempt->automatic = automatic;
    attempt->stream = stream;
    attempt->sampler = std::make_shared<audio::SongSampler>(*bridge, keptSeconds);
    attempt->start = clocks_.monotonic();
    attempt->recognizer = recognizer_;
    attempt->sleeper = clocks_.sleeper;
    attempt->monotonic = clocks_.monotonic;
    attempt->token = source->token();
    runAttempt(self_, std::move(attempt));
}

// Runs beside runAttempt and keeps moving audio into the sampler, even while the recogniser is
// busy. It stops only when its token is cancelled.
QCoro::Task<> SongID::runPolling(std::shared_ptr<Attempt> attempt, core::CancellationToken token)
{
    while (!token.isCancelled()) {
        attempt->sampler->poll();
        (void)co_await attempt->sleeper->sleep(pollInterval, token);
    }
}

QCoro::Task<> SongID::runAttempt(Weak self, std::shared_ptr<Attempt> attempt)
{
    core::CancellationSource polling;
    runPolling(attempt, polling.token());
    const auto& token = attempt->token;
    const auto& sampler = *attempt->sampler;

    // Stands if no try is made, so an attempt that hears only silence or runs out of time ends as
    // noMatch. Otherwise the last answer received counts: a failed try followed by a silent one
    // ends as failed.
    SongRecognition answer = SongRecognition::noMatch();
    bool cancelled = false;
    for (double checkpoint : checkpoints) {
        bool outOfTime = false;
        while (sampler.duration() < checkpoint) {
            if (token.isCancelled()) {
                cancelled = true;
                break;
            }
            // Covers audio that stops growing, which would otherwise keep this loop waiting
            // forever. It is tested only while waiting for audio; a try in progress is bounded by
            // tryLimit.
            if (attempt->monotonic() - attempt->start > listeningLimit) {
                outOfTime = true;
                break;
            }
            (void)co_await attempt->sleeper->sleep(waitInterval, token);
        }
        if (cancelled || outOfTime)
            break;
        // The inner loop is skipped when enough audio has gathered during the previous try, so a
        // cancellation made meanwhile has to be caught here.
        if (token.isCancelled()) {
            cancelled = true;
            break;
        }
        const float level = sampler.rms();
        // The negated form treats a NaN level as silence too. A silent stretch is noted without
        // asking the recogniser, and listening goes on to the next checkpoint.
        if (!(level > silenceThreshold)) {
            if (auto p = self.lock())
                (*p)->noteTry(sampler.duration(), level, std::nullopt);
            continue;
        }
        // Recorded as the audio handed over: polling goes on while the recogniser works.
        const double heard = sampler.duration();
        answer = co_await recognize(attempt->recognizer, sampler.samples(), tryLimit, attempt->sleeper);
        if (auto p = self.lock())
            (*p)->noteTry(heard, level, answer);
        // A match or a refusal ends the attempt. After noMatch or failed, the next checkpoint
        // tries again with more audio.
        if (answer.kind == SongRecognition::Kind::match || answer.kind == SongRecognition::Kind::unavailable)
            break;
    }
    // The token is read once more because the cancellation may have come during the last try.
    // cancel has already published idle by then, and a late match must not replace it.
    if (!cancelled && !token.isCancelled())
        if (auto p = self.lock())
            (*p)->finish(answer, attempt->serial, attempt->automatic, attempt->stream);
    // An early co_return above would skip this line and leave runPolling going.
    polling.cancel();
}

// Races the recogniser against a timeout. Both sides share one Once, and only the first to claim
// it completes the answer. The loser is not cancelled: a recogniser that replies after the timeout
// finishes its work and its answer is dropped.
QCoro::Task<SongRecognition> SongID::recognize(std::shared_ptr<SongRecognizer> recognizer, std::vector<float> samples,
                                               double timeout, std::shared_ptr<core::Sleeper> sleeper)
{
    auto once = std::make_shared<Once>();
    core::Completion<SongRecognition> done;
    runRecognizer(std::move(recognizer), std::move(samples), once, done);
    runTimeout(std::move(sleeper), timeout, once, done);
    auto answer = co_await done.wait();
    co_return answer ? std::move(*answer) : SongRecognition::failed("no answer");
}

QCoro::Task<> SongID::runRecognizer(std::shared_ptr<SongRecognizer> recognizer, std::vector<float> samples,
                                    std::shared_ptr<Once> once, core::Completion<SongRecognition> done)
{
    SongRecognition answer = co_await recognizer->recognize(std::move(samples), audio::SongSampler::sampleRate);
    if (once->claim())
        done.complete(std::move(answer));
}

QCoro::Task<> SongID::runTimeout(std::shared_ptr<core::Sleeper> sleeper, double timeout, std::shared_ptr<Once> once,
                                 core::Completion<SongRecognition> done)
{
    (void)co_await sleeper->sleep(timeout);
    if (once->claim())
        done.complete(SongRecognition::failed("no answer in " + durationText(timeout)));
}

std::string SongID::durationText(double seconds)
{
    std::string text = core::Numbers::format(seconds);
    // Gives whole numbers a decimal: a value formatted as "10" reads "10.0 seconds", while "2.5"
    // stays as it is. Exponents and infinities are left alone.
    if (std::isfinite(seconds) && text.find_first_of(".eE") == std::string::npos)
        text += ".0";
    return text + " seconds";
}

void SongID::noteTry(double seconds, float rms, const std::optional<SongRecognition>& outcome)
{
    core::MetricsLog* metrics = controller_.metrics();
    if (!metrics)
        return;
    // No outcome means the recogniser was not asked because the level was too low.
    std::string text = "silent";
    if (outcome) {
        switch (outcome->kind) {
        case SongRecognition::Kind::match:
            text = "match";
            break;
        case SongRecognition::Kind::noMatch:
            text = "noMatch";
            break;
        case SongRecognition::Kind::unavailable:
            text = "unavailable: " + outcome->text;
            break;
        case SongRecognition::Kind::failed:
            text = "failed: " + outcome->text;
            break;
        }
    }
    // One decimal, halves away from zero.
    const double rounded = std::round(seconds * 10) / 10;
    metrics->record("songID.try", {{"seconds", rounded}, {"rms", static_cast<double>(rms)}, {"answer", text}});
}

void SongID::finish(const SongRecognition& answer, std::int64_t serial, bool automatic,
                    const std::optional<playback::StreamInfo>& stream)
{
    // Ignores an attempt that was cancelled or replaced while its answer was under way.
    if (!current_ || current_->serial != serial)
        return;
    // Cleared before the publishes below, since they re-enter snapshotChanged, which would
    // otherwise still see an attempt running.
    current_.reset();
    std::string result;
    switch (answer.kind) {
    case SongRecognition::Kind::noMatch:
    case SongRecognition::Kind::failed:
        if (answer.kind == SongRecognition::Kind::failed)
            log_.notice("song ID failed: " + answer.text);
        // The published phase is noMatch for a failure as well; only the log and the metrics tell
        // the two apart.
        result = answer.kind == SongRecognition::Kind::failed ? "failed" : "noMatch";
        publish(SongIDStatus(Phase::noMatch, automatic, serial));
        nextAutoAt_ = core::addSeconds(clocks_.now(), nextAfterNoMatch);
        settle(otherShown, serial);
        break;
    case SongRecognition::Kind::unavailable:
        log_.notice("song ID unavailable: " + answer.text);
        // Stops automatic attempts, because snapshotChanged tests it. identify does not, so one
        // started by hand still runs.
        refused_ = true;
        result = "unavailable";
        publish(SongIDStatus(Phase::unavailable, automatic, serial, std::nullopt, answer.text));
        settle(otherShown, serial);
        break;
    case SongRecognition::Kind::match: {
        const playback::IdentifiedSong song = answer.song.value_or(playback::IdentifiedSong{});
        log_.info("song found: " + song.displayName());
        // Added before the found status goes out, so whoever reacts to that status already finds
        // the song in the list.
        found_.add(song, false, stream, clocks_.now());
        result = "match";
        publish(SongIDStatus(Phase::found, automatic, serial, song));
        nextAutoAt_ = core::addSeconds(clocks_.now(), nextAfterMatch);
        settle(foundShown, serial);
        break;
    }
    }
    if (core::MetricsLog* metrics = controller_.metrics())
        metrics->record("songID.result", {{"result", result}, {"automatic", automatic}});
}

// Replaces any pending reset, so at most one can still return the status to idle.
void SongID::settle(double seconds, std::int64_t serial)
{
    cancelReset();
    resetTask_ = std::make_shared<core::CancellationSource>();
    runSettle(self_, clocks_.sleeper, seconds, serial, resetTask_->token());
}

QCoro::Task<> SongID::runSettle(Weak self, std::shared_ptr<core::Sleeper> sleeper, double seconds, std::int64_t serial,
                                core::CancellationToken token)
{
    (void)co_await sleeper->sleep(seconds, token);
    // A cancelled sleep also returns here, so the token has to be asked before acting.
    if (token.isCancelled())
        co_return;
    auto p = self.lock();
    if (!p)
        co_return;
    SongID& songID = **p;
    // A newer attempt owns the status now, whether it is still running or already showing its own
    // result.
    if (songID.current_ || songID.serial_ != serial)
        co_return;
    songID.publish(SongIDStatus(Phase::idle, false, serial));
}

void SongID::cancel()
{
    if (!current_)
        return;
    // The serial is saved for the publish, which comes after current_ is cleared so that the
    // re-entered snapshotChanged sees no attempt. runAttempt notices the token later and reports
    // nothing.
    const std::int64_t serial = current_->serial;
    current_->task->cancel();
    current_.reset();
    publish(SongIDStatus(Phase::idle, false, serial));
}

// Does the same as cancel but publishes nothing, so the host is not called from the destructor.
void SongID::shutdown()
{
    cancelReset();
    if (current_) {
        current_->task->cancel();
        current_.reset();
    }
}

void SongID::setAutomatic(bool automatic)
{
    if (automatic == automatic_)
        return;
    automatic_ = automatic;
    // Switching on starts with a delay, not with an immediate attempt. Switching off ends a
    // running automatic attempt but leaves one started by hand alone.
    if (automatic)
        nextAutoAt_ = core::addSeconds(clocks_.now(), firstAfterSwitchOn);
    else
        nextAutoAt_.reset();
    if (!automatic && current_ && current_->automatic)
        cancel();
}

bool SongID::needsListening(const playback::PlayerSnapshot& snapshot)
{
    if (snapshot.phase != picker::PlaybackPhase::playing || !snapshot.stream)
        return false;
    // The stream's own track list already names the song.
    if (snapshot.song && snapshot.song->origin == playback::SongNow::Origin::tracklist)
        return false;
    // A radio station that sends a title already says what is playing; an empty title counts as
    // none.
    if (snapshot.stream->source == catalog::SourceKind::radio && snapshot.icyTitle && !snapshot.icyTitle->empty())
        return false;
    return true;
}

void SongID::snapshotChanged(const playback::PlayerSnapshot& snapshot)
{
    std::optional<std::string> id;
    if (snapshot.stream)
        id = snapshot.stream->id.rawValue();
    // With no time set in nextAutoAt_, an attempt is due as soon as the other conditions hold.
    const bool due = automatic_ && !refused_ && !current_ && snapshot.canIdentify && needsListening(snapshot)
                     && (!nextAutoAt_ || clocks_.now() >= *nextAutoAt_);
    const bool notPlaying = snapshot.phase != picker::PlaybackPhase::playing;
    // Goes on only for a new stream, for a running attempt whose playback stopped, or for a due
    // automatic attempt. Other snapshots end here without queuing a timer.
    if (id == streamID_ && !(current_ && notPlaying) && !due)
        return;
    // Decided now, acted on later: this is re-entered from inside our own publishing.
    QTimer::singleShot(0, [weak = Weak(self_), id = std::move(id), due] {
        if (auto p = weak.lock())
            (*p)->followSnapshot(id, due);
    });
}

void SongID::followSnapshot(std::optional<std::string> id, bool due)
{
    if (id == streamID_) {
        // The phase is read afresh, so a pause that ended before this queued call ran does not
        // cancel the attempt.
        if (current_ && controller_.snapshot().phase != picker::PlaybackPhase::playing)
            cancel();
        else if (due && !current_)
            identify(true);
        return;
    }
    // Set before cancel, whose publish re-enters snapshotChanged; with the old id still stored,
    // that would look like another stream change and queue this again.
    streamID_ = id;
    cancelReset();
    cancel();
    // cancel publishes only if an attempt was running. This clears a result still on show, whose
    // timed reset has just been cancelled.
    if (controller_.snapshot().songID.phase != Phase::idle)
        publish(SongIDStatus(Phase::idle, false, serial_));
    // A new stream restarts the wait, so a due flag that came with the change is not acted on.
    nextAutoAt_ = core::addSeconds(clocks_.now(), firstAfterStreamChange);
}

} // namespace shell
