// Runs the real binary in one of its harness modes, with a home of the test's own, SDL's dummy
// driver and a private runtime folder, and collects what it printed.
#pragma once

#include "Core/Json.hpp"
#include "VardleProcess.hpp"

#include <QElapsedTimer>
#include <QProcessEnvironment>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace harnesstest {

struct HarnessRun {
    int exitCode = -1;
    std::string out;
    std::string err;
    double seconds = 0;

    // The report, parsed; null when stdout is not one JSON document and a line feed.
    nlohmann::json report() const
    {
        if (out.empty() || out.back() != '\n')
            return nullptr;
        auto parsed = core::Json::parse(std::string_view(out).substr(0, out.size() - 1));
        return parsed ? *parsed : nlohmann::json(nullptr);
    }
};

// HOME and the XDG folders under `home`, SDL's dummy driver, offscreen Qt, and a 0700
// XDG_RUNTIME_DIR under `home`, where the default fixture is written.
inline QProcessEnvironment harnessEnvironment(const std::filesystem::path& home)
{
    auto env = testsupport::VardleProcess::isolatedEnvironment(home);
    env.insert("SDL_AUDIODRIVER", "dummy");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    const auto runtime = home / "runtime";
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
    return env;
}

inline HarnessRun runHarness(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                             const QProcessEnvironment& environment, const std::filesystem::path& workingDirectory,
                             int limitMs = 60000)
{
    HarnessRun run;
    testsupport::VardleProcess process;
    QElapsedTimer timer;
    timer.start();
    if (!process.start(executable, arguments, environment, workingDirectory))
        return run;
    run.exitCode = process.finish(limitMs);
    run.seconds = static_cast<double>(timer.elapsed()) / 1000.0;
    run.out = process.process().readAllStandardOutput().toStdString();
    run.err = process.standardError();
    return run;
}

// The text as the reports write it: every "/" as "\/".
inline std::string escapedSlashes(const std::string& text)
{
    std::string escaped;
    for (char c : text)
        escaped += c == '/' ? std::string("\\/") : std::string(1, c);
    return escaped;
}

// The text again with sorted keys, compact and "/" escaped: equal to a report written that way.
inline std::string canonical(const nlohmann::json& report)
{
    auto text = core::Json::write(report, core::JsonWriteOptions{.escapeSlash = true, .indented = false});
    return text ? *text : std::string();
}

} // namespace harnesstest
