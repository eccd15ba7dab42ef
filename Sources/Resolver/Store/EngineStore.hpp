// The one object that installs the resolver engine into the profile and keeps track of the active
// build. It lives on the main thread; its operations are coroutines that interleave only at their
// own co_awaits. Blocking work (hashing, tree checks) runs on worker threads and is awaited.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Core/Log.hpp"
#include "Core/MetricsLog.hpp"
#include "Core/Subprocess.hpp"
#include "Core/TimeSource.hpp"
#include "Resolver/Store/EngineAsset.hpp"
#include "Resolver/Store/EngineChooser.hpp"
#include "Resolver/Store/EngineInstallPolicy.hpp"
#include "Resolver/Store/EngineInstallReport.hpp"
#include "Resolver/Store/EngineLayout.hpp"
#include "Resolver/Store/EngineReadiness.hpp"
#include "Resolver/Store/EngineRecords.hpp"
#include "Resolver/Store/EngineReleaseSource.hpp"
#include "Resolver/Store/EngineStoreFailure.hpp"
#include "Resolver/Store/EngineTree.hpp"

namespace resolver {

// Time limits of the engine runs and the runner that starts them; tests shorten or replace them.
struct EngineRuns {
    std::chrono::nanoseconds smokeCold = std::chrono::seconds(60);
    std::chrono::nanoseconds smokeWarm = std::chrono::seconds(10);
    std::chrono::nanoseconds warmUp = std::chrono::seconds(30);
    std::chrono::nanoseconds unpack = std::chrono::seconds(300);
    core::SubprocessRunner runner = core::Subprocess::defaultRunner();
};

class EngineStore : public EngineAsset {
public:
    template <typename T>
    using Result = std::expected<T, EngineStoreFailure>;
    // Free bytes of the volume holding a folder; none when unknown.
    using FreeSpace = std::function<std::optional<std::int64_t>(const std::filesystem::path&)>;

    using Runs = EngineRuns;

    struct ChooseResult {
        EngineChoice choice;
        UpdateSpecInfo updateSpec;
    };

    // `signingKey`: the armoured OpenPGP key checksum lists must be signed with (the wiring passes
    // EngineSigningKey::builtIn()). `metrics` may be null.
    EngineStore(EngineLayout layout, std::shared_ptr<const EngineReleaseSource> releases, FreeSpace freeSpace,
                std::shared_ptr<const core::TimeSource> time, std::shared_ptr<core::MetricsLog> metrics,
                std::string identifier, std::string signingKey, Runs runs = {});

    const EngineLayout& layout() const { return layout_; }

    // Choosing, staging and installing.
    QCoro::Task<Result<ChooseResult>> choose(EngineInstallPolicy config);
    // `from`: another release source for this call (the updater's candidate source).
    QCoro::Task<Result<StagedEngine>> stage(EngineChoice choice, std::shared_ptr<const EngineReleaseSource> from = {},
                                            EngineInstallProgress progress = {});
    QCoro::Task<Result<EngineInstallReport>> install(EngineInstallPolicy config, EngineInstallProgress progress = {});

    // Activation, rollback and the state files.
    Result<EngineInstallation> activate(const StagedEngine& staged);
    void discard(const StagedEngine& staged);
    QCoro::Task<Result<EngineInstallation>> rollback();
    std::optional<EngineInstallation> current() const;
    // The version folder (default: the current build's) against its "tree.json", on a worker thread.
    QCoro::Task<Result<TreeVerification>> verifyTree(std::optional<std::string> version = std::nullopt) const;
    // Whether the active build may run: its record names the verified folder and executable and
    // the folder matches its "tree.json" (checked on a worker thread). Writes and logs nothing.
    QCoro::Task<EngineReadiness> readiness() const;
    EngineUpdateState updateState() const;
    // Failures are logged, never reported.
    void saveUpdateState(const EngineUpdateState& state) const;

    // Engine runs.
    QCoro::Task<Result<EngineSmokeTest>> smokeTest(std::filesystem::path executable, std::string expectedVersion,
                                                   int warmRuns);
    QCoro::Task<std::optional<EngineWarmUp>> warmUp();

    // Deletes version and staging folders not kept (and not staging right now); spares every
    // entry whose name is not a version.
    void prune(const std::vector<std::string>& keeping);

private:
    Result<void> writeCurrent(const EngineInstallation& installation) const;
    void record(std::string_view event, const nlohmann::json& fields) const;
    double nowSeconds() const;

    EngineLayout layout_;
    std::shared_ptr<const EngineReleaseSource> releases_;
    FreeSpace freeSpace_;
    std::shared_ptr<const core::TimeSource> time_;
    std::shared_ptr<core::MetricsLog> metrics_;
    std::string identifier_;
    std::string signingKey_;
    Runs runs_;
    core::Logger log_;
    // Versions whose staging folders are in use by a running stage().
    std::multiset<std::string> stagings_;
};

} // namespace resolver
