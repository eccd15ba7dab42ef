/*
 * Builds one shell::AppContext over the harness's fakes, clock and temporary profile, then lets a
 * test change the player's snapshot from outside. The knobs are read inside make(), so they have
 * to be set before it. Afterwards setCurrent() goes through editSnapshot(), which only changes the
 * stored snapshot, while publish() also passes it on to the context.
 */
#include "AppContextTestSupport.hpp"

#include <fstream>

#include "ControllerAccess.hpp"

namespace appcontexttest {

Fixture::Fixture() = default;

Fixture::~Fixture()
{
    // The root goes first: its jobs and song identification refer to the harness's fakes.
    context.reset();
    playbacktest::drain();
}

shell::AppContext& Fixture::make()
{
    // Knobs changed after the first call have no effect on the context returned here.
    if (context) {
        return *context;
    }
    if (lastSession) {
        // The file has to be on disk before harness.make() runs below.
        const auto file = picker::SessionFile::make(picker::PickerState{}, lastSession, std::nullopt, std::nullopt);
        std::ofstream(harness.paths.sessionFile()) << file.encode().dump();
    }
    shell::AppContext::Parts parts;
    parts.launch = launch;
    parts.paths = harness.paths;
    parts.lock = lock;
    parts.environment = environment;
    parts.controller = harness.make();
    parts.feeds =
        feeds ? feeds : feeds::FeedService::create(harness.feed, {}, nullptr, harness.clock, harness.metricsLog);
    parts.recognizer = std::make_shared<shell::FakeRecognizer>(shell::FakeRecognizer::Mode::noMatch, songSleeper);
    parts.settings = settings;
    parts.sleeper = sleeper;
    parts.time = harness.clock;
    shell::SongID::Clocks clocks;
    clocks.now = [clock = harness.clock] { return clock->now(); };
    clocks.monotonic = [sleeper = songSleeper] { return sleeper->elapsed(); };
    clocks.sleeper = songSleeper;
    parts.songClocks = clocks;
    parts.pid = 4242;
    context = shell::AppContext::assemble(std::move(parts));
    return *context;
}

void Fixture::editSnapshot(const std::function<void(playback::PlayerSnapshot&)>& change)
{
    change(playback::ControllerAccess::snapshot(controller()));
}

void Fixture::publish(const std::function<void(playback::PlayerSnapshot&)>& change)
{
    // Both calls go through context, so make() must have run first.
    editSnapshot(change);
    context->snapshotChanged(controller().snapshot());
}

void Fixture::setCurrent(const std::string& streamID, picker::PlaybackPhase phase)
{
    const auto id = catalog::StreamID::fromRawValue(streamID);
    // An invalid or unlisted id leaves found null, and the snapshot then gets the phase with no
    // stream.
    const catalog::StreamRef* found = id ? controller().catalog().stream(*id) : nullptr;
    editSnapshot([&](playback::PlayerSnapshot& snapshot) {
        snapshot.phase = phase;
        snapshot.stream = found ? std::optional(playback::StreamInfo::from(*found)) : std::nullopt;
    });
}

} // namespace appcontexttest
