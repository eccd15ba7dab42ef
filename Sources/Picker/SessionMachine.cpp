/*
 * Computes the session's next state and the ordered effects to carry out, without performing any
 * of them. A usual attempt runs from a pick effect to the picked event, a resolve effect, the
 * resolved event, a load effect and finally the started event; radio skips the resolve step.
 * Answers arrive as later events, so handlers compare phase, pending pick and current stream
 * before accepting one, and late answers fall through with no effects. Failures loop back into a
 * new pick until the limit in a row is reached.
 */
#include "Picker/SessionMachine.hpp"

namespace picker::SessionMachine {

namespace {

using Effects = std::vector<SessionEffect>;
using Event = SessionEvent;
using Effect = SessionEffect;
using Phase = PlaybackPhase;
using catalog::StreamID;
using catalog::StreamRef;

void append(Effects& to, Effects more)
{
    to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// False when there is no current stream, so answers for an abandoned attempt are refused after
// current is reset.
bool matches(const SessionState& state, const StreamID& stream)
{
    return state.current && state.current->id() == stream;
}

bool isOneOf(Phase phase, std::initializer_list<Phase> phases)
{
    for (Phase p : phases)
        if (p == phase)
            return true;
    return false;
}

// Pick rule.
Effects startPick(SessionState& state, bool fastStart)
{
    // The failure count is left alone here: callers that act for the listener zero it first, while
    // automatic skips let it grow.
    if (state.genre) {
        state.phase = Phase::tuning;
        state.current.reset();
        // Arms the picked handler, which accepts an answer only while this flag is set.
        state.awaitingPick = true;
        state.resumePhase.reset();
        return {Effect::pick{*state.genre, fastStart}};
    }
    // Without a genre there is nothing to pick from. If the session is already idle no effects are
    // needed; otherwise the player is stopped and idle is published.
    if (state.phase == Phase::idle)
        return {};
    state.phase = Phase::idle;
    state.current.reset();
    state.awaitingPick = false;
    return {Effect::stop{}, Effect::nowPlaying{Phase::idle, std::nullopt}};
}

// Give-up rule.
Effects fail(SessionState& state)
{
    // The genre stays, so retry or play can start again from the failed phase.
    state.phase = Phase::failed;
    state.current.reset();
    state.awaitingPick = false;
    return {Effect::stop{}, Effect::flash{FlashMessage::cantReachStreams},
            Effect::nowPlaying{Phase::failed, std::nullopt}, Effect::persist{}};
}

// Failure-count rule.
Effects failed(SessionState& state, const StreamID& stream, FailureClass failure)
{
    // Counted before the comparison, so with a limit of 3 the first two failures skip on and the
    // third gives up.
    ++state.failuresInARow;
    // The outcome goes ahead of the pick, so the executor records the failure before it chooses
    // again.
    Effects effects{Effect::recordOutcome{stream, PickOutcome::failure(failure)}};
    if (state.failuresInARow >= maxFailuresInARow) {
        append(effects, fail(state));
    } else {
        effects.push_back(Effect::flash{FlashMessage::skipping});
        append(effects, startPick(state, false));
    }
    return effects;
}

// Attempt rule: radio stations play from their own address and are never resolved.
Effects attempt(SessionState& state, const StreamRef& stream)
{
    if (stream.isRadio()) {
        state.phase = Phase::buffering;
        return {Effect::load{stream}};
    }
    state.phase = Phase::tuning;
    return {Effect::resolve{stream}, Effect::flash{FlashMessage::tuning}};
}

Effects pauseNow(SessionState& state)
{
    // The current stream is kept, as resuming needs no new load.
    state.phase = Phase::paused;
    return {Effect::pause{true}, Effect::nowPlaying{Phase::paused, state.current}, Effect::persist{}};
}

Effects play(SessionState& state)
{
    // Idle or failed with a genre starts afresh; paused resumes the loaded stream. In the
    // remaining phases, or with no genre to start, play does nothing.
    if (isOneOf(state.phase, {Phase::idle, Phase::failed}) && state.genre) {
        state.failuresInARow = 0;
        return startPick(state, true);
    }
    if (state.phase == Phase::paused) {
        state.phase = Phase::playing;
        return {Effect::pause{false}, Effect::nowPlaying{Phase::playing, state.current}, Effect::persist{}};
    }
    return {};
}

// One overload for each event case, working through a reference on the copy that reduce returns.
struct Apply {
    SessionState& state;

    Effects operator()(const Event::selectGenre& e)
    {
        state.genre = e.genre;
        state.failuresInARow = 0;
        // No pick can run while offline. The genre is remembered and the old stream dropped, so
        // networkRestored finds no current stream and picks from the new genre.
        if (state.phase == Phase::offline) {
            state.current.reset();
            state.awaitingPick = false;
            state.resumePhase = Phase::tuning;
            return {Effect::flash{FlashMessage::offline}, Effect::persist{}};
        }
        Effects effects = startPick(state, true);
        effects.push_back(Effect::persist{});
        return effects;
    }

    Effects operator()(const Event::picked& e)
    {
        // Refuses a late answer: after jazz is replaced by rock, the pick for jazz no longer
        // matches the genre. After stop or playStream the flag is already cleared.
        if (state.phase != Phase::tuning || !state.awaitingPick || state.genre != e.genre)
            return {};
        state.awaitingPick = false;
        // An empty answer gives up at once, whatever the failure count, since the picker has
        // nothing to offer.
        if (!e.stream)
            return fail(state);
        state.current = *e.stream;
        return attempt(state, *e.stream);
    }

    Effects operator()(const Event::resolved& e)
    {
        if (state.phase != Phase::tuning || state.awaitingPick || !matches(state, e.stream))
            return {};
        state.phase = Phase::buffering;
        return {Effect::load{*state.current}};
    }

    Effects operator()(const Event::resolveFailed& e)
    {
        if (state.phase != Phase::tuning || state.awaitingPick || !matches(state, e.stream))
            return {};
        // Passes the event's id, not the one in state.current, because failed resets current while
        // its reference is still in use.
        return failed(state, e.stream, e.failure);
    }

    Effects operator()(const Event::started& e)
    {
        if (state.phase != Phase::buffering || !matches(state, e.stream))
            return {};
        state.phase = Phase::playing;
        // First audio ends the run of failures; a successful resolve does not.
        state.failuresInARow = 0;
        Effects effects{Effect::recordOutcome{e.stream, PickOutcome::success()},
                        Effect::nowPlaying{Phase::playing, state.current}, Effect::persist{}};
        // The genre can still be empty when playStream was given a stream that lists none.
        if (state.genre)
            effects.push_back(Effect::prefetch{*state.genre});
        return effects;
    }

    Effects operator()(const Event::endOfFile& e)
    {
        if (!isOneOf(state.phase, {Phase::playing, Phase::paused, Phase::buffering}) || !matches(state, e.stream))
            return {};
        // Closed before first audio: a failed attempt, so a genre of dead stations gives up.
        if (state.phase == Phase::buffering)
            return failed(state, e.stream, FailureClass::transient);
        // A stream that ended after it had started is neither a success nor a failure to record;
        // the session just moves on.
        return startPick(state, false);
    }

    Effects operator()(const Event::playbackFailed& e)
    {
        if (!isOneOf(state.phase, {Phase::buffering, Phase::playing, Phase::paused}) || !matches(state, e.stream))
            return {};
        return failed(state, e.stream, e.failure);
    }

    Effects operator()(const Event::playStream& e)
    {
        if (state.phase == Phase::offline)
            return {};
        // Adopts the stream's first genre only when none is selected, so later picks have a
        // source; a genre already chosen is kept.
        if (!state.genre && !e.stream.genres().empty())
            state.genre = e.stream.genres().front();
        state.failuresInARow = 0;
        state.current = e.stream;
        // Makes the answer to a pick still under way be ignored, so it can't replace this stream.
        state.awaitingPick = false;
        state.resumePhase.reset();
        Effects effects = attempt(state, e.stream);
        effects.push_back(Effect::persist{});
        return effects;
    }

    Effects operator()(const Event::resolveDeferred& e)
    {
        // A deferral chooses another stream without recording an outcome or adding to the failure
        // count.
        if (state.phase != Phase::tuning || state.awaitingPick || !matches(state, e.stream))
            return {};
        return startPick(state, false);
    }

    Effects operator()(const Event::next&)
    {
        if (!state.genre || state.phase == Phase::offline)
            return {};
        state.failuresInARow = 0;
        return startPick(state, false);
    }

    Effects operator()(const Event::play&) { return play(state); }

    Effects operator()(const Event::pause&)
    {
        if (state.phase != Phase::playing)
            return {};
        return pauseNow(state);
    }

    Effects operator()(const Event::togglePause&)
    {
        if (state.phase == Phase::playing)
            return pauseNow(state);
        // Covers resuming from paused as well as starting from idle or failed.
        return play(state);
    }

    Effects operator()(const Event::stop&)
    {
        if (state.phase == Phase::idle)
            return {};
        // Only the attempt is cleared. The genre survives, so a later play picks from it again.
        state.phase = Phase::idle;
        state.current.reset();
        state.awaitingPick = false;
        state.resumePhase.reset();
        return {Effect::stop{}, Effect::nowPlaying{Phase::idle, std::nullopt}, Effect::persist{}};
    }

    Effects operator()(const Event::retry&)
    {
        if (state.phase != Phase::failed || !state.genre)
            return {};
        state.failuresInARow = 0;
        return startPick(state, true);
    }

    Effects operator()(const Event::networkLost&)
    {
        if (!isOneOf(state.phase, {Phase::tuning, Phase::buffering, Phase::playing, Phase::paused}))
            return {};
        // Only a pause is restored as such. Playing is saved as tuning, since the stream has to be
        // attempted again once the network returns.
        state.resumePhase = state.phase == Phase::paused ? Phase::paused : Phase::tuning;
        state.phase = Phase::offline;
        // The current stream is kept for the return, but a pending pick is given up and its answer
        // will be refused.
        state.awaitingPick = false;
        return {Effect::flash{FlashMessage::offline}, Effect::nowPlaying{Phase::offline, state.current}};
    }

    Effects operator()(const Event::networkRestored&)
    {
        if (state.phase != Phase::offline)
            return {};
        // Read before the reset, which keeps the resume phase from outliving the offline phase.
        const auto saved = state.resumePhase;
        state.resumePhase.reset();
        // A paused session returns to paused without loading anything, so no audio starts unasked.
        if (saved == Phase::paused && state.current) {
            state.phase = Phase::paused;
            return {Effect::nowPlaying{Phase::paused, state.current}};
        }
        if (state.current) {
            state.awaitingPick = false;
            // Copied so that attempt isn't handed a reference into the state it modifies.
            const StreamRef current = *state.current;
            return attempt(state, current);
        }
        if (state.genre)
            return startPick(state, true);
        // Neither stream nor genre is left to resume.
        state.phase = Phase::idle;
        return {Effect::nowPlaying{Phase::idle, std::nullopt}};
    }

    Effects operator()(const Event::reloadCurrent&)
    {
        // Reloading a paused stream goes through the whole attempt, so it ends in playing once
        // started arrives.
        if (!isOneOf(state.phase, {Phase::playing, Phase::paused}) || !state.current)
            return {};
        const StreamRef current = *state.current;
        return attempt(state, current);
    }
};

} // namespace

std::pair<SessionState, std::vector<SessionEffect>> reduce(const SessionState& state, const SessionEvent& event)
{
    // Handlers write to this copy, so the caller's state is unchanged whatever the event does.
    SessionState next = state;
    auto effects = std::visit(Apply{next}, event.value);
    // An ignored event leaves the state exactly as it was.
    return {std::move(next), std::move(effects)};
}

} // namespace picker::SessionMachine
