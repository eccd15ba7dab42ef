// The render callback must not touch the heap. These tests count every call
// into the allocator made on the calling thread while a callback runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <vector>

#include "Audio/RenderBridge.hpp"
#include "AudioRender/qb_render.hpp"
#include "MPV/PullAO.hpp"
#include "MPV/RampFixture.hpp"
#include "MpvHarness.hpp"
#include "Support/TempDir.hpp"

// A sanitizer brings its own allocator: glibc's would then free memory it never handed out, so the
// hooks step aside and the tests that need them skip.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VARDLE_HEAP_HOOKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VARDLE_HEAP_HOOKS 0
#endif
#endif
#ifndef VARDLE_HEAP_HOOKS
#define VARDLE_HEAP_HOOKS 1
#endif

namespace {
thread_local bool counting = false;
std::atomic<int> allocations{0};
std::atomic<int> releases{0};
} // namespace

#if VARDLE_HEAP_HOOKS
// glibc's allocator entry points; the wrappers below replace malloc & co. for
// the whole test binary and forward to them.
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* pointer, size_t size);
extern "C" void __libc_free(void* pointer);

extern "C" void* malloc(size_t size)
{
    if (counting)
        allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size)
{
    if (counting)
        allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* pointer, size_t size)
{
    if (counting)
        allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}

extern "C" void free(void* pointer)
{
    if (counting && pointer)
        releases.fetch_add(1, std::memory_order_relaxed);
    __libc_free(pointer);
}
#define SKIP_WITHOUT_HEAP_HOOKS() (void)0
#else
#define SKIP_WITHOUT_HEAP_HOOKS() GTEST_SKIP() << "the sanitizer's allocator replaces the heap hooks"
#endif

namespace {

struct Counted {
    int allocations;
    int releases;
};

template <typename F>
Counted countHeap(F&& f)
{
    allocations = 0;
    releases = 0;
    counting = true;
    f();
    counting = false;
    return {allocations.load(), releases.load()};
}

} // namespace

TEST(Realtime, TheHooksSeeAllocations)
{
    SKIP_WITHOUT_HEAP_HOOKS();
    void* (*volatile allocate)(size_t) = &malloc;
    void (*volatile release)(void*) = &free;
    const Counted c = countHeap([&] {
        release(allocate(100));
        std::vector<int>* v = new std::vector<int>(100);
        release(v->data() ? allocate(1) : nullptr);
        delete v;
    });
    EXPECT_GE(c.allocations, 3);
    EXPECT_GE(c.releases, 3);
}

TEST(Realtime, RenderCallbackNeverTouchesTheHeap)
{
    SKIP_WITHOUT_HEAP_HOOKS();
    audio::RenderBridge bridge;
    ASSERT_TRUE(bridge.enableProbe(64));
    std::vector<float> left(512);
    std::vector<float> right(512);
    audio::AudioBuffer buffers[2] = {{left.data(), 512 * 4}, {right.data(), 512 * 4}};
    const auto& node = *bridge.sourceNode();
    auto callbacks = [&](int count) {
        for (int k = 0; k < count; ++k) {
            bool silence = false;
            node.render(&silence, 0, 512, buffers);
        }
    };

    // No libmpv output: the default reader answers -1.
    Counted c = countHeap([&] { callbacks(8); });
    EXPECT_EQ(c.allocations, 0);
    EXPECT_EQ(c.releases, 0);

    // Tone source with everything the core does switched on: fade, gains, pause, TTFA, probes, mute.
    bridge.setTestSignal(audio::TestSignal::twoTone(1000.0, 0.4f, 3000.0, 0.2f));
    bridge.fadeIn(0.01);
    bridge.setBalance(-0.3);
    bridge.armTTFA();
    c = countHeap([&] { callbacks(8); });
    bridge.setHostPaused(true);
    const Counted paused = countHeap([&] { callbacks(4); });
    bridge.setHostPaused(false);
    bridge.setOutputMuted(true);
    bridge.setTestSignal(audio::TestSignal::noise(0.5f, 3));
    const Counted muted = countHeap([&] { callbacks(8); });
    EXPECT_EQ(c.allocations + paused.allocations + muted.allocations, 0);
    EXPECT_EQ(c.releases + paused.releases + muted.releases, 0);
    EXPECT_EQ(bridge.probeCount(), 28);
}

TEST(Realtime, LibmpvFedCallbacksAllocateNothingOnOurSide)
{
    SKIP_WITHOUT_HEAP_HOOKS();
    testsupport::TempDir dir;
    auto file = mpv::RampFixture::write(dir / "ramp.wav", 44'100, 5.0);
    ASSERT_TRUE(file);
    testsupport::MpvHarness player;
    ASSERT_TRUE(player);
    ASSERT_EQ(player.load(dir / "ramp.wav"), 0);
    ASSERT_TRUE(player.waitFor([] { return mpv::PullAO::isStreaming(); }));

    audio::RenderBridge bridge;
    std::vector<float> left(512);
    std::vector<float> right(512);
    audio::AudioBuffer buffers[2] = {{left.data(), 512 * 4}, {right.data(), 512 * 4}};
    int delivered = 0;
    Counted total{0, 0};
    for (int k = 0; k < 200 && delivered < 100; ++k) {
        const Counted c = countHeap([&] {
            bool silence = false;
            bridge.sourceNode()->render(&silence, 0, 512, buffers);
        });
        total.allocations += c.allocations;
        total.releases += c.releases;
        if (left[0] != 0.0f || right[0] != 0.0f)
            ++delivered;
        player.pump(0.001);
    }
    ASSERT_GT(delivered, 10);
    // libmpv hands over decoded frames that its decoder thread allocated; it
    // releases a finished frame inside the read, but never allocates there.
    EXPECT_EQ(total.allocations, 0);
    RecordProperty("libmpvFreesPerCallback", std::to_string(static_cast<double>(total.releases) / 200.0));
}
