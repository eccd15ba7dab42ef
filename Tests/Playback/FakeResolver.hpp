// A scripted stream resolver for controller tests. Each stream id has a queue of answers; an
// answer can come at once, after a delay on the test's PlaybackScheduler (ManualScheduler moves
// it), or when the test releases it. A cancelled caller gets the cancellation error at once.
// Every call is recorded.
//
//   resolver->script(id, FakeResolver::Answer::success(FakeResolver::resolution(ref)).after(3));
//   resolver->script(id, FakeResolver::Answer::failure(resolver::StreamResolveError::engineMissing()));
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Completion.hpp"
#include "Playback/Scheduler.hpp"
#include "Resolver/Resolution/StreamResolving.hpp"

namespace playbacktest {

class FakeResolver final : public resolver::StreamResolving {
public:
    struct Answer {
        resolver::StreamResolveResult result;
        double delay = 0;           // seconds on the scheduler
        bool untilReleased = false; // waits for release()

        static Answer success(resolver::StreamResolution resolution) { return Answer{std::move(resolution)}; }
        static Answer failure(resolver::StreamResolveFailure failure)
        {
            return Answer{std::unexpected(std::move(failure))};
        }
        Answer after(double seconds) &&
        {
            delay = seconds;
            return std::move(*this);
        }
        Answer onRelease() &&
        {
            untilReleased = true;
            return std::move(*this);
        }
    };

    struct Call {
        catalog::StreamID stream;
        resolver::ResolvePurpose purpose;
    };

    explicit FakeResolver(std::shared_ptr<playback::PlaybackScheduler> scheduler = nullptr);

    // A resolution of `ref` to `url` (a loopback URL by default), available now, tier 1.
    static resolver::StreamResolution resolution(const catalog::StreamRef& ref,
                                                 std::string url = "http://127.0.0.1:9/media.mp3");

    // Answers are used once each, oldest first; without one the stream resolves to resolution(ref).
    void script(const catalog::StreamID& stream, Answer answer);
    // Used when a stream has no scripted answer left, instead of resolution(ref).
    std::optional<Answer> fallback;

    // Completes every held answer, oldest first. Returns how many there were.
    int release();
    int heldCount() const { return static_cast<int>(held_.size()); }

    // ---- StreamResolving ----
    QCoro::Task<resolver::StreamResolveResult> resolve(catalog::StreamRef ref, resolver::ResolvePurpose purpose,
                                                       core::CancellationToken token = {}) override;
    std::optional<resolver::ResolvedStream> cached(const catalog::StreamID& id) override;
    resolver::ResolverStatus status() override;
    std::vector<catalog::StreamID> networkPathChanged() override;
    void evict(const catalog::StreamID& id) override;
    void clearCache() override;
    QCoro::Task<void> setEngine(std::optional<std::filesystem::path> engine) override;
    void setEngineConfig(const catalog::EngineConfig& config) override;
    void blockPlatform(catalog::SourceKind source, core::Date until) override;
    bool spendToken(resolver::ResolvePurpose purpose) override;

    // ---- what the test sets ----
    resolver::ResolverStatus currentStatus; // status() gives this
    std::map<catalog::StreamID, resolver::ResolvedStream> cache;
    std::vector<catalog::StreamID> droppedOnPathChange; // networkPathChanged() gives this once
    bool tokens = true;

    // ---- what the test reads ----
    std::vector<Call> calls;
    int statusCalls = 0;
    int cancelledResolves = 0;
    std::vector<catalog::StreamID> evicted;
    int cacheClears = 0;
    int pathChanges = 0;
    std::vector<std::optional<std::filesystem::path>> engines;
    std::vector<catalog::EngineConfig> engineConfigs;
    std::vector<std::pair<catalog::SourceKind, core::Date>> blocked;

private:
    std::shared_ptr<playback::PlaybackScheduler> scheduler_;
    std::map<catalog::StreamID, std::deque<Answer>> answers_;
    std::vector<core::Completion<bool>> held_;
};

} // namespace playbacktest
