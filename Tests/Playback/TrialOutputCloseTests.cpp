// SDL's dummy driver, which the engine tests play to, has room for one output device: an output
// opened while the engine's trial device is still closing (its close runs on the engine's queue)
// waits for that close instead of failing, as the first load after a launch does.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "Audio/AudioOutput.hpp"
#include "Audio/SDLAudioOutput.hpp"

using namespace std::chrono_literals;

namespace {

void renderSilence(void*, float* interleaved, int frames) noexcept
{
    std::fill(interleaved, interleaved + static_cast<std::ptrdiff_t>(frames) * 2, 0.0f);
}

} // namespace

TEST(TrialOutputClose, AnOpenWaitsForTheTrialDeviceStillClosing)
{
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    const std::shared_ptr<audio::AudioPlatform> platform = audio::makeSDLAudioPlatform();
    const audio::GraphCallback callback{&renderSilence, nullptr};
    auto trial = platform->makeTrialOutput(callback);
    ASSERT_NE(trial, nullptr);
    auto tried = trial->prepare();
    ASSERT_TRUE(tried) << tried.error().message;
    // Closed a moment later from another thread; an open that only comes after it proves nothing
    // but still passes.
    std::thread closer([&] {
        std::this_thread::sleep_for(200ms);
        trial->stop();
    });
    auto output = platform->makeOutput(callback);
    ASSERT_NE(output, nullptr);
    auto prepared = output->prepare();
    closer.join();
    EXPECT_TRUE(prepared) << prepared.error().message;
    output->stop();
}
