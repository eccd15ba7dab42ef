// An automation run (--automation <script.json>): the steps of a ShellAutomationScript performed
// one after another against the live player, one progress line per step on standard error, a
// stop at the first failure, and one JSON document at the end: the final debug state with the
// run's report under "automation".
//
//   AutomationRunner runner(std::move(script), context, frontEnd);
//   auto task = runner.run();
//   auto outcome = co_await std::move(task);   // outcome.output goes to standard output
//
// Main thread only: the runner suspends while it waits, so the player keeps working in between.
// The report records and the document builder are pure and may run anywhere.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QFuture>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "Core/AutomationScript.hpp"
#include "Core/Cancellation.hpp"
#include "Core/Json.hpp"
#include "Core/Sleeper.hpp"
#include "Core/TimeSource.hpp"
#include "Playback/PlaybackDebugState.hpp"
#include "Playback/PlaybackModels.hpp"
#include "Shell/FrontEnd/PlayerFrontEnd.hpp"
#include "Shell/Harness/ShellAutomationScript.hpp"

namespace shell {

class AppContext;

class AutomationRunner {
public:
    // What run() gives back: the document's bytes, whether every step succeeded, and whether the
    // document lost the report (see Document).
    struct Outcome {
        std::string output;
        bool ok = false;
        bool fellBack = false;
    };
    using StepOutcome = PlayerFrontEnd::StepResult;
    // Writes one progress line (ending with a line feed); one write to standard error by default.
    using ProgressWriter = std::function<void(std::string_view line)>;

    // Wall clock (deadlines, step and run durations) and the sleeper of the pauses between looks:
    // the system clock and timers unless given. The context and the front end outlive the run.
    AutomationRunner(ShellAutomationScript script, AppContext& context, PlayerFrontEnd& frontEnd,
                     std::shared_ptr<const core::TimeSource> clock = nullptr,
                     std::shared_ptr<core::Sleeper> sleeper = nullptr);
    AutomationRunner(const AutomationRunner&) = delete;
    AutomationRunner& operator=(const AutomationRunner&) = delete;

    void setProgressWriter(ProgressWriter writer) { progress_ = std::move(writer); }

    const ShellAutomationScript& script() const { return script_; }
    AppContext& context() const { return context_; }
    PlayerFrontEnd& frontEnd() const { return frontEnd_; }
    const std::vector<nlohmann::json>& dumps() const { return dumps_; }

    // Some step waits for the menu the front end opens by itself on a first launch.
    bool wantsAutoOpen() const;

    // Once per runner: prepares the controller, runs the steps up to the first failure, then
    // builds the document (pretty unless the command line gave --json).
    QCoro::Task<Outcome> run();

    // Ends the run early (a quit): the step in progress ends at once as failed, with the note
    // stopNote(reason), and no later step runs; the report, the front end's finish and the
    // document follow as after any failure. A step of the front end that does not end by itself
    // is left to finish alone. Once the last step has ended it changes nothing.
    void stop(std::string reason);
    bool stopped() const { return stopReason_.has_value(); }
    // Waits for work the run needs before its first step; ends at once, false, when the run is
    // stopped before or meanwhile (the work then goes on alone).
    QCoro::Task<bool> waitUnlessStopped(QFuture<void> work);
    // "stopped by quit: SIGTERM", or "stopped by quit" without a reason.
    static std::string stopNote(const std::string& reason);

    static constexpr double availabilityWait = 2.0; // seconds before each UI step
    static constexpr double waitPause = 0.02;       // between looks of the waits
    static constexpr double surpriseWait = 3.0;
    static constexpr double surprisePause = 0.01;
    static constexpr std::size_t lastErrorLength = 160; // characters of the last error's message

    // ---- the report ----

    // One step run; `index` counts from 1, `ms` is whole.
    struct StepResult {
        std::int64_t index = 0;
        std::string step;
        bool ok = false;
        double ms = 0;
        std::string state;
        std::optional<std::string> note;

        nlohmann::json encode() const;
        bool operator==(const StepResult&) const = default;
    };

    // One stream start of the run, from the controller's first-audio record.
    struct Start {
        double ms = 0;
        std::string source; // the source kind's raw value
        std::string streamId;
        std::string trigger;
        bool prefetched = false;

        static Start from(const playback::TTFAInfo& info);
        nlohmann::json encode() const;
        bool operator==(const Start&) const = default;
    };

    struct Report {
        std::optional<std::string> name;
        bool ok = false;
        std::optional<std::int64_t> failedStep; // absent when ok
        std::vector<StepResult> steps;
        std::vector<Start> starts;
        std::int64_t nonRadioStarts = 0;
        std::optional<double> ttfaP50Ms; // absent without starts
        std::optional<double> ttfaP90Ms;
        double elapsedMs = 0;
        bool muted = false;
        // Why steps were left unrun: the quit that stopped the run. Absent otherwise.
        std::optional<std::string> note;

        // Fills starts, nonRadioStarts and the percentiles from the first-audio history, oldest
        // first; live reloads are no starts.
        void setStarts(const std::vector<playback::TTFAInfo>& history);
        nlohmann::json encode() const;
        bool operator==(const Report&) const = default;
    };

    // Sorted keys, "/" unescaped, dates in seconds (as the records' encode() gives them),
    // non-finite doubles as "inf", "-inf" and "nan", ill-formed UTF-8 as U+FFFD; indented when pretty.
    struct Encoder {
        bool pretty = false;

        std::expected<std::string, core::JsonError> encode(nlohmann::json tree) const;
        std::expected<std::string, core::JsonError> encode(const playback::PlaybackDebugState& state) const;
        std::expected<std::string, core::JsonError> encode(const Report& report) const;
    };

    // The document's bytes, ending with one line feed. `fellBack` when the report was lost: the
    // error object, or "{}" when only the last write failed.
    struct Document {
        std::string bytes;
        bool fellBack = false;
    };

    // The nearest-rank percentile (p in percent) of the values; none for an empty list.
    static std::optional<double> percentile(std::vector<double> values, double p);
    static Encoder encoder(bool pretty);
    // Never fails. `extras` is the front end's report dictionary (a JSON object, possibly empty).
    static Document document(const playback::PlaybackDebugState& state, const Report& report,
                             const std::vector<nlohmann::json>& dumps, const nlohmann::json& extras, bool pretty);
    // The same over the records' trees (what their encode() gives).
    static Document document(const nlohmann::json& state, const nlohmann::json& report,
                             const std::vector<nlohmann::json>& dumps, const nlohmann::json& extras, bool pretty);

    // "automation: ok   1 dumpState → idle [3 ms]" and a line feed.
    static std::string progressLine(const StepResult& result);

    static constexpr std::string_view encodeFailure = R"({"error":"cannot encode the automation report"})";

private:
    QCoro::Task<StepOutcome> perform(core::AutomationScript::Step step);
    QCoro::Task<> waitForAvailability();
    QCoro::Task<> pause(double seconds);
    // The step's own work; the run's loop adds the result, the line and the stop.
    QCoro::Task<StepOutcome> performStep(const ShellAutomationScript::Step& step);
    StepOutcome stoppedOutcome() const;
    QCoro::Task<StepOutcome> selectGenre(std::string id);
    QCoro::Task<StepOutcome> waitFor(core::AutomationScript::WaitFor wait);
    QCoro::Task<StepOutcome> waitForEngine(core::AutomationScript::WaitForEngine wait);
    QCoro::Task<StepOutcome> dumpState(std::optional<std::string> label);
    QCoro::Task<StepOutcome> surpriseMe();
    StepOutcome snapshot(const std::string& path);
    double millisecondsSince(core::Date start) const;

    ShellAutomationScript script_;
    AppContext& context_;
    PlayerFrontEnd& frontEnd_;
    std::vector<nlohmann::json> dumps_;
    std::shared_ptr<const core::TimeSource> clock_;
    std::shared_ptr<core::Sleeper> sleeper_;
    ProgressWriter progress_;
    core::CancellationSource stop_;
    std::optional<std::string> stopReason_;
    bool stepsEnded_ = false;
};

} // namespace shell
