// The whole program's first start against its later one: an automation run of the real binary
// plays the one loopback station twice (pick, first audio, stop, pick again) and the report's two
// starts are compared. The first start of a process should not pay for what the process makes
// once (libmpv's open, its client): "first/second" near 1. Needs root and ffmpeg: it runs itself
// again inside a network namespace of its own, as the whole-program tests do, where a private
// hosts file gives the station a public address and a loopback proxy serves it.
//
//   sudo taskset -c 6,7 build/Benchmarks/Shell/AutomationStartsBenchmarks
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "StationNamespace.hpp"
#include "Support/Bus/PrivateBus.hpp"
#include "Support/LoopbackHTTPServer.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestFiles.hpp"
#include "VardleProcess.hpp"

namespace fs = std::filesystem;
namespace Station = testsupport::StationNamespace;

namespace {

constexpr const char* insideVariable = "VARDLE_AUTOMATION_STARTS_INSIDE";

struct Starts {
    double first = 0;
    double second = 0;
};

// One run of the binary: the two starts of its report, or why there are none.
std::optional<Starts> runTwoStarts(const fs::path& folder, const testsupport::LoopbackHTTPServer& proxy,
                                   std::string& why)
{
    const fs::path feed = folder / "feed.json";
    testsupport::writeFile(feed, Station::feed("e2e"));
    const fs::path script = folder / "s.json";
    // The waits only end a hung run.
    testsupport::writeFile(script, R"({"steps":[{"selectGenre":"e2e"},{"waitFor":"playing","timeout":30},)"
                                   R"("pressStop",{"waitFor":"idle","timeout":30},)"
                                   R"({"selectGenre":"e2e"},{"waitFor":"playing","timeout":30}]})");
    auto env = testsupport::VardleProcess::quietPlayerEnvironment(folder / "home", folder / "no-bus");
    for (const char* name :
         {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY", "HTTP_PROXY"})
        env.remove(name);
    env.insert("http_proxy", QString::fromStdString(proxy.url("")));
    testsupport::VardleProcess player;
    if (!player.start({"--plain", "--feed", feed.string(), "--profile", (folder / "profile").string(), "--automation",
                       script.string()},
                      env, folder)) {
        why = "vardle did not start";
        return std::nullopt;
    }
    testsupport::pumpUntil([&] { return !player.running(); }, 120000);
    const int status = player.finish(1000);
    const std::string out = player.process().readAllStandardOutput().toStdString();
    const auto report = nlohmann::json::parse(out, nullptr, false);
    if (status != 0 || !report.is_object() || !report.contains("automation")
        || report["automation"].value("starts", nlohmann::json::array()).size() != 2) {
        why = "status " + std::to_string(status) + ": " + player.standardError() + out;
        return std::nullopt;
    }
    const auto& starts = report["automation"]["starts"];
    return Starts{starts[0].value("ms", 0.0), starts[1].value("ms", 0.0)};
}

void BM_AutomationFirstAndSecondStart(benchmark::State& state)
{
    testsupport::TempDir temp;
    std::string said;
    const fs::path mp3 = temp / "station.mp3";
    if (Station::run("ffmpeg",
                     {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=30", "-b:a",
                      "128k", QString::fromStdString(mp3.string())},
                     said, 60000)
        != 0) {
        state.SkipWithError(("ffmpeg: " + said).c_str());
        return;
    }
    testsupport::LoopbackHTTPServer proxy;
    proxy.route(
        Station::stationURL,
        {.headers = {{"Content-Type", "audio/mpeg"}}, .body = testsupport::readFile(mp3), .supportsRanges = true});

    double first = 0;
    double second = 0;
    std::vector<double> ratios;
    int run = 0;
    for (auto _ : state) {
        const fs::path folder = temp / ("run-" + std::to_string(++run));
        fs::create_directories(folder);
        std::string why;
        const auto starts = runTwoStarts(folder, proxy, why);
        if (!starts) {
            state.SkipWithError(why.c_str());
            return;
        }
        state.SetIterationTime((starts->first + starts->second) / 1000.0);
        first += starts->first;
        second += starts->second;
        ratios.push_back(starts->first / starts->second);
    }
    const double runs = static_cast<double>(ratios.size());
    state.counters["first_ms"] = first / runs;
    state.counters["second_ms"] = second / runs;
    state.counters["first/second"] = first / second;
    std::cerr << "first/second run by run:";
    for (const double ratio : ratios)
        std::cerr << ' ' << ratio;
    std::cerr << '\n';
}
BENCHMARK(BM_AutomationFirstAndSecondStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

} // namespace

int main(int argc, char** argv)
{
    if (qgetenv(insideVariable) != "1") {
        if (const auto refused = Station::refusal({"unshare", "ip", "ffmpeg"})) {
            std::cerr << "AutomationStartsBenchmarks: " << *refused << "\n";
            return 2;
        }
        ::setenv(insideVariable, "1", 1);
        std::vector<char*> arguments{const_cast<char*>("unshare"), const_cast<char*>("--net"),
                                     const_cast<char*>("--mount"), const_cast<char*>("--propagation"),
                                     const_cast<char*>("private")};
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        arguments.push_back(const_cast<char*>(self.c_str()));
        for (int i = 1; i < argc; ++i)
            arguments.push_back(argv[i]);
        arguments.push_back(nullptr);
        ::execvp("unshare", arguments.data());
        std::perror("unshare");
        return 2;
    }
    QCoreApplication application(argc, argv);
    testsupport::TempDir scratch;
    if (const std::string entered = Station::enter(scratch.path()); !entered.empty()) {
        std::cerr << "AutomationStartsBenchmarks: " << entered << "\n";
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
