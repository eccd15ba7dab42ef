/*
 * Tests the playback session as a pure step: SessionMachine::reduce takes a state and an event and
 * returns the next state with a list of effects. The effects are compared as ordered lists and
 * never carried out, so the tests themselves supply the answers, such as picked, resolved and
 * started, that would follow them. Small helpers bring a session to a known point, and tables of
 * steps continue from there, each step starting from the state the one before it left.
 */
#include "Picker/SessionMachine.hpp"

#include "PickerTestSupport.hpp"

#include <gtest/gtest.h>

#include <ostream>

using namespace picker;
using namespace pickertest;

namespace picker {
// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads sit in namespace
// picker and not in the unnamed one. Without them a failed comparison would not show the readable
// text from describe.
void PrintTo(const SessionEffect& effect, std::ostream* out)
{
    *out << describe(effect);
}
void PrintTo(const SessionEvent& event, std::ostream* out)
{
    *out << describe(event);
}
} // namespace picker

namespace {

using Ev = SessionEvent;
using Ef = SessionEffect;
using Phase = PlaybackPhase;
using Effects = std::vector<SessionEffect>;

// G must stay above the streams: constants at this level are initialised in the order they are
// defined, and the streams copy G.
const GenreID G = gid("jazz");
const StreamRef S = stream(SourceKind::soundcloud, "first", {G});
const StreamRef S2 = stream(SourceKind::youtube, "second", {G});
const StreamRef R = stream(SourceKind::radio, "jazz-fm", {G});
// Lists no genre at all, so a session that plays it has nothing to pick from afterwards.
const StreamRef Loner = stream(SourceKind::mixcloud, "loner", {});

// The closing effects of a session that gives up. Recording an outcome is left out, because a pick
// that found no stream has none to record; the failure cases put that effect in front.
const Effects giveUp = {Ef::stop{}, Ef::flash{FlashMessage::cantReachStreams},
                        Ef::nowPlaying{Phase::failed, std::nullopt}, Ef::persist{}};

// One row of a script: the event to feed, the exact effects in their order, and the phase
// afterwards. An empty effects list demands that nothing is asked for.
struct Step {
    SessionEvent event;
    Effects effects;
    Phase phase;
};

// Feeds the steps in turn, checking each step's effects and phase.
SessionState play(SessionState state, const std::vector<Step>& steps, const char* name)
{
    // Serves only the failure messages, which count steps from 0.
    int index = 0;
    for (const auto& step : steps) {
        auto [next, effects] = SessionMachine::reduce(state, step.event);
        EXPECT_EQ(effects, step.effects) << name << " step " << index << ": " << describe(step.event);
        EXPECT_EQ(next.phase, step.phase) << name << " step " << index << ": " << describe(step.event);
        // Comes after the checks because it empties next. The run goes on even when a check has
        // failed, so later failures may only follow from the first one reported.
        state = std::move(next);
        ++index;
    }
    return state;
}

// Takes an empty state through the whole start of a stream: choose a genre, receive a pick,
// resolve it, load it, hear it start. Success is recorded and the next pick prefetched only at
// started, not when loading begins. The steps are checked on each call, so a break in this path
// shows up in many tests.
SessionState playingS()
{
    return play({},
                {{Ev::selectGenre{G}, {Ef::pick{G, true}, Ef::persist{}}, Phase::tuning},
                 {Ev::picked{G, S}, {Ef::resolve{S}, Ef::flash{FlashMessage::tuning}}, Phase::tuning},
                 {Ev::resolved{S.id()}, {Ef::load{S}}, Phase::buffering},
                 {Ev::started{S.id()},
                  {Ef::recordOutcome{S.id(), PickOutcome::success()}, Ef::nowPlaying{Phase::playing, S}, Ef::persist{},
                   Ef::prefetch{G}},
                  Phase::playing}},
                "to playing");
}

// Writes count rounds of a pick followed by a failed resolution. The caller must set lastGivesUp
// only if the last round is the fifth failure in a row, as earlier failures in the state are not
// known here. The stream must not be a radio station, since those skip resolving.
std::vector<Step> failuresOf(const StreamRef& s, int count, bool lastGivesUp)
{
    std::vector<Step> steps;
    for (int i = 0; i < count; ++i) {
        steps.push_back({Ev::picked{G, s}, {Ef::resolve{s}, Ef::flash{FlashMessage::tuning}}, Phase::tuning});
        const Ef record = Ef::recordOutcome{s.id(), PickOutcome::failure(FailureClass::transient)};
        if (lastGivesUp && i == count - 1) {
            Effects effects{record};
            effects.insert(effects.end(), giveUp.begin(), giveUp.end());
            steps.push_back({Ev::resolveFailed{s.id(), FailureClass::transient}, effects, Phase::failed});
        } else {
            // Asking for another pick is what lets the next round's picked event be accepted. The
            // flag is false when moving on from a stream; choosing a genre or retrying sends true.
            steps.push_back({Ev::resolveFailed{s.id(), FailureClass::transient},
                             {record, Ef::flash{FlashMessage::skipping}, Ef::pick{G, false}},
                             Phase::tuning});
        }
    }
    return steps;
}

// A session that has a genre and waits for its first pick, with no stream yet.
SessionState tuningG()
{
    return SessionMachine::reduce({}, Ev::selectGenre{G}).first;
}

} // namespace

TEST(SessionVocabulary, TextsPhasesAndEquality)
{
    EXPECT_EQ(text(FlashMessage::tuning), "TUNING\xE2\x80\xA6");
    // size() counts bytes: six letters and one character of three UTF-8 bytes make 9.
    EXPECT_EQ(text(FlashMessage::tuning).size(), 9u);
    EXPECT_EQ(text(FlashMessage::skipping), "SKIPPING - UNAVAILABLE");
    EXPECT_EQ(text(FlashMessage::cantReachStreams), "CAN'T REACH STREAMS - CLICK TO RETRY");
    EXPECT_EQ(text(FlashMessage::offline), "OFFLINE");

    EXPECT_EQ(playbackPhaseFromString("offline"), Phase::offline);
    // Parsing is case-sensitive and gives nothing for an unknown text, with no fallback phase.
    EXPECT_FALSE(playbackPhaseFromString("Offline"));
    EXPECT_EQ(nlohmann::json(Phase::buffering).dump(), "\"buffering\"");
    for (Phase p : allPlaybackPhases)
        EXPECT_EQ(nlohmann::json(p).get<Phase>(), p);

    // Equality has to look at the contents and not just at the kind of event; otherwise the
    // comparisons in the tests below would accept a wrong stream or failure class.
    EXPECT_NE(SessionEvent(Ev::picked{G, std::nullopt}), SessionEvent(Ev::picked{G, S}));
    EXPECT_NE(SessionEvent(Ev::resolveFailed{S.id(), FailureClass::engine}),
              SessionEvent(Ev::resolveFailed{S.id(), FailureClass::transient}));
    EXPECT_NE(PickOutcome::failure(FailureClass::engine), PickOutcome::failure(FailureClass::transient));
    EXPECT_NE(PickOutcome::failure(FailureClass::engine), PickOutcome::success());
    EXPECT_EQ(SessionState{}, SessionState{});
    EXPECT_EQ(SessionState{}.phase, Phase::idle);
}

// Runs on from a playing stream to its end, then to a radio station. The station is loaded at
// once, with no resolve and no tuning flash, and fails while still buffering.
TEST(SessionMachine, TypicalRun)
{
    auto state = playingS();
    play(state,
         {
             {Ev::endOfFile{S.id()}, {Ef::pick{G, false}}, Phase::tuning},
             {Ev::picked{G, R}, {Ef::load{R}}, Phase::buffering},
             {Ev::playbackFailed{R.id(), FailureClass::unavailable},
              {Ef::recordOutcome{R.id(), PickOutcome::failure(FailureClass::unavailable)},
               Ef::flash{FlashMessage::skipping}, Ef::pick{G, false}},
              Phase::tuning},
         },
         "typical");
}

TEST(SessionMachine, FifthFailureInARowGivesUp)
{
    auto state = play(tuningG(), failuresOf(S, 5, true), "five failures");
    // Giving up clears the stream but keeps the count and the genre, so a retry knows what to pick
    // from.
    EXPECT_EQ(state.failuresInARow, 5);
    EXPECT_FALSE(state.current);
    EXPECT_EQ(state.genre, G);

    // Four, one start, four more: no give-up.
    state = play(tuningG(), failuresOf(S, 4, false), "four");
    // The start of S2 sets the count back to 0. The next event is needed after it, because a pick
    // is accepted only while one is awaited.
    state = play(state,
                 {{Ev::picked{G, S2}, {Ef::resolve{S2}, Ef::flash{FlashMessage::tuning}}, Phase::tuning},
                  {Ev::resolved{S2.id()}, {Ef::load{S2}}, Phase::buffering},
                  {Ev::started{S2.id()},
                   {Ef::recordOutcome{S2.id(), PickOutcome::success()}, Ef::nowPlaying{Phase::playing, S2},
                    Ef::persist{}, Ef::prefetch{G}},
                   Phase::playing},
                  {Ev::next{}, {Ef::pick{G, false}}, Phase::tuning}},
                 "start between");
    // Eight failures in total, but only 4 since the last start, which is below the limit of 5.
    state = play(state, failuresOf(S, 4, false), "four more");
    EXPECT_EQ(state.failuresInARow, 4);
}

TEST(SessionMachine, EndOfFileBeforeFirstAudioCountsAsATransientFailure)
{
    auto state = tuningG();
    for (int i = 1; i <= 5; ++i) {
        // A radio station reaches buffering straight from picked, so one event is enough to stand
        // before the first audio.
        state = SessionMachine::reduce(state, Ev::picked{G, R}).first;
        ASSERT_EQ(state.phase, Phase::buffering);
        auto [next, effects] = SessionMachine::reduce(state, Ev::endOfFile{R.id()});
        Effects expected{Ef::recordOutcome{R.id(), PickOutcome::failure(FailureClass::transient)}};
        // Rounds 1 to 4 skip to another pick; round 5 gives up after recording the same failure.
        if (i < 5) {
            expected.emplace_back(Ef::flash{FlashMessage::skipping});
            expected.emplace_back(Ef::pick{G, false});
        } else {
            expected.insert(expected.end(), giveUp.begin(), giveUp.end());
        }
        EXPECT_EQ(effects, expected) << i;
        EXPECT_EQ(next.failuresInARow, i);
        state = next;
    }
    EXPECT_EQ(state.phase, Phase::failed);

    // From playing and paused it stays a plain move on.
    for (bool paused : {false, true}) {
        auto playing = playingS();
        if (paused)
            playing = SessionMachine::reduce(playing, Ev::pause{}).first;
        // Once audio has started, the end of the file records no outcome and leaves the count at
        // 0, even if the stream was paused.
        auto [next, effects] = SessionMachine::reduce(playing, Ev::endOfFile{S.id()});
        EXPECT_EQ(effects, (Effects{Ef::pick{G, false}}));
        EXPECT_EQ(next.failuresInARow, 0);
    }
}

TEST(SessionMachine, StaleAnswersChangeNothing)
{
    const auto awaiting = tuningG();
    // Here the pick has been answered, so a second one is no longer awaited and only answers about
    // S still count.
    const auto resolving = SessionMachine::reduce(awaiting, Ev::picked{G, S}).first;
    const auto playing = playingS();
    struct Case {
        const char* name;
        SessionState state;
        SessionEvent event;
    };
    // The rows cover answers for another stream or genre, answers that come in the wrong phase,
    // and commands with nothing to act on. The whole state is compared, so a hidden change of
    // count or genre would fail too.
    const Case cases[] = {
        {"picked for another genre", awaiting, Ev::picked{gid("rock"), S}},
        {"second picked", resolving, Ev::picked{G, S2}},
        {"resolved of another stream", resolving, Ev::resolved{S2.id()}},
        {"resolved while a pick is awaited", awaiting, Ev::resolved{S.id()}},
        {"started of another stream", SessionMachine::reduce(resolving, Ev::resolved{S.id()}).first,
         Ev::started{S2.id()}},
        {"endOfFile of another stream", playing, Ev::endOfFile{S2.id()}},
        {"failure of another stream", playing, Ev::playbackFailed{S2.id(), FailureClass::engine}},
        {"resolveFailed while playing", playing, Ev::resolveFailed{S.id(), FailureClass::engine}},
        {"stop in idle", SessionState{}, Ev::stop{}},
        {"retry while playing", playing, Ev::retry{}},
        {"togglePause while tuning", awaiting, Ev::togglePause{}},
        {"pause while tuning", awaiting, Ev::pause{}},
        {"reloadCurrent while tuning", resolving, Ev::reloadCurrent{}},
        {"networkRestored while playing", playing, Ev::networkRestored{}},
    };
    for (const auto& c : cases) {
        auto [next, effects] = SessionMachine::reduce(c.state, c.event);
        EXPECT_EQ(next, c.state) << c.name;
        EXPECT_TRUE(effects.empty()) << c.name;
    }
}

TEST(SessionMachine, GiveUpsAndStreamsWithoutGenre)
{
    auto state = SessionMachine::reduce(tuningG(), Ev::next{}).first;
    // Sets a count below the limit to show that an empty pick gives up at once and does not count
    // as a third failure to be skipped.
    state.failuresInARow = 2;
    play(state, {{Ev::picked{G, std::nullopt}, giveUp, Phase::failed}}, "no stream");

    // Without a genre there is nothing to prefetch once the stream starts, and its end stops the
    // session where a genre would bring a new pick.
    auto loner = play(
        {},
        {{Ev::playStream{Loner}, {Ef::resolve{Loner}, Ef::flash{FlashMessage::tuning}, Ef::persist{}}, Phase::tuning},
         {Ev::resolved{Loner.id()}, {Ef::load{Loner}}, Phase::buffering},
         {Ev::started{Loner.id()},
          {Ef::recordOutcome{Loner.id(), PickOutcome::success()}, Ef::nowPlaying{Phase::playing, Loner}, Ef::persist{}},
          Phase::playing},
         {Ev::endOfFile{Loner.id()}, {Ef::stop{}, Ef::nowPlaying{Phase::idle, std::nullopt}}, Phase::idle}},
        "stream alone");
    EXPECT_FALSE(loner.genre);

    // A stream played by itself adopts its first genre; a radio station goes straight to loading.
    auto radio = play({}, {{Ev::playStream{R}, {Ef::load{R}, Ef::persist{}}, Phase::buffering}}, "radio");
    EXPECT_EQ(radio.genre, G);
}

TEST(SessionMachine, NetworkLossAndReturn)
{
    // A paused session returns to paused, with the stream shown again and no resolve or load.
    auto paused = SessionMachine::reduce(playingS(), Ev::pause{}).first;
    play(paused,
         {{Ev::networkLost{}, {Ef::flash{FlashMessage::offline}, Ef::nowPlaying{Phase::offline, S}}, Phase::offline},
          {Ev::networkRestored{}, {Ef::nowPlaying{Phase::paused, S}}, Phase::paused}},
         "paused");

    // Brings a stream to buffering. Only a stream that is not radio needs the resolved event, as a
    // station is already loading after picked.
    const auto buffering = [](const StreamRef& s) {
        auto state = SessionMachine::reduce(tuningG(), Ev::picked{G, s}).first;
        if (!s.isRadio())
            state = SessionMachine::reduce(state, Ev::resolved{s.id()}).first;
        return state;
    };
    // Losing the network before audio makes the stream start over on return: S is resolved again
    // even though it had been resolved, and a station is loaded again.
    play(buffering(S),
         {{Ev::networkLost{}, {Ef::flash{FlashMessage::offline}, Ef::nowPlaying{Phase::offline, S}}, Phase::offline},
          {Ev::networkRestored{}, {Ef::resolve{S}, Ef::flash{FlashMessage::tuning}}, Phase::tuning}},
         "buffering");
    play(buffering(R),
         {{Ev::networkLost{}, {Ef::flash{FlashMessage::offline}, Ef::nowPlaying{Phase::offline, R}}, Phase::offline},
          {Ev::networkRestored{}, {Ef::load{R}}, Phase::buffering}},
         "buffering radio");
    // A pick that arrives while offline is dropped, so the return of the network has to ask for a
    // new one.
    play(tuningG(),
         {{Ev::networkLost{},
           {Ef::flash{FlashMessage::offline}, Ef::nowPlaying{Phase::offline, std::nullopt}},
           Phase::offline},
          {Ev::picked{G, S}, {}, Phase::offline},
          {Ev::networkRestored{}, {Ef::pick{G, true}}, Phase::tuning}},
         "awaiting a pick");

    const GenreID rock = gid("rock");
    auto offline = SessionMachine::reduce(playingS(), Ev::networkLost{}).first;
    // Choosing a genre offline is remembered and saved, while next and playStream have no effect.
    // The return therefore picks from rock and does not resume S.
    auto state = play(offline,
                      {{Ev::selectGenre{rock}, {Ef::flash{FlashMessage::offline}, Ef::persist{}}, Phase::offline},
                       {Ev::next{}, {}, Phase::offline},
                       {Ev::playStream{S2}, {}, Phase::offline},
                       {Ev::networkRestored{}, {Ef::pick{rock, true}}, Phase::tuning}},
                      "new genre while offline");
    EXPECT_TRUE(state.awaitingPick);

    // After a stop there is nothing left to resume, so the returning network changes nothing.
    play(offline,
         {{Ev::stop{}, {Ef::stop{}, Ef::nowPlaying{Phase::idle, std::nullopt}, Ef::persist{}}, Phase::idle},
          {Ev::networkRestored{}, {}, Phase::idle}},
         "stop while offline");
}

TEST(SessionMachine, ListenerCommands)
{
    auto failed = play(tuningG(), failuresOf(S, 5, true), "fail");
    // In the failed phase togglePause acts as retry does, since there is no stream to pause.
    play(failed, {{Ev::togglePause{}, {Ef::pick{G, true}}, Phase::tuning}}, "toggle in failed");
    play(failed, {{Ev::retry{}, {Ef::pick{G, true}}, Phase::tuning}}, "retry");
    // The count goes back to 0, so a retry has the full five failures again before giving up.
    EXPECT_EQ(SessionMachine::reduce(failed, Ev::retry{}).first.failuresInARow, 0);

    auto paused =
        play(playingS(),
             {{Ev::togglePause{}, {Ef::pause{true}, Ef::nowPlaying{Phase::paused, S}, Ef::persist{}}, Phase::paused}},
             "toggle to pause");
    // Reloading keeps the same stream but resolves it afresh, whereas play only lifts the pause.
    play(paused, {{Ev::reloadCurrent{}, {Ef::resolve{S}, Ef::flash{FlashMessage::tuning}}, Phase::tuning}},
         "reload paused");
    play(paused, {{Ev::play{}, {Ef::pause{false}, Ef::nowPlaying{Phase::playing, S}, Ef::persist{}}, Phase::playing}},
         "resume");

    auto stopped = play(
        playingS(), {{Ev::stop{}, {Ef::stop{}, Ef::nowPlaying{Phase::idle, std::nullopt}, Ef::persist{}}, Phase::idle}},
        "stop");
    // stop drops the stream but keeps the genre, which is what lets a later play ask for a pick.
    EXPECT_EQ(stopped.genre, G);
    play(stopped, {{Ev::play{}, {Ef::pick{G, true}}, Phase::tuning}}, "play after stop");

    // Deferred resolution: a new pick without counting.
    auto resolving = SessionMachine::reduce(tuningG(), Ev::picked{G, S}).first;
    // A deferred resolution records no outcome and shows no skipping flash, so the stream is not
    // blamed for it.
    auto deferred = play(resolving, {{Ev::resolveDeferred{S.id()}, {Ef::pick{G, false}}, Phase::tuning}}, "deferred");
    EXPECT_EQ(deferred.failuresInARow, 0);
}
