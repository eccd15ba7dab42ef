// A composition root over the playback fakes in a temporary profile, for the player UI base
// tests: no network, no engine, a manual sleeper for the settings save.
#pragma once

#include <functional>
#include <memory>

#include "ControllerTestSupport.hpp"
#include "Core/Sleeper.hpp"
#include "Playback/PlaybackController.hpp"
#include "Shell/AppContext.hpp"

namespace uibasetest {

struct TestContext {
    // The sample feed: genres "jazz" (Jazz) and "lofi" (Lo-Fi Beats), mixes and one station.
    TestContext();
    ~TestContext();

    playbacktest::ControllerHarness harness;
    std::shared_ptr<core::ManualSleeper> settingsSleeper = std::make_shared<core::ManualSleeper>();
    std::unique_ptr<shell::AppContext> context;

    playback::PlaybackController& controller() { return context->controller(); }
    // Edits the controller's current snapshot in place, as a publish would have left it.
    void editSnapshot(const std::function<void(playback::PlayerSnapshot&)>& change);
    // A current stream from the feed ("radio:nightowl" or a mix id), in the given phase.
    void setCurrent(const std::string& streamID, picker::PlaybackPhase phase);
};

} // namespace uibasetest
