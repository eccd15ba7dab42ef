// The classic front end maps every published snapshot, position ticks included, and pushes it to
// the windows only when the windows' state changed. Target: a render of an unchanged snapshot of
// a 300-stream genre under 0.25 ms.
#include "Shell/Styles/SkinnedPlayerUI.hpp"

#include "AppContextTestSupport.hpp"
#include "ControllerTestSupport.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <memory>
#include <vector>

namespace {

class ClassicBenchQuietWake final : public skinui::WakeSource {
public:
    skinui::WakeSubscription subscribe(std::function<void()>) override { return {}; }
};

void SkinnedPlayerUIRenderUnchanged300(benchmark::State& state)
{
    appcontexttest::Fixture f;
    std::vector<catalog::StreamRef> streams;
    for (int n = 0; n < 300; ++n)
        streams.push_back(n % 5 == 4 ? playbacktest::radio(fmt::format("station-{}", n), {"deep-house"})
                                     : playbacktest::mix(fmt::format("v{:010}", n), {"deep-house"}));
    f.harness.feed = playbacktest::makeFeed({playbacktest::genre("deep-house", "Deep House")}, streams);
    f.make();
    auto library = std::make_shared<shell::SkinLibrary>(std::nullopt, f.context->paths().appSupport / "Skins");
    shell::SkinnedPlayerUI ui(*f.context, library, shell::ShellArguments{}, std::nullopt, false,
                              skinui::WindowManager::Services{f.sleeper, std::make_shared<ClassicBenchQuietWake>()},
                              f.sleeper);
    f.editSnapshot([&](playback::PlayerSnapshot& snapshot) {
        snapshot.phase = picker::PlaybackPhase::playing;
        snapshot.genre = playbacktest::gid("deep-house");
        snapshot.genreName = "Deep House";
        snapshot.stream = playback::StreamInfo::from(streams[157]);
        snapshot.position = 1234.5;
        snapshot.duration = 3600;
        snapshot.audioFormat = playback::AudioFormatInfo{128, 44100, 2};
    });
    const playback::PlayerSnapshot snapshot = f.controller().snapshot();
    ui.render(snapshot);
    const std::int64_t pushes = ui.pushes();
    if (!ui.lastState() || ui.lastState()->playlist.size() != 300)
        state.SkipWithError("the playlist does not hold the genre's 300 streams");
    for (auto _ : state)
        ui.render(snapshot);
    if (ui.pushes() != pushes)
        state.SkipWithError("an unchanged snapshot was pushed again");
    ui.close();
}
BENCHMARK(SkinnedPlayerUIRenderUnchanged300)->Unit(benchmark::kMicrosecond);

} // namespace
