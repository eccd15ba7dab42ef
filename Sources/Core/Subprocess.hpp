// Child processes: spawned clean (own group, empty mask, default signals, /dev/null stdin, only the
// given environment), watched by two worker threads, capped output, SIGKILL to the group on timeout.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Core/Cancellation.hpp"
#include "Core/TimeSource.hpp"

namespace core {

// How a reaped child ended.
struct Termination {
    enum class Kind { exited, signaled };

    Kind kind = Kind::exited;
    // Exit status (0 to 255) or signal number.
    std::int32_t code = 0;

    static Termination exited(std::int32_t status) { return {Kind::exited, status}; }
    static Termination signaled(std::int32_t signal) { return {Kind::signaled, signal}; }

    // "exit 0", "signal 9".
    std::string description() const;

    bool operator==(const Termination&) const = default;
};

struct SubprocessSpec {
    // Used as given (no PATH search); its text is also argv[0].
    std::filesystem::path executable;
    std::vector<std::string> arguments;
    // The child's whole environment: nothing of ours is passed on.
    Environment environment;
    // Absent: the child starts in our current folder.
    std::optional<std::filesystem::path> workingDirectory;
    // Counted from just before the spawn; absent: no limit.
    std::optional<std::chrono::nanoseconds> timeout;
    // Bytes kept of each of stdout and stderr.
    std::int64_t outputLimit = 0;

    bool operator==(const SubprocessSpec&) const = default;
};

struct SubprocessResult {
    std::int32_t pid = 0;
    Termination termination;
    std::string stdout;
    std::string stderr;
    bool stdoutTruncated = false;
    bool stderrTruncated = false;
    // This run's timeout killed the child.
    bool timedOut = false;
    // From just before the spawn to just after the reap, monotonic.
    std::chrono::nanoseconds elapsed{0};

    bool succeeded() const { return termination == Termination::exited(0) && !timedOut; }
    // UTF-8 with every invalid sequence replaced by U+FFFD.
    std::string stdoutString() const;
    std::string stderrString() const;
    double elapsedSeconds() const { return std::chrono::duration<double>(elapsed).count(); }

    bool operator==(const SubprocessResult&) const = default;
};

struct SubprocessError {
    enum class Kind {
        // Creating an output pipe failed.
        pipeFailed,
        // posix_spawn failed (no such file, not executable, bad working folder...).
        spawnFailed,
        // The caller's token was cancelled before the spawn or while the child ran.
        cancelled,
    };

    Kind kind = Kind::spawnFailed;
    // The system error number (0 for cancelled).
    std::int32_t errorNumber = 0;

    static SubprocessError pipeFailed(std::int32_t error) { return {Kind::pipeFailed, error}; }
    static SubprocessError spawnFailed(std::int32_t error) { return {Kind::spawnFailed, error}; }
    static SubprocessError cancelled() { return {Kind::cancelled, 0}; }

    bool isCancellation() const { return kind == Kind::cancelled; }
    // "pipe failed: <system text> (errno 24)", "spawn failed: ...", "cancelled".
    std::string description() const;

    bool operator==(const SubprocessError&) const = default;
};

using SubprocessOutcome = std::expected<SubprocessResult, SubprocessError>;

// The injectable child-process runner; the default is Subprocess::run.
using SubprocessRunner = std::function<QCoro::Task<SubprocessOutcome>(SubprocessSpec, CancellationToken)>;

namespace Subprocess {

// Output limit of every spec the system builds.
inline constexpr std::int64_t defaultOutputLimit = 33'554'432;
// Pipes are still read this long after the reap, for output held open outside the group.
inline constexpr std::chrono::seconds readGrace{2};

// Runs the child to completion. Non-zero exits, signals, truncation and timeouts are results;
// failures are pipe or spawn errors and cancellation. A cancelled run kills the group and still
// waits for the reap before it fails, so the child never outlives the call. The calling thread
// is never blocked; the task resumes on the caller's thread.
QCoro::Task<SubprocessOutcome> run(SubprocessSpec spec, CancellationToken token = {});

// Convenience form: no working folder, the default output limit.
QCoro::Task<SubprocessOutcome> run(std::string executable, std::vector<std::string> arguments, Environment environment,
                                   std::optional<std::chrono::nanoseconds> timeout = std::nullopt,
                                   CancellationToken token = {});

// Subprocess::run as a runner value.
SubprocessRunner defaultRunner();

} // namespace Subprocess
} // namespace core
