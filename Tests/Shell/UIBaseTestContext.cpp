/*
 * Assembles an application context from the playback harness's fakes, and lets a test write the
 * controller's snapshot directly, so that a phase or stream can be set up without playing
 * anything.
 */
#include "UIBaseTestContext.hpp"

#include "ControllerAccess.hpp"
#include "Feeds/FeedService.hpp"
#include "Shell/FakeRecognizer.hpp"

namespace uibasetest {

TestContext::TestContext()
{
    shell::AppContext::Parts parts;
    parts.paths = harness.paths;
    parts.controller = harness.make();
    parts.feeds = feeds::FeedService::create(harness.feed, {}, nullptr, harness.clock, harness.metricsLog);
    parts.recognizer = std::make_shared<shell::FakeRecognizer>(shell::FakeRecognizer::Mode::noMatch,
                                                               std::make_shared<core::ManualSleeper>());
    parts.settings = playback::AppSettings();
    parts.sleeper = settingsSleeper;
    parts.time = harness.clock;
    context = shell::AppContext::assemble(std::move(parts));
}

TestContext::~TestContext() = default;

void TestContext::editSnapshot(const std::function<void(playback::PlayerSnapshot&)>& change)
{
    change(playback::ControllerAccess::snapshot(controller()));
}

// The phase is set whatever the id is. An id that does not parse, or that the catalog does not
// hold, leaves the snapshot without a stream instead of failing, so a mistyped id shows up in a
// test as an empty stream.
void TestContext::setCurrent(const std::string& streamID, picker::PlaybackPhase phase)
{
    const auto id = catalog::StreamID::fromRawValue(streamID);
    const catalog::StreamRef* found = id ? controller().catalog().stream(*id) : nullptr;
    editSnapshot([&](playback::PlayerSnapshot& snapshot) {
        snapshot.phase = phase;
        snapshot.stream = found ? std::optional(playback::StreamInfo::from(*found)) : std::nullopt;
    });
}

} // namespace uibasetest
