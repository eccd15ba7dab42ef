/*
 * Checks the values exchanged with a player engine and the scripted fake that stands in for one.
 * Load ids, events, positions and diagnostics are compared, described as text or sent through JSON
 * and back. The fake is then driven as a caller would drive it: a load yields an id, events are
 * sent for that load, and shutdown comes before the event stream is read to its end.
 */
#include "Playback/PlayerEngine.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "FakePlayerEngine.hpp"
#include "PlaybackTestSupport.hpp"
#include "Support/TestSupport.hpp"

using namespace playback;
using nlohmann::json;
using picker::FailureClass;

TEST(PlayerLoadID, Description)
{
    EXPECT_EQ(PlayerLoadID(0).description(), "load#0");
    // The largest 64-bit value shows that the number is printed unsigned.
    EXPECT_EQ(PlayerLoadID(std::numeric_limits<std::uint64_t>::max()).description(), "load#18446744073709551615");
}

TEST(PlayerEvent, Equality)
{
    const PlayerLoadID load(3);
    const auto a = PlayerEvent::ended(load, PlayerEndReason::error("boom", FailureClass::transient));
    EXPECT_EQ(a, PlayerEvent::ended(load, PlayerEndReason::error("boom", FailureClass::transient)));
    // These comparisons change one part at a time: the failure class, the message, the load id,
    // then the kind of ending. An event from an earlier load is thus never equal to the same event
    // from a later one.
    EXPECT_NE(a, PlayerEvent::ended(load, PlayerEndReason::error("boom", FailureClass::engine)));
    EXPECT_NE(a, PlayerEvent::ended(load, PlayerEndReason::error("bang", FailureClass::transient)));
    EXPECT_NE(a, PlayerEvent::ended(PlayerLoadID(4), PlayerEndReason::error("boom", FailureClass::transient)));
    EXPECT_NE(PlayerEvent::ended(load, PlayerEndReason::endOfFile()), a);
    EXPECT_NE(PlayerEvent::firstAudio(load, 5), PlayerEvent::firstAudio(load, 6));
    EXPECT_EQ(a.load(), load);
    EXPECT_EQ(a.description(), "ended(load#3, error(boom, transient))");
    EXPECT_EQ(PlayerEvent::firstAudio(load, 5).description(), "firstAudio(load#3, 5)");
}

TEST(PlayerPosition, EmptyIsAnEmptyObject)
{
    const PlayerPosition empty;
    EXPECT_EQ(playbacktest::compact(empty.encode()), "{}");
    EXPECT_EQ(PlayerPosition::decode(json::object(), JsonCoding()), empty);

    PlayerPosition p{12.5, 3600, true, "title", "icy", 128000, false, 48000, 2};
    // The nine fields are set, so nine keys are expected; the empty position above writes none.
    EXPECT_EQ(p.encode().size(), 9u);
    EXPECT_EQ(PlayerPosition::decode(p.encode(), JsonCoding()), p);
    EXPECT_FALSE(PlayerPosition::decode(json::parse(R"({"sampleRate":"48000"})"), JsonCoding()));
}

TEST(PlayerDiagnostics, EveryKeyIsRequired)
{
    PlayerDiagnostics d;
    d.callbacks = 10;
    d.aoInitCount = 1;
    d.mixerVolume = 0.64f;
    d.outputRunning = true;
    const json encoded = d.encode();
    EXPECT_EQ(encoded.size(), 8u);
    // 0.64f widened to double is about 0.63999999, not 0.64. The encoder must therefore write the
    // short decimal form, and decoding must still give back the same float.
    EXPECT_EQ(encoded["mixerVolume"], 0.64);
    EXPECT_EQ(PlayerDiagnostics::decode(encoded, JsonCoding()), d);
    for (const auto& [key, value] : encoded.items()) {
        // A fresh copy per key, so that one key at a time is missing and the object being walked
        // is not changed.
        json missing = encoded;
        missing.erase(key);
        EXPECT_FALSE(PlayerDiagnostics::decode(missing, JsonCoding())) << key;
    }
    json negative = encoded;
    negative["callbacks"] = -1;
    EXPECT_FALSE(PlayerDiagnostics::decode(negative, JsonCoding()));
}

TEST(FakePlayerEngine, DefaultsOfTheOptionalRequirements)
{
    playbacktest::FakePlayerEngine engine;
    PlayerEngine& base = engine;
    base.seek(30);
    base.fadeIn(1);
    base.applyEqualizer(audio::EQSettings());
    EXPECT_EQ(base.renderBridge(), nullptr);
    // None of the calls above leaves an entry in the fake's log, so tests that compare the log
    // need not expect them.
    EXPECT_TRUE(engine.calls().empty());
}

TEST(FakePlayerEngine, ScriptedLoadsAndEvents)
{
    playbacktest::FakePlayerEngine engine;
    // A queued result is used up by the next load. The refused load takes no number, so the load
    // after it gets id 1.
    engine.loadResults.push_back(PlayerEngineError{"loadfile refused"});
    const PlayerLoadRequest request{"http://127.0.0.1:1/a.mp3", mpv::LoadFileOptions::radio()};
    EXPECT_EQ(engine.load(request).error().description(), "loadfile refused");
    EXPECT_EQ(engine.load(request), PlayerLoadID(1));
    // The event names no load; the fake attaches the latest id, which is 1 until the next load.
    engine.sendFirstAudio(42);
    engine.sendEnded(PlayerEndReason::endOfFile());
    EXPECT_EQ(engine.load(request), PlayerLoadID(2));
    engine.stop();
    engine.shutdown();
    // A repeated shutdown is logged as a call but counted once.
    engine.shutdown();
    EXPECT_EQ(engine.shutdownCount(), 1);
    EXPECT_EQ(engine.callNames(), (std::vector<std::string>{"load", "load", "load", "stop", "shutdown", "shutdown"}));
    EXPECT_EQ(engine.calls()[1].request, request);

    auto collect = [](core::AsyncStream<PlayerEvent>& events) -> QCoro::Task<std::vector<PlayerEvent>> {
        std::vector<PlayerEvent> all;
        // The loop ends when the stream does, so it runs after shutdown(); a stream left open
        // would keep it waiting. Events sent earlier are held by the stream until they are read
        // here.
        while (auto event = co_await events.next())
            all.push_back(*event);
        co_return all;
    };
    const auto events = testsupport::run(collect(engine.events()));
    EXPECT_EQ(events, (std::vector<PlayerEvent>{PlayerEvent::firstAudio(PlayerLoadID(1), 42),
                                                PlayerEvent::ended(PlayerLoadID(1), PlayerEndReason::endOfFile())}));
}
