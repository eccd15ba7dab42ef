// The device watcher against SDL's own event queue (dummy driver): hot-plug events pushed the
// way SDL's backends push them reach the listeners, without anyone polling the queue.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Audio/SDLAudioOutput.hpp"
#include "Support/TestSupport.hpp"

using namespace std::chrono_literals;

namespace {

struct Heard {
    std::atomic<int> changes{0};
    std::mutex mutex;
    std::vector<SDL_AudioDeviceID> removed;
};

void push(Uint32 type, SDL_AudioDeviceID which, bool capture)
{
    SDL_Event event{};
    event.type = type;
    event.adevice.which = which;
    event.adevice.iscapture = capture ? 1 : 0;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

TEST(SDLAudioSystem, HotPlugEventsReachListenersAndLeaveTheQueueEmpty)
{
    auto& system = audio::SDLAudioSystem::shared();
    ASSERT_TRUE(system.initialised()) << SDL_GetError();
    Heard heard;
    int owner = 0;
    system.addListener(&owner, {.devicesChanged = [&] { ++heard.changes; },
                                .removed =
                                    [&](SDL_AudioDeviceID handle) {
                                        std::lock_guard lock(heard.mutex);
                                        heard.removed.push_back(handle);
                                    },
                                .defaultChanged = {}});

    // Capture devices are not ours: the first change seen must be the output's.
    push(SDL_AUDIODEVICEADDED, 3, true);
    push(SDL_AUDIODEVICEREMOVED, 41, true);
    push(SDL_AUDIODEVICEADDED, 4, false);
    ASSERT_TRUE(testsupport::spinUntil([&] { return heard.changes.load() >= 1; }, 30s));
    {
        std::lock_guard lock(heard.mutex);
        EXPECT_TRUE(heard.removed.empty());
    }

    const int before = heard.changes.load();
    push(SDL_AUDIODEVICEREMOVED, 42, false);
    ASSERT_TRUE(testsupport::spinUntil(
        [&] {
            std::lock_guard lock(heard.mutex);
            return !heard.removed.empty();
        },
        30s));
    {
        std::lock_guard lock(heard.mutex);
        EXPECT_EQ(heard.removed, std::vector<SDL_AudioDeviceID>{42});
    }
    EXPECT_TRUE(testsupport::spinUntil([&] { return heard.changes.load() > before; }, 30s));
    // Nobody reads SDL's queue but the watcher; what it has seen does not pile up there.
    EXPECT_TRUE(testsupport::spinUntil(
        [] { return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_AUDIODEVICEADDED, SDL_AUDIODEVICEREMOVED) == 0; },
        30s));

    // Once removed, a listener hears nothing more; a second one still does.
    system.removeListener(&owner);
    const int afterRemoval = heard.changes.load();
    std::atomic<int> other{0};
    int otherOwner = 0;
    system.addListener(&otherOwner, {.devicesChanged = [&] { ++other; }, .removed = {}, .defaultChanged = {}});
    push(SDL_AUDIODEVICEADDED, 5, false);
    ASSERT_TRUE(testsupport::spinUntil([&] { return other.load() >= 1; }, 30s));
    EXPECT_EQ(heard.changes.load(), afterRemoval);
    system.removeListener(&otherOwner);
}

// With ALSA and no card it can open, ALSA's own lines must not reach stderr; the failure comes
// back through SDL. In a child of its own: the driver is chosen once per process. Where a card
// exists the open may succeed and stderr stays quiet all the same.
TEST(SDLAudioSystemDeathTest, AlsaWritesNothingToStderr)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("SDL_AUDIODRIVER", "alsa", 1);
            ::setenv("ALSA_CARD", "vardle-no-such-card", 1);
            if (audio::SDLAudioSystem::shared().initialised()) {
                audio::SDLAudioOutput output(audio::GraphCallback{});
                (void)output.prepare();
            }
            std::fflush(stderr);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), testing::Not(testing::HasSubstr("ALSA lib")));
}

} // namespace

namespace {

void renderTrialSilence(void*, float* interleaved, int frames) noexcept
{
    std::fill(interleaved, interleaved + static_cast<std::ptrdiff_t>(frames) * 2, 0.0f);
}

} // namespace

// A trial output opens with the short buffer, so that closing it does not hold the real output
// back; the real one keeps the long buffer.
TEST(SDLAudioPlatform, ATrialOutputOpensWithTheShortBuffer)
{
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    const std::shared_ptr<audio::AudioPlatform> platform = audio::makeSDLAudioPlatform();
    const struct {
        bool trial;
        int frames;
    } cases[] = {{true, audio::SDLAudioOutput::trialFrames}, {false, audio::SDLAudioOutput::requestedFrames}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trial ? "trial" : "output");
        const audio::GraphCallback callback{&renderTrialSilence, nullptr};
        auto output = c.trial ? platform->makeTrialOutput(callback) : platform->makeOutput(callback);
        ASSERT_NE(output, nullptr);
        auto prepared = output->prepare();
        ASSERT_TRUE(prepared) << prepared.error().message;
        EXPECT_EQ(static_cast<audio::SDLAudioOutput*>(output.get())->obtained().samples, c.frames);
        output->stop();
    }
}
