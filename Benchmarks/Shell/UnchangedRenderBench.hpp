// The render of an unchanged snapshot that both front ends' benchmarks time: a composition root
// over one 300-stream "deep-house" genre (every fifth a station) with its 158th stream playing.
#pragma once

#include "AppContextTestSupport.hpp"
#include "ControllerTestSupport.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace playeruibench {

struct UnchangedRenderBench {
    static constexpr std::size_t streamCount = 300;

    appcontexttest::Fixture f;
    std::vector<catalog::StreamRef> streams;

    // Makes the root over the genre's feed; the front end is made next, over f.context.
    UnchangedRenderBench()
    {
        for (int n = 0; n < static_cast<int>(streamCount); ++n)
            streams.push_back(n % 5 == 4 ? playbacktest::radio(fmt::format("station-{}", n), {"deep-house"})
                                         : playbacktest::mix(fmt::format("v{:010}", n), {"deep-house"}));
        f.harness.feed = playbacktest::makeFeed({playbacktest::genre("deep-house", "Deep House")}, streams);
        f.make();
    }

    // Puts the playing stream in the snapshot, renders it once, then times renders of that same
    // snapshot, none of which may push. `listed` counts the streams the front end's state shows;
    // `notListed` is the error when that is not all of them. Closes the front end.
    template <typename UI, typename Listed>
    void run(benchmark::State& state, UI& ui, Listed listed, const char* notListed)
    {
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
        if (listed() != streamCount)
            state.SkipWithError(notListed);
        for (auto _ : state)
            ui.render(snapshot);
        if (ui.pushes() != pushes)
            state.SkipWithError("an unchanged snapshot was pushed again");
        ui.close();
    }
};

} // namespace playeruibench
