// The hand-over from a user request's arrival to the start of its own engine while a background
// engine process holds the slot: the background process group is killed and reaped first, so this
// is bounded by the time it takes to kill that process.
#include "Resolver/Resolution/ResolverService.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <sys/stat.h>

namespace {

using Clock = std::chrono::steady_clock;

// Written by the runner and read by the benchmark loop, which clears both fields before each
// round.
struct Stamp {
    std::optional<Clock::time_point> userStarted;
    bool backgroundStarted = false;
};

// Keeps the event loop turning until `done` holds, and aborts after 20 s rather than hang. The
// predicate is tested once more after the loop, so success in the last pass counts.
template <typename Pred>
void spinUntil(Pred done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 20'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if (!done())
        std::abort();
}

template <typename T>
T wait(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

void handOverWhileBackgroundRuns(benchmark::State& state)
{
    std::string folder = (std::filesystem::temp_directory_path() / "vardle-bench-XXXXXX").string();
    if (!mkdtemp(folder.data()))
        std::abort();
    const std::filesystem::path root = folder;
    // The folders set here lie under the temporary root, so the one remove_all at the end clears
    // them.
    resolver::EngineLayout layout;
    layout.enginesRoot = root / "engines";
    layout.home = root / "home";
    layout.xdgCache = root / "xdg";
    layout.tmp = root / "tmp";
    layout.cacheDir = root / "cache";
    layout.canaryCacheDir = root / "canary";
    const auto engine = root / "fake-yt-dlp";
    // The background page sleeps; the user page answers at once.
    std::ofstream(engine) << "#!/bin/sh\nfor last in \"$@\"; do :; done\n"
                             "case \"$last\" in *=bg) sleep 30 ;; esac\n"
                             "echo '{\"url\":\"https://r.googlevideo.com/a\"}'\n";
    ::chmod(engine.c_str(), 0755);

    auto stamp = std::make_shared<Stamp>();
    // Wraps the real runner to note which engine is about to start. Holding the shared pointer by
    // value keeps the Stamp alive as long as the runner.
    core::SubprocessRunner runner = [stamp](core::SubprocessSpec spec, core::CancellationToken token) {
        // Tells the requests apart by the last argument, which must exist: a URL ending in
        // "v=user" takes this branch, and anything else counts as background. The time is taken
        // before the process is spawned, so the spawn itself is not in the figure.
        if (spec.arguments.back().ends_with("=user"))
            stamp->userStarted = Clock::now();
        else
            stamp->backgroundStarted = true;
        return core::Subprocess::run(std::move(spec), token);
    };
    resolver::ResolverService service({.layout = layout, .engine = engine, .runner = runner});
    const resolver::ResolveRequest background{catalog::SourceKind::youtube, "https://www.youtube.com/watch?v=bg"};
    const resolver::ResolveRequest user{catalog::SourceKind::youtube, "https://www.youtube.com/watch?v=user"};

    for (auto _ : state) {
        // Without this reset the waits below would be met at once by the previous round's values.
        stamp->userStarted.reset();
        stamp->backgroundStarted = false;
        auto running =
            service.resolve(background, resolver::ResolveTier::jsless, resolver::ResolvePriority::background);
        spinUntil([&] { return stamp->backgroundStarted; });
        // Let the shell get as far as its sleep.
        QElapsedTimer settle;
        // backgroundStarted is set before the process exists, so the flag alone does not show that
        // there is a shell to kill.
        settle.start();
        while (settle.elapsed() < 50)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

        const auto arrived = Clock::now();
        auto pick = service.resolve(user, resolver::ResolveTier::jsless, resolver::ResolvePriority::user);
        spinUntil([&] { return stamp->userStarted.has_value(); });
        // A user start 12 ms after arrival is recorded as 0.012 s; the settling time before and
        // the waits after stay out of it.
        state.SetIterationTime(std::chrono::duration<double>(*stamp->userStarted - arrived).count());
        // The background resolve must have failed, being killed in its sleep, and the user's must
        // have succeeded. Waiting for both also finishes this round before the next begins.
        if (wait(std::move(running)) || !wait(std::move(pick)))
            std::abort();
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(handOverWhileBackgroundRuns)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    // Must exist before the benchmarks run, as they process Qt events and wait on coroutines.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
