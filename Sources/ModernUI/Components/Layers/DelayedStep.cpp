/*
 * Runs a callback after a delay in a coroutine nobody awaits. schedule() makes a fresh Pending
 * record, and once the sleep ends the coroutine checks that record's flag, the token and the owner
 * before calling the step.
 */
#include "ModernUI/Components/Layers/DelayedStep.hpp"

#include <QPointer>

namespace modernui {

namespace {

core::Sleeper*& sharedStepSleeper()
{
    static core::Sleeper* sleeper = nullptr;
    return sleeper;
}

// pendingHold keeps the record that cancelled points into alive after cancel() has dropped the
// DelayedStep's own reference.
QCoro::Task<> runDelayedStep(QPointer<QObject> owner, double seconds,
                             [[maybe_unused]] std::shared_ptr<void> pendingHold, std::function<void()> step,
                             core::CancellationToken token, bool* cancelled)
{
    auto sleep = DelayedStep::sleeper().sleep(seconds, token);
    const auto slept = co_await std::move(sleep);
    // `cancelled` lives in the held Pending record.
    if (!slept || token.isCancelled() || *cancelled || !owner)
        co_return;
    step();
}

} // namespace

DelayedStep::~DelayedStep()
{
    cancel();
}

core::Sleeper& DelayedStep::sleeper()
{
    static core::TimerSleeper timer;
    core::Sleeper* shared = sharedStepSleeper();
    return shared ? *shared : timer;
}

// A step already asleep stays on the sleeper it began with; later schedule() calls use the new
// one.
core::Sleeper* DelayedStep::replaceSleeper(core::Sleeper* sleeper)
{
    return std::exchange(sharedStepSleeper(), sleeper);
}

void DelayedStep::schedule(QObject* owner, double seconds, std::function<void()> step)
{
    cancel();
    pending_ = std::make_shared<Pending>();
    std::shared_ptr<Pending> pending = pending_;
    bool* cancelled = &pending->cancelled;
    // Once it has run the step is no longer pending.
    std::function<void()> run = [pending, step = std::move(step)] {
        // Set before the step runs, so isPending() is already false inside it and the step may
        // schedule again.
        pending->cancelled = true;
        step();
    };
    auto task =
        runDelayedStep(QPointer<QObject>(owner), seconds, pending, std::move(run), pending->source.token(), cancelled);
    Q_UNUSED(task);
}

void DelayedStep::cancel()
{
    if (!pending_)
        return;
    pending_->cancelled = true;
    pending_->source.cancel();
    pending_.reset();
}

} // namespace modernui
