// Waiting for an engine's first audio of a load, for the player engine benchmarks.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "Playback/MPVPlayerEngine.hpp"

namespace benchplayback {

struct Seen {
    std::optional<playback::PlayerEvent::FirstAudio> firstAudio;
    std::uint64_t arrivedAt = 0;
};

// A player engine made as the player makes it, its events read into `seen` for as long as it lives.
struct WatchedEngine {
    std::shared_ptr<playback::MPVPlayerEngine> engine;
    std::shared_ptr<Seen> seen;
};
// Why it could not be made, otherwise.
std::expected<WatchedEngine, std::string> watchedEngine();
// The same for a benchmark, which is skipped with that reason when there is none.
std::optional<WatchedEngine> watchedEngine(benchmark::State& state);

// Loads `url` (a file path or a URL) and runs the event loop up to 10 s for the engine's first
// audio of that load: an error text, or none once it has come (its arrival is in `seen`).
std::optional<std::string> loadAndWaitForFirstAudio(playback::MPVPlayerEngine& engine, const Seen& seen,
                                                    const std::string& url);

// The first load of a process, which no earlier load has warmed: this program run again with
// `firstLoadVariable` set to a URL makes an engine, waits for its client, loads the URL and
// prints the milliseconds from load() to first audio. The exit status, when this process is such
// a child; none otherwise.
inline constexpr const char* firstLoadVariable = "VARDLE_BENCH_FIRST_LOAD_URL";
std::optional<int> runAsFirstLoadChild();

} // namespace benchplayback
