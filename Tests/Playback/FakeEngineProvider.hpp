// A scripted resolver-engine provider for controller tests: readiness, installs (with the phases
// they report, a delay on the test's scheduler or a hold until release), repairs, the reason of
// the last install, warm-ups, update checks and rollbacks. Progress can be reported from another
// thread, as the real provider may. Every call is recorded by name.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Completion.hpp"
#include "Playback/Scheduler.hpp"
#include "Resolver/Store/EngineProviding.hpp"

namespace playbacktest {

class FakeEngineProvider final : public resolver::EngineProviding {
public:
    struct Install {
        InstallResult result = resolver::EngineReadiness::missing();
        std::vector<resolver::EngineInstallPhase> phases; // reported before the result
        double delay = 0;                                 // seconds on the scheduler, after the phases
        bool untilReleased = false;                       // waits for release() after the phases
    };

    explicit FakeEngineProvider(std::shared_ptr<playback::PlaybackScheduler> scheduler = nullptr);

    // readiness() gives this.
    resolver::EngineReadiness currentReadiness = resolver::EngineReadiness::missing();
    // Installs are used once each; without one, install() gives currentReadiness.
    std::deque<Install> installs;
    // Repairs likewise; without one, repair() gives currentReadiness.
    std::deque<Install> repairs;
    std::optional<resolver::EngineChoice::Reason> installReason;
    std::optional<resolver::EngineWarmUp> warmUpResult;
    bool due = true;
    // Update outcomes, once each; without one, notDue for the request's trigger.
    std::deque<resolver::EngineUpdateOutcome> outcomes;
    std::deque<std::optional<resolver::EngineReadiness>> rollbacks;
    // Report install phases from a separate thread.
    bool progressFromThread = false;

    int release();
    int heldCount() const { return static_cast<int>(held_.size()); }

    std::vector<std::string> calls;
    std::vector<resolver::EngineInstallPolicy> policies;
    std::vector<resolver::EngineUpdateTrigger> dueTriggers;
    std::vector<resolver::EngineUpdateRequest> requests;
    std::vector<resolver::EngineWarmUp> notedWarmUps;

    QCoro::Task<resolver::EngineReadiness> readiness() override;
    QCoro::Task<InstallResult> install(resolver::EngineInstallPolicy policy,
                                       resolver::EngineInstallProgress progress = {}) override;
    QCoro::Task<std::optional<resolver::EngineChoice::Reason>> lastInstallReason() override;
    QCoro::Task<resolver::EngineReadiness> repair(resolver::EngineInstallPolicy policy,
                                                  resolver::EngineInstallProgress progress = {}) override;
    QCoro::Task<std::optional<resolver::EngineWarmUp>> warmUp() override;
    QCoro::Task<void> noteWarmUp(resolver::EngineWarmUp warmUp) override;
    QCoro::Task<bool> updateDue(resolver::EngineUpdateTrigger trigger) override;
    QCoro::Task<resolver::EngineUpdateOutcome> checkForUpdate(resolver::EngineUpdateRequest request) override;
    QCoro::Task<std::optional<resolver::EngineReadiness>> rollbackAfterEngineFailures() override;

private:
    QCoro::Task<InstallResult> run(Install install, resolver::EngineInstallProgress progress);

    std::shared_ptr<playback::PlaybackScheduler> scheduler_;
    std::vector<core::Completion<bool>> held_;
};

} // namespace playbacktest
