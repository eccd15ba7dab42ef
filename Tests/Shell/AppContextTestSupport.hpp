// A composition root over the playback fakes in a temporary profile, with no network and no
// engine: set the knobs, then make().
//
//   appcontexttest::Fixture f;
//   f.settings->balance = 0.5;            // or f.settings.reset() to read the profile's file
//   auto& context = f.make();
//   f.publish([](auto& s) { s.phase = picker::PlaybackPhase::playing; });
//   f.sleeper->advance(1);                // the settings save, the availability repeat
//   playbacktest::drain();
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Audio/RenderBridge.hpp"
#include "ControllerTestSupport.hpp"
#include "Core/InstanceLock.hpp"
#include "Core/LaunchArguments.hpp"
#include "Core/Sleeper.hpp"
#include "Feeds/FeedService.hpp"
#include "Picker/SessionFile.hpp"
#include "Playback/AppSettings.hpp"
#include "Playback/PlaybackController.hpp"
#include "Shell/App/AppContext.hpp"
#include "Shell/SongID/FakeRecognizer.hpp"

namespace appcontexttest {

struct Fixture {
    Fixture();
    ~Fixture();
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    // The controller's fakes, clock, scheduler, profile and metrics log (sample feed by default).
    playbacktest::ControllerHarness harness;
    // The save debounce and the 30 s availability repeat.
    std::shared_ptr<core::ManualSleeper> sleeper = std::make_shared<core::ManualSleeper>();
    // Song identification's sleeps.
    std::shared_ptr<core::ManualSleeper> songSleeper = std::make_shared<core::ManualSleeper>();
    // Handed in as they stand; none: the profile's "settings.json" is read.
    std::optional<playback::AppSettings> settings = playback::AppSettings();
    core::LaunchArguments launch;
    core::Environment environment;
    std::shared_ptr<core::InstanceLock> lock;
    // Written to the profile's "session.json" before the controller is made (its resumedFrom).
    std::optional<picker::LastSession> lastSession;
    // None: a feed service over the harness's feed without a remote client.
    std::shared_ptr<feeds::FeedService> feeds;

    std::unique_ptr<shell::AppContext> context;

    // Assembles the root once; later calls return the same one.
    shell::AppContext& make();
    playback::PlaybackController& controller() { return context->controller(); }

    // Edits the controller's current snapshot in place (nothing is published).
    void editSnapshot(const std::function<void(playback::PlayerSnapshot&)>& change);
    // Edits it, then hands it to the root's snapshot hook as a publish would.
    void publish(const std::function<void(playback::PlayerSnapshot&)>& change);
    // A feed stream as the snapshot's current stream, in the given phase (not published).
    void setCurrent(const std::string& streamID, picker::PlaybackPhase phase);

    // Lines of "metrics.jsonl" (of `event` when given).
    std::vector<nlohmann::json> metrics(const std::string& event = "") const { return harness.metrics(event); }
};

// An engine whose output has a render bridge, as the real one once audio plays.
class BridgedEngine final : public playbacktest::FakePlayerEngine {
public:
    audio::RenderBridge bridge;
    audio::RenderBridge* renderBridge() override { return &bridge; }
};

} // namespace appcontexttest
