// The classic front end maps every published snapshot, position ticks included, and pushes it to
// the windows only when the windows' state changed. Target: a render of an unchanged snapshot of
// a 300-stream genre under 0.25 ms.
#include "Shell/Styles/SkinnedPlayerUI.hpp"

#include "UnchangedRenderBench.hpp"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>

namespace {

class ClassicBenchQuietWake final : public skinui::WakeSource {
public:
    skinui::WakeSubscription subscribe(std::function<void()>) override { return {}; }
};

void SkinnedPlayerUIRenderUnchanged300(benchmark::State& state)
{
    playeruibench::UnchangedRenderBench bench;
    auto& f = bench.f;
    auto library = std::make_shared<shell::SkinLibrary>(std::nullopt, f.context->paths().appSupport / "Skins");
    shell::SkinnedPlayerUI ui(*f.context, library, shell::ShellArguments{}, std::nullopt, false,
                              skinui::WindowManager::Services{f.sleeper, std::make_shared<ClassicBenchQuietWake>()},
                              f.sleeper);
    bench.run(
        state, ui, [&] { return ui.lastState() ? ui.lastState()->playlist.size() : std::size_t{0}; },
        "the playlist does not hold the genre's 300 streams");
}
BENCHMARK(SkinnedPlayerUIRenderUnchanged300)->Unit(benchmark::kMicrosecond);

} // namespace
