/*
 * Resolves streams from scripted answers, so that a test decides the result and the moment it
 * comes. resolve() picks an answer, then returns it at once or waits on a completion that the
 * scheduler, release() or a cancelled token ends. The remaining calls are plain records and
 * settable values, apart from the cache, which evict() and clearCache() really change.
 */
#include "FakeResolver.hpp"

namespace playbacktest {

FakeResolver::FakeResolver(std::shared_ptr<playback::PlaybackScheduler> scheduler)
    : scheduler_(std::move(scheduler))
{
}

resolver::StreamResolution FakeResolver::resolution(const catalog::StreamRef& ref, std::string url)
{
    resolver::StreamResolution resolution;
    resolution.stream.source = ref.source();
    resolution.stream.tier = 1;
    resolution.stream.url = std::move(url);
    resolution.stream.title = ref.title();
    resolution.stream.uploader = ref.creator();
    resolution.stream.id = std::string(ref.id().ref());
    // The duration is left unset when the reference has none.
    if (auto seconds = ref.durationSec())
        resolution.stream.duration = static_cast<double>(*seconds);
    resolution.tier = resolver::ResolveTier::jsless;
    return resolution;
}

void FakeResolver::script(const catalog::StreamID& stream, Answer answer)
{
    answers_[stream].push_back(std::move(answer));
}

int FakeResolver::release()
{
    // An answer held while these complete goes into a fresh list and needs another release().
    auto held = std::exchange(held_, {});
    for (const auto& completion : held)
        completion.complete(true);
    return static_cast<int>(held.size());
}

QCoro::Task<resolver::StreamResolveResult>
FakeResolver::resolve(catalog::StreamRef ref, resolver::ResolvePurpose purpose, core::CancellationToken token)
{
    calls.push_back({ref.id(), purpose});
    std::optional<Answer> answer;
    // A used-up queue stays in the map, so finding the stream is not enough.
    if (auto found = answers_.find(ref.id()); found != answers_.end() && !found->second.empty()) {
        answer = std::move(found->second.front());
        found->second.pop_front();
    } else if (fallback) {
        // Copied, not moved, since the fallback serves any number of calls.
        answer = *fallback;
    } else {
        answer = Answer::success(resolution(ref));
    }
    // Checked after an answer was taken, so a call that is already cancelled still uses one up.
    if (token.isCancelled()) {
        ++cancelledResolves;
        co_return std::unexpected(resolver::StreamResolveFailure(core::CancellationError{}));
    }
    if (answer->untilReleased || answer->delay > 0) {
        core::Completion<bool> done;
        if (answer->untilReleased)
            held_.push_back(done);
        else
            scheduler_->schedule(answer->delay, [done] { done.complete(true); });
        auto waited = co_await done.wait(token);
        // A cancelled wait leaves its completion in held_, so heldCount() and the next release()
        // still count it.
        if (!waited) {
            ++cancelledResolves;
            co_return std::unexpected(resolver::StreamResolveFailure(core::CancellationError{}));
        }
    }
    co_return std::move(answer->result);
}

std::optional<resolver::ResolvedStream> FakeResolver::cached(const catalog::StreamID& id)
{
    if (auto found = cache.find(id); found != cache.end())
        return found->second;
    return std::nullopt;
}

resolver::ResolverStatus FakeResolver::status()
{
    ++statusCalls;
    return currentStatus;
}

std::vector<catalog::StreamID> FakeResolver::networkPathChanged()
{
    ++pathChanges;
    // The cache is not touched; streams listed here stay cached unless the test removes them.
    return std::exchange(droppedOnPathChange, {});
}

void FakeResolver::evict(const catalog::StreamID& id)
{
    evicted.push_back(id);
    cache.erase(id);
}

void FakeResolver::clearCache()
{
    ++cacheClears;
    cache.clear();
}

QCoro::Task<void> FakeResolver::setEngine(std::optional<std::filesystem::path> engine)
{
    engines.push_back(std::move(engine));
    co_return;
}

void FakeResolver::setEngineConfig(const catalog::EngineConfig& config)
{
    engineConfigs.push_back(config);
}

void FakeResolver::blockPlatform(catalog::SourceKind source, core::Date until)
{
    blocked.emplace_back(source, until);
}

bool FakeResolver::spendToken(resolver::ResolvePurpose)
{
    // Spending takes nothing away: every call gets the same answer until the test changes the
    // flag.
    return tokens;
}

} // namespace playbacktest
