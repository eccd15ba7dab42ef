/*
 * Plays the resolver-engine provider from queues and fields that a test fills beforehand.
 * install() and repair() take the front entry of their own queue, or make one from
 * currentReadiness, and pass it to run(). That coroutine reports the phases, waits for the
 * scheduler or for release() if the entry says so, and then gives the result. The other calls
 * answer straight from their fields or queues.
 */
#include "FakeEngineProvider.hpp"

#include <thread>

namespace playbacktest {

FakeEngineProvider::FakeEngineProvider(std::shared_ptr<playback::PlaybackScheduler> scheduler)
    : scheduler_(std::move(scheduler))
{
}

int FakeEngineProvider::release()
{
    // The list is emptied before anything completes, so an install held while the waiters wake
    // goes into the new list and waits for the next release().
    auto held = std::exchange(held_, {});
    for (const auto& completion : held)
        completion.complete(true);
    return static_cast<int>(held.size());
}

QCoro::Task<resolver::EngineReadiness> FakeEngineProvider::readiness()
{
    calls.push_back("readiness");
    // Copies: QCoro's co_return moves from an lvalue, which would empty the script.
    co_return resolver::EngineReadiness(currentReadiness);
}

QCoro::Task<FakeEngineProvider::InstallResult> FakeEngineProvider::run(Install install,
                                                                       resolver::EngineInstallProgress progress)
{
    // Without a progress callback the phases are skipped, but the wait and the result stay the
    // same.
    if (progress) {
        if (progressFromThread) {
            std::thread reporter([&] {
                for (const auto& phase : install.phases)
                    progress(phase);
            });
            // Joining here keeps the captured references valid and puts every phase before the
            // wait and the result.
            reporter.join();
        } else {
            for (const auto& phase : install.phases)
                progress(phase);
        }
    }
    // The hold wins over the delay: an entry with both set never reaches the scheduler. Only a
    // delay without a hold needs scheduler_, which is null by default.
    if (install.untilReleased || install.delay > 0) {
        core::Completion<bool> done;
        if (install.untilReleased)
            held_.push_back(done);
        else
            scheduler_->schedule(install.delay, [done] { done.complete(true); });
        (void)co_await done.wait();
    }
    co_return std::move(install.result);
}

QCoro::Task<FakeEngineProvider::InstallResult> FakeEngineProvider::install(resolver::EngineInstallPolicy policy,
                                                                           resolver::EngineInstallProgress progress)
{
    calls.push_back("install");
    policies.push_back(policy);
    Install next;
    if (!installs.empty()) {
        next = std::move(installs.front());
        installs.pop_front();
    } else {
        // A new Install holds missing(), so the current readiness has to be put in; it has no
        // phases and no wait.
        next.result = currentReadiness;
    }
    auto task = run(std::move(next), std::move(progress));
    auto result = co_await std::move(task);
    co_return result;
}

QCoro::Task<std::optional<resolver::EngineChoice::Reason>> FakeEngineProvider::lastInstallReason()
{
    calls.push_back("lastInstallReason");
    co_return installReason;
}

QCoro::Task<resolver::EngineReadiness> FakeEngineProvider::repair(resolver::EngineInstallPolicy policy,
                                                                  resolver::EngineInstallProgress progress)
{
    calls.push_back("repair");
    policies.push_back(policy);
    Install next;
    if (!repairs.empty()) {
        next = std::move(repairs.front());
        repairs.pop_front();
    } else {
        next.result = currentReadiness;
    }
    auto task = run(std::move(next), std::move(progress));
    auto result = co_await std::move(task);
    // The return type has no place for an error, so a repair without a readiness is answered as
    // missing().
    if (!result)
        co_return resolver::EngineReadiness::missing();
    co_return *result;
}

QCoro::Task<std::optional<resolver::EngineWarmUp>> FakeEngineProvider::warmUp()
{
    calls.push_back("warmUp");
    // A new optional is built from the field, so the scripted value is still there for the next
    // call.
    co_return std::optional<resolver::EngineWarmUp>(warmUpResult);
}

QCoro::Task<void> FakeEngineProvider::noteWarmUp(resolver::EngineWarmUp warmUp)
{
    calls.push_back("noteWarmUp");
    notedWarmUps.push_back(std::move(warmUp));
    co_return;
}

QCoro::Task<bool> FakeEngineProvider::updateDue(resolver::EngineUpdateTrigger trigger)
{
    calls.push_back("updateDue");
    dueTriggers.push_back(trigger);
    co_return due;
}

QCoro::Task<resolver::EngineUpdateOutcome> FakeEngineProvider::checkForUpdate(resolver::EngineUpdateRequest request)
{
    calls.push_back("checkForUpdate");
    requests.push_back(request);
    if (!outcomes.empty()) {
        auto outcome = std::move(outcomes.front());
        outcomes.pop_front();
        co_return outcome;
    }
    resolver::EngineUpdateOutcome outcome;
    // The trigger is carried over so that the default outcome matches its request.
    outcome.trigger = request.trigger;
    outcome.result = resolver::EngineUpdateOutcome::Result::notDue;
    co_return outcome;
}

QCoro::Task<std::optional<resolver::EngineReadiness>> FakeEngineProvider::rollbackAfterEngineFailures()
{
    calls.push_back("rollbackAfterEngineFailures");
    // A caller can't tell an empty queue from a queued empty entry; both give no readiness.
    if (rollbacks.empty())
        co_return std::nullopt;
    auto next = std::move(rollbacks.front());
    rollbacks.pop_front();
    co_return next;
}

} // namespace playbacktest
