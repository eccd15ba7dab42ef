// A manual clock and queue, and a scripted device layer, for the audio engine's tests.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>

#include "Audio/AudioEngine.hpp"

namespace audiotest {

// Time stands still until a test calls advance() or the code under test calls sleep(), so delays
// are exact and cost no real waiting.
class ManualScheduler final : public audio::AudioScheduler {
public:
    // Ten seconds in nanoseconds, so a stamp of 0 can't be mistaken for a time on this clock.
    uint64_t now = 10'000'000'000ull;
    uint64_t nowNanos() override { return now; }
    // Moves the clock without running queued work, even work that falls due meanwhile; that waits
    // for advance().
    void sleep(double seconds) override { now += static_cast<uint64_t>(seconds * 1e9); }
    void asyncAfter(double seconds, std::function<void()> work) override
    {
        // A negative delay counts as zero, and the added 0.5 rounds to the nearest nanosecond:
        // 0.15 s becomes 150,000,000.
        const uint64_t due = now + static_cast<uint64_t>(std::max(seconds, 0.0) * 1e9 + 0.5);
        // The sequence number orders items due at the same moment by when they were queued.
        items.emplace(std::make_pair(due, sequence++), std::move(work));
    }
    // Runs everything due within the next `seconds`, moving the clock to each item.
    void advance(double seconds)
    {
        const uint64_t end = now + static_cast<uint64_t>(seconds * 1e9 + 0.5);
        // The front is read again on each pass, so work queued by an item also runs in this call
        // if it is due by `end`.
        while (!items.empty() && items.begin()->first.first <= end) {
            auto first = items.begin();
            // An item that slept may have carried the clock past the next due time; the maximum
            // keeps it from going back.
            now = std::max(now, first->first.first);
            auto work = std::move(first->second);
            // Removed before it runs, because the work may queue more items or call advance()
            // itself.
            items.erase(first);
            work();
        }
        now = std::max(now, end);
    }
    std::multimap<std::pair<uint64_t, uint64_t>, std::function<void()>> items;
    uint64_t sequence = 0;
};

// What the fake outputs share with the test.
struct FakeSystem {
    int startFailures = 0; // next starts that fail
    bool makeFails = false;
    int outputsMade = 0;
    int starts = 0;
    int abandons = 0;
    std::optional<uint32_t> defaultDevice = 1;
    std::set<uint32_t> refused;
    // One slot for all outputs: a rebuilt output that registers its handler replaces the earlier
    // one.
    std::function<void()> configurationHandler;
    std::function<void()> defaultListener;
    // The two devices differ in rate, so a move shows in the reported sample rate. Other devices
    // have no rate.
    std::map<uint32_t, double> rates{{1, 48000}, {2, 44100}};
};

class FakeOutput final : public audio::AudioOutput {
public:
    // Takes the default device once, at construction. A later change of default reaches this
    // output only through bind(). The device is read from system_, which is declared first, as the
    // parameter has been moved from.
    explicit FakeOutput(std::shared_ptr<FakeSystem> system)
        : system_(std::move(system))
        , device_(system_->defaultDevice)
    {
    }
    std::expected<void, audio::AudioOutputError> prepare() override { return {}; }
    std::expected<void, audio::AudioOutputError> start() override
    {
        // Counts attempts, including those that fail.
        system_->starts += 1;
        if (system_->startFailures > 0) {
            system_->startFailures -= 1;
            return std::unexpected(audio::AudioOutputError{"device start failed"});
        }
        running_ = true;
        return {};
    }
    void stop() override { running_ = false; }
    void abandon() override
    {
        // Counted so that a test can tell a release from an ordinary stop().
        system_->abandons += 1;
        running_ = false;
    }
    void reset() override { running_ = false; }
    bool isRunning() const override { return running_; }
    std::optional<uint32_t> currentDevice() const override { return device_; }
    std::expected<void, audio::AudioOutputError> bind(uint32_t device) override
    {
        // A refused device leaves the current one bound.
        if (system_->refused.contains(device))
            return std::unexpected(audio::AudioOutputError{"set CurrentDevice", -50, "SDL"});
        device_ = device;
        return {};
    }
    double presentationLatency() const override { return 0.002; }
    std::optional<double> ioBufferDuration() const override { return 0.01; }
    void setConfigurationChangeHandler(std::function<void()> handler) override
    {
        system_->configurationHandler = std::move(handler);
    }

private:
    std::shared_ptr<FakeSystem> system_;
    bool running_ = false;
    std::optional<uint32_t> device_;
};

class FakePlatform final : public audio::AudioPlatform {
public:
    explicit FakePlatform(std::shared_ptr<FakeSystem> system)
        : system_(std::move(system))
    {
    }
    // The graph callback is dropped, so nothing is rendered; tests that need a live engine set the
    // callback time themselves.
    std::unique_ptr<audio::AudioOutput> makeOutput(audio::GraphCallback) override
    {
        if (system_->makeFails)
            return nullptr;
        system_->outputsMade += 1;
        return std::make_unique<FakeOutput>(system_);
    }
    std::optional<uint32_t> defaultOutput() override { return system_->defaultDevice; }
    std::optional<double> nominalSampleRate(uint32_t device) override
    {
        auto found = system_->rates.find(device);
        return found == system_->rates.end() ? std::nullopt : std::optional<double>(found->second);
    }
    bool addDefaultOutputListener(const void*, std::function<void()> listener) override
    {
        system_->defaultListener = std::move(listener);
        return true;
    }
    void removeDefaultOutputListener(const void*) override { system_->defaultListener = nullptr; }

private:
    std::shared_ptr<FakeSystem> system_;
};

} // namespace audiotest
