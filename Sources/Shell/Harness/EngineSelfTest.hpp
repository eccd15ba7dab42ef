// The resolver-engine self-test (--selftest --engine-check [--profile <dir>] [--json]): the active
// engine of the profile, checked against its manifest, run once cold and three times warm with
// "--version". Nothing is downloaded or installed, and an engine that fails the check never runs.
#pragma once

#include "Core/Paths.hpp"
#include "Resolver/Store/EngineStore.hpp"

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>
#include <vector>

namespace shell::EngineSelfTest {

struct Report {
    std::optional<std::string> engineVersion;
    std::optional<std::string> executable;
    std::optional<std::string> output;
    std::optional<double> coldMs;
    std::optional<double> warmMedianMs;
    std::optional<std::string> error;
    bool ok = false;

    bool operator==(const Report&) const = default;
};

// The full argument list, program path included; the profile from "--profile" or VARDLE_HOME.
// Main thread; makes the application object when there is none and runs its event loop until the
// check is done. Never fails: every problem is in the report.
Report run(const std::vector<std::string>& arguments);

// The check of one profile; `runs` shortens the engine's time limits in tests. Main thread.
QCoro::Task<Report> check(core::Paths paths, resolver::EngineRuns runs = {});

// Absent fields left out, keys sorted, "/" as "\/"; "{}" when the report cannot be written.
std::string json(const Report& report, bool pretty);

} // namespace shell::EngineSelfTest
