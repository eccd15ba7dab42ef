// A cancellable step run once after a delay, for the small views' hides and re-checks. It sleeps
// on the views' one process-wide core::Sleeper (a QTimer sleeper unless a test put a
// ManualSleeper in its place), holds its owner weakly and does nothing once the owner is gone,
// the step was cancelled or a newer one replaced it. Destroying the step cancels it.
// Thread: main thread only.
#pragma once

#include "Core/Cancellation.hpp"
#include "Core/Sleeper.hpp"

#include <QObject>

#include <functional>
#include <memory>

namespace modernui {

class DelayedStep {
public:
    DelayedStep() = default;
    ~DelayedStep();
    DelayedStep(const DelayedStep&) = delete;
    DelayedStep& operator=(const DelayedStep&) = delete;

    // The views' sleeper; never null.
    static core::Sleeper& sleeper();
    // Puts `sleeper` in place of the shared one (nullptr restores the timer sleeper) and answers
    // the one it replaced. The caller keeps it alive while it is shared.
    static core::Sleeper* replaceSleeper(core::Sleeper* sleeper);

    // Cancels a pending step and runs `step` `seconds` from now while `owner` lives.
    void schedule(QObject* owner, double seconds, std::function<void()> step);
    void cancel();
    bool isPending() const { return pending_ && !pending_->cancelled; }

private:
    struct Pending {
        core::CancellationSource source;
        bool cancelled = false;
    };
    std::shared_ptr<Pending> pending_;
};

} // namespace modernui
