// The skin preview's fake visualiser runs once per display frame of the main window while it
// plays. Target: under 2 µs a call.
#include "Shell/Harness/PreviewController.hpp"
#include "SkinKit/Generator/VardleDark.hpp"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cstdlib>
#include <memory>

namespace {

// The controller's actions want an application object; none is shown.
void ensurePreviewApplication()
{
    if (QCoreApplication::instance())
        return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "SkinPreviewBenchmark";
    static char* argv[] = {name, nullptr};
    static QGuiApplication application(argc, argv);
}

void SkinPreviewFakeVisualizer(benchmark::State& state)
{
    ensurePreviewApplication();
    shell::PreviewController controller(skinkit::VardleDark::skin(), {});
    for (auto _ : state)
        benchmark::DoNotOptimize(controller.fakeVisualizer());
}
BENCHMARK(SkinPreviewFakeVisualizer)->Unit(benchmark::kMicrosecond);

} // namespace
