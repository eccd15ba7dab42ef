// The runner in-process: a composition root over the playback fakes, a recording front end, a
// fake wall clock and a manual sleeper, so a 15 s wait runs in no time.
#include "Shell/Harness/AutomationRunner.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "AppContextTestSupport.hpp"
#include "CatalogIDs.hpp"
#include "Core/Completion.hpp"
#include "Shell/App/AppContext.hpp"

using nlohmann::json;
using picker::PlaybackPhase;
using shell::AutomationRunner;
using shell::GenreMenuChoice;
using shell::ShellAutomationScript;
using CoreScript = core::AutomationScript;

namespace {

// Stands in for the window. Selections, UI steps and the calls at the end go into `calls` in
// order; presses, volumes, pictures and the start go only into their own vectors, so an exact
// comparison of `calls` does not see them.
class RecordingFrontEnd final : public shell::PlayerFrontEnd {
public:
    // Mutable because automationReport() is const and its place in the order still has to be
    // recorded.
    mutable std::vector<std::string> calls;
    std::vector<bool> willStart;
    std::vector<GenreMenuChoice> selections;
    std::vector<ShellAutomationScript::SkinStep> performed;
    std::vector<CoreScript::Control> presses;
    std::vector<double> volumes;
    std::vector<std::filesystem::path> pictures;
    // Both answers default to success without a note; a test overwrites one to play a refusal.
    StepResult selectAnswer{true, std::nullopt};
    StepResult performAnswer{true, std::nullopt};
    std::function<void()> onSelect;
    // When set, a UI step waits for it (a step that does not end by itself).
    std::optional<core::Completion<StepResult>> hold;
    std::optional<std::string> pictureError;
    // What automationReport() hands back: the entries that the runner merges into its report.
    json report = json::object();

    QWidget* mainWindow() const override { return nullptr; }
    void show(bool) override { }
    void openGenreMenuSoon() override { }
    void pickGenre() override { }
    void showPlaylist() override { }
    void cancelMenuTracking() override { }
    void loadSkinFiles(const std::vector<std::string>&, const std::string&) override { }
    void promptForStreamURL() override { }
    void publishDebugState() override { calls.push_back("publishDebugState"); }
    QCoro::Task<StepResult> automationSelect(GenreMenuChoice choice) override
    {
        calls.push_back("automationSelect");
        selections.push_back(choice);
        // The hook runs inside the step, before the answer is read. A snapshot it edits or a
        // stop() it calls is therefore already in effect when the runner gets the result.
        if (onSelect)
            onSelect();
        StepResult answer = selectAnswer;
        co_return answer;
    }
    void automationPress(CoreScript::Control control) override { presses.push_back(control); }
    void automationSetVolume(double percent) override { volumes.push_back(percent); }
    std::expected<void, std::string> snapshot(const std::filesystem::path& file) override
    {
        pictures.push_back(file);
        if (pictureError)
            return std::unexpected(*pictureError);
        return {};
    }
    QCoro::Task<StepResult> perform(ShellAutomationScript::SkinStep step) override
    {
        calls.push_back("perform");
        performed.push_back(step);
        // Recorded above before it blocks, so a test can watch `performed` to learn that the step
        // has begun.
        if (hold) {
            // The copy lives in the coroutine's frame, so the suspended step does not go through
            // the member while it waits.
            auto held = *hold;
            auto released = co_await held.wait();
            // A wait that ends without a value falls back to the ordinary answer.
            StepResult answer = released ? *released : performAnswer;
            co_return answer;
        }
        StepResult answer = performAnswer;
        co_return answer;
    }
    json automationReport() const override
    {
        calls.push_back("automationReport");
        return report;
    }
    void automationWillStart(bool firstLaunch) override { willStart.push_back(firstLaunch); }
    void automationDidFinish() override { calls.push_back("automationDidFinish"); }
};

// done is separate from the outcome, because a default outcome looks no different from a finished
// one to the loop in RunnerFixture::run().
struct Finished {
    bool done = false;
    AutomationRunner::Outcome outcome;
};

// Takes references, so the runner and the result must outlive the task. The outcome is stored
// before done is set; whoever sees done may read the outcome.
QCoro::Task<> collect(AutomationRunner& runner, Finished& into)
{
    auto running = runner.run();
    into.outcome = co_await std::move(running);
    into.done = true;
}

ShellAutomationScript script(const std::string& json)
{
    auto parsed = ShellAutomationScript::parse(json);
    // The error text is evaluated only when the check fails, so error() is not called on a parsed
    // script. After a failure the test goes on with an empty script.
    EXPECT_TRUE(parsed) << json << ": " << parsed.error().description();
    return parsed ? *parsed : ShellAutomationScript{};
}

// Goes around the parser, so a test can hand the runner steps that no JSON text has to express.
ShellAutomationScript scriptOf(std::vector<ShellAutomationScript::Step> steps)
{
    ShellAutomationScript made;
    made.steps = std::move(steps);
    return made;
}

// Ties the runner to fake time. The sleeper is built on the clock, so advancing one moves the
// other, and a test's hooks change the player or stop the run at chosen moments. One fixture can
// serve several runs in a row; the recorded lines and the front end's records then add up.
struct RunnerFixture {
    appcontexttest::Fixture f;
    RecordingFrontEnd frontEnd;
    std::shared_ptr<core::FakeTimeSource> clock =
        std::make_shared<core::FakeTimeSource>(core::dateFromSeconds(1800000000));
    // Needs clock, so it must be declared after it.
    std::shared_ptr<core::ManualSleeper> sleeper = std::make_shared<core::ManualSleeper>(clock);
    std::vector<std::string> lines;
    // Called after each move of the clock, before the runner looks again.
    std::function<void()> onTick;
    // The runner of the run in progress.
    AutomationRunner* runner = nullptr;

    // The tests count on getting the same root each time: what they prepare or edit through it
    // must still hold when run() asks for it again.
    shell::AppContext& context() { return f.make(); }
    // The root with its controller prepared, so that edits of the snapshot stay.
    void prepare() { QCoro::waitFor(context().controller().prepare()); }

    // Runs a script to its end by turns: let the pending work go on, move the clock, call the
    // hook. Waits of many seconds cost a few rounds instead of real time.
    Finished run(ShellAutomationScript script)
    {
        AutomationRunner made(std::move(script), context(), frontEnd, clock, sleeper);
        made.setProgressWriter([this](std::string_view line) { lines.emplace_back(line); });
        // Published before the run begins, so that a hook can call stop() from the first round on.
        runner = &made;
        Finished finished;
        // Declared last and therefore destroyed first, while the runner and the result it refers
        // to still exist.
        auto job = collect(made, finished);
        // The bound turns a run that never ends into a failed check instead of a hanging test.
        for (int round = 0; round < 200000 && !finished.done; ++round) {
            // Must come before the clock moves: a step that needs no waiting can then finish at
            // the current time and report exactly 0 ms.
            playbacktest::drain(2);
            if (finished.done)
                break;
            const auto next = sleeper->nextDeadline();
            // Jumps straight to the next sleeper's deadline, for example by 0.25 s when 10 s have
            // passed and it is due at 10.25. A deadline already passed gives 0 and not a negative
            // step. With nobody asleep the clock still creeps on by 1 ms, so hooks that watch the
            // time get their turn.
            sleeper->advance(next ? std::max(0.0, *next - sleeper->elapsed()) : 0.001);
            if (onTick)
                onTick();
        }
        EXPECT_TRUE(finished.done);
        // The runner is about to go out of scope; a hook that checks the pointer cannot reach it
        // afterwards.
        runner = nullptr;
        return finished;
    }

    json document(const Finished& finished) const { return json::parse(finished.outcome.output); }
    json steps(const Finished& finished) const { return document(finished).at("automation").at("steps"); }
};

} // namespace

TEST(AutomationRunner, TheFrontEndOpensItsMenuOnlyForAnAutoWaitOnAFirstLaunch)
{
    // "auto" asks for the menu that opens by itself. The three cases change one condition at a
    // time, and comparing whole vectors also shows that the front end is told exactly once per
    // run.
    const std::string autoWait = R"(["pressStop",{"waitForMenu":"auto"}])";
    {
        RunnerFixture r;
        r.run(script(autoWait));
        EXPECT_EQ(r.frontEnd.willStart, std::vector<bool>{true});
    }
    {
        RunnerFixture r;
        r.run(script(R"(["pressStop",{"waitForMenu":"genre"}])"));
        EXPECT_EQ(r.frontEnd.willStart, std::vector<bool>{false});
    }
    {
        RunnerFixture r;
        // A remembered session means this is not the first launch. It has to be set before run(),
        // which builds the root.
        r.f.lastSession = picker::LastSession{shelltest::genreID("jazz"), std::nullopt, std::nullopt, false,
                                              r.f.harness.clock->now()};
        r.run(script(autoWait));
        EXPECT_EQ(r.frontEnd.willStart, std::vector<bool>{false});
    }
}

TEST(AutomationRunner, AUIStepWaitsForAvailabilityOnlyWhileItIsMissing)
{
    {
        // No genres: the map never fills.
        RunnerFixture r;
        // Set before the root exists. The step waits 2 s for an availability that never comes and
        // is then carried out all the same: it succeeds, and the front end sees it once.
        r.f.harness.feed = playbacktest::makeFeed({}, {});
        const auto finished = r.run(script(R"(["cancelMenu"])"));
        EXPECT_TRUE(finished.outcome.ok);
        EXPECT_GE(r.steps(finished).at(0).at("ms").get<double>(), 2000);
        EXPECT_EQ(r.frontEnd.performed.size(), 1u);
    }
    {
        RunnerFixture r;
        // Filled before the run by draining events alone, so the fake clock stands still and the
        // step has no reason to wait.
        r.context().refreshAvailability();
        ASSERT_TRUE(playbacktest::drainUntil([&] { return !r.context().availability().empty(); }));
        const auto finished = r.run(script(R"(["cancelMenu","showWindows"])"));
        EXPECT_EQ(r.steps(finished).at(0).at("ms"), 0);
        // Durations can be compared exactly, as fake time moves only when the loop in run() moves
        // it. Each progress line ends with its own line feed.
        EXPECT_EQ(r.lines, (std::vector<std::string>{"automation: ok   1 cancelMenu \u2192 idle [0 ms]\n",
                                                     "automation: ok   2 showWindows \u2192 idle [0 ms]\n"}));
    }
}

TEST(AutomationRunner, AStateReachedAtTheLookAfterTheDeadlineSucceedsWithTheTimeoutNote)
{
    RunnerFixture r;
    // 15 s is the wait's default timeout, as the script gives none. It is taken before the run
    // starts, so the hook acts at the deadline and not earlier.
    const core::Date deadline = core::addSeconds(r.clock->now(), 15);
    // The edit lands after the clock has reached the deadline and before the runner's last look.
    // That look finds "playing", so the step is ok, yet the note still says that the time ran out.
    r.onTick = [&] {
        if (r.clock->now() >= deadline)
            r.f.editSnapshot([](playback::PlayerSnapshot& s) { s.phase = PlaybackPhase::playing; });
    };
    const auto finished = r.run(script(R"([{"waitFor":"playing"}])"));
    EXPECT_TRUE(finished.outcome.ok);
    ASSERT_EQ(r.lines.size(), 1u);
    // The open "[150" accepts 15000 to 15099 ms, leaving room for a last look slightly after the
    // deadline.
    EXPECT_TRUE(r.lines[0].starts_with(
        "automation: ok   1 waitFor playing (15.0 s) \u2192 playing (timed out after 15.0 s) [150"))
        << r.lines[0];
    EXPECT_GE(r.steps(finished).at(0).at("ms").get<double>(), 15000);
}

TEST(AutomationRunner, WaitsWithAVeryLongTimeoutLastUntilTheirMatch)
{
    RunnerFixture r;
    r.prepare();
    // Not ready at the start, or the second wait would be over as soon as it began.
    r.f.editSnapshot([](playback::PlayerSnapshot& s) { s.engine.state = playback::EngineStatus::State::installing; });
    const core::Date playing = core::addSeconds(r.clock->now(), 60);
    const core::Date ready = core::addSeconds(r.clock->now(), 90);
    r.onTick = [&] {
        if (r.clock->now() >= playing)
            r.f.editSnapshot([](playback::PlayerSnapshot& s) { s.phase = PlaybackPhase::playing; });
        if (r.clock->now() >= ready)
            r.f.editSnapshot(
                [](playback::PlayerSnapshot& s) { s.engine.state = playback::EngineStatus::State::ready; });
    };
    // 1e308 is close to the largest double: times 1000 for milliseconds it would already be
    // infinite. Such a timeout must neither overflow into an early end nor keep the wait from
    // seeing its match.
    const auto finished =
        r.run(script(R"([{"waitFor":"playing","timeout":1e308},{"waitForEngine":"ready","timeout":1e308}])"));
    EXPECT_TRUE(finished.outcome.ok) << r.steps(finished).dump();
    const json steps = r.steps(finished);
    ASSERT_EQ(steps.size(), 2u);
    for (const json& step : steps)
        EXPECT_FALSE(step.contains("note")) << step.dump();
    EXPECT_GE(steps.at(0).at("ms").get<double>(), 60000);
    // Both moments count from the start of the run. The second wait begins when the first ends, at
    // 60 s, so reaching 90 s takes it 30 s.
    EXPECT_GE(steps.at(1).at("ms").get<double>(), 30000);
}

TEST(AutomationRunner, ATimedOutWaitShowsTheStartOfTheLastError)
{
    RunnerFixture r;
    // 300 letters running through the alphabet, so that a cut at the wrong place shows in the
    // comparison.
    std::string message;
    for (int i = 0; i < 300; ++i)
        message += static_cast<char>('a' + i % 26);
    r.prepare();
    r.f.editSnapshot([&](playback::PlayerSnapshot& s) {
        s.lastError = playback::PlaybackErrorInfo{"network", message, std::nullopt, "resolve", r.clock->now()};
    });
    const auto finished = r.run(script(R"([{"waitFor":"playing","timeout":1},"pressStop"])"));
    EXPECT_FALSE(finished.outcome.ok);
    const json report = r.document(finished).at("automation");
    EXPECT_EQ(report.at("failedStep"), 1);
    EXPECT_EQ(report.at("steps").size(), 1u);
    // The note keeps the first 160 characters: six alphabets make 156, so it ends in "abcd". The
    // message itself had 300.
    EXPECT_EQ(report.at("steps").at(0).at("note"),
              "timed out after 1.0 s; last error network at resolve: " + message.substr(0, 160));
    // The press after the failed wait never reached the front end.
    EXPECT_TRUE(r.frontEnd.presses.empty());
}

TEST(AutomationRunner, TheEngineWaitMatchesItsStateOrItsDownloadText)
{
    RunnerFixture r;
    r.prepare();
    // State and download text differ, so each of the two waits below can match only one of them:
    // "unpacking" the text, "installing" the state.
    r.f.editSnapshot([](playback::PlayerSnapshot& s) {
        s.engine.state = playback::EngineStatus::State::installing;
        s.engine.download = "unpacking";
    });
    auto finished = r.run(script(R"([{"waitForEngine":"unpacking","timeout":1},{"waitForEngine":"installing"}])"));
    EXPECT_TRUE(finished.outcome.ok);
    EXPECT_FALSE(r.steps(finished).at(0).contains("note"));

    // The same fixture runs again without the download text, which the note then shows as a dash
    // after the state.
    r.f.editSnapshot([](playback::PlayerSnapshot& s) { s.engine.download.reset(); });
    finished = r.run(script(R"([{"waitForEngine":"ready","timeout":2.5}])"));
    EXPECT_FALSE(finished.outcome.ok);
    EXPECT_EQ(r.steps(finished).at(0).at("note"), "timed out after 2.5 s; engine installing/-");
}

TEST(AutomationRunner, CoreStepsReachTheFrontEndAndTheRoot)
{
    RunnerFixture r;
    // Set from the start but without effect on the first run, which takes no picture.
    r.frontEnd.pictureError = "cannot write the picture: disk full";
    const auto finished = r.run(scriptOf({
        CoreScript::Step(CoreScript::SetVolume{40}),
        CoreScript::Step(CoreScript::Press{CoreScript::Control::next}),
        CoreScript::Step(CoreScript::Sleep{2}),
        CoreScript::Step(CoreScript::OpenURL{"https://example.com/not-a-command"}),
    }));
    EXPECT_EQ(r.frontEnd.volumes, std::vector<double>{40});
    EXPECT_EQ(r.frontEnd.presses, std::vector<CoreScript::Control>{CoreScript::Control::next});
    const json steps = r.steps(finished);
    ASSERT_EQ(steps.size(), 4u);
    // Exactly 2000: the clock jumps to the sleep's own deadline, and nothing adds to it.
    EXPECT_EQ(steps.at(2).at("ms"), 2000);
    // An address of another scheme is turned down with a note by the runner's side; the front end
    // has no part in it.
    EXPECT_EQ(steps.at(3).at("note"), "not a Quillbox URL");

    const auto pictured = r.run(script(R"([{"openURL":"quillbox://stop"},{"snapshot":"shots/a.png"}])"));
    EXPECT_EQ(r.steps(pictured).at(0).at("ok"), true);
    ASSERT_EQ(r.frontEnd.pictures.size(), 1u);
    // The script's relative path is made absolute against the current directory before the front
    // end gets it.
    EXPECT_EQ(r.frontEnd.pictures[0], std::filesystem::current_path() / "shots/a.png");
    EXPECT_EQ(r.steps(pictured).at(1).at("note"), "cannot write the picture: disk full");
}

TEST(AutomationRunner, AGenreThatIsNotOfferedFailsAtOnceWithoutTheFrontEnd)
{
    RunnerFixture r;
    // Without genres a UI step would first wait 2 s for availability. The "[0 ms]" below shows
    // that the genre is looked up before that wait.
    r.f.harness.feed = playbacktest::makeFeed({}, {});
    const auto finished = r.run(script(R"([{"selectGenre":"no-such-genre"}])"));
    EXPECT_FALSE(finished.outcome.ok);
    EXPECT_EQ(r.lines, std::vector<std::string>{"automation: FAIL 1 selectGenre no-such-genre \u2192 idle "
                                                "(unknown genre) [0 ms]\n"});
    EXPECT_TRUE(r.frontEnd.selections.empty());
    // No automationSelect, but the three closing calls are all there: a failed run finishes in the
    // same way as a good one.
    EXPECT_EQ(r.frontEnd.calls,
              (std::vector<std::string>{"automationReport", "automationDidFinish", "publishDebugState"}));

    RunnerFixture offered;
    // Here the genre is known, so the front end is asked, and its reason for refusing becomes the
    // step's note.
    offered.frontEnd.selectAnswer = {false, "genre disabled in the dropdown"};
    const auto selected = offered.run(script(R"([{"selectGenre":"jazz"}])"));
    ASSERT_EQ(offered.frontEnd.selections.size(), 1u);
    EXPECT_EQ(offered.frontEnd.selections[0], GenreMenuChoice::genre(shelltest::genreID("jazz")));
    EXPECT_EQ(offered.steps(selected).at(0).at("note"), "genre disabled in the dropdown");
}

TEST(AutomationRunner, SurpriseMeConfirmsThatSomethingWasPicked)
{
    {
        RunnerFixture r;
        // A refusal without a reason: the runner supplies the note itself.
        r.frontEnd.selectAnswer = {false, std::nullopt};
        const auto finished = r.run(script(R"(["surpriseMe"])"));
        EXPECT_EQ(r.steps(finished).at(0).at("note"), "Surprise Me disabled");
    }
    {
        RunnerFixture r;
        // The front end accepts, but no genre ever shows up in the snapshot. An answer of true is
        // not enough: the runner looks for 3 s and then fails the step.
        const auto finished = r.run(script(R"(["surpriseMe"])"));
        EXPECT_FALSE(finished.outcome.ok);
        EXPECT_EQ(r.steps(finished).at(0).at("note"), "Surprise Me picked nothing");
        EXPECT_GE(r.steps(finished).at(0).at("ms").get<double>(), 3000);
    }
    {
        RunnerFixture r;
        // Setting the genre during the selection is what a real pick would do; the step's note is
        // then the genre's name.
        r.frontEnd.onSelect = [&] {
            r.f.editSnapshot([](playback::PlayerSnapshot& s) {
                s.genre = shelltest::genreID("lofi");
                s.genreName = "Lo-Fi Beats";
            });
        };
        const auto finished = r.run(script(R"(["surpriseMe"])"));
        EXPECT_TRUE(finished.outcome.ok);
        EXPECT_EQ(r.steps(finished).at(0).at("note"), "Lo-Fi Beats");
        EXPECT_EQ(r.frontEnd.selections, std::vector<GenreMenuChoice>{GenreMenuChoice::surprise()});
    }
}

TEST(AutomationRunner, TheFinishReadsTheFrontEndThenWritesTheStateAndMergesTheEntries)
{
    RunnerFixture r;
    // menuAutoOpened has to appear twice in the document, menuSelections only in the report, even
    // though false and an empty list could pass for nothing.
    r.frontEnd.report = {{"menuAutoOpened", false}, {"menuSelections", json::array()}};
    const auto stateFile = r.f.harness.paths.appSupport / "debug" / "state.json";
    const auto finished = r.run(script(R"({"name":"n","steps":[{"dumpState":"before"},"dumpState","cancelMenu"]})"));
    EXPECT_TRUE(finished.outcome.ok);
    EXPECT_FALSE(finished.outcome.fellBack);
    // The order matters: the entries are read before the front end is told that the run is over,
    // and the state is published last. The two dumps do not publish through the front end, so that
    // call appears once.
    EXPECT_EQ(r.frontEnd.calls,
              (std::vector<std::string>{"perform", "automationReport", "automationDidFinish", "publishDebugState"}));
    EXPECT_TRUE(std::filesystem::exists(stateFile));

    const json top = r.document(finished);
    const json& report = top.at("automation");
    EXPECT_EQ(top.at("menuAutoOpened"), false);
    EXPECT_EQ(report.at("menuAutoOpened"), false);
    EXPECT_EQ(report.at("menuSelections"), json::array());
    EXPECT_EQ(report.at("name"), "n");
    ASSERT_EQ(report.at("dumps").size(), 2u);
    EXPECT_EQ(report.at("dumps").at(0).at("label"), "before");
    EXPECT_FALSE(report.at("dumps").at(1).contains("label"));
    EXPECT_EQ(report.at("dumps").at(1).at("state"), "idle");
    EXPECT_EQ(report.at("starts"), json::array());
    EXPECT_EQ(report.at("muted"), r.context().muted());
    EXPECT_FALSE(report.contains("failedStep"));
    EXPECT_TRUE(top.contains("snapshot"));
    // Pretty unless --json.
    EXPECT_GT(std::count(finished.outcome.output.begin(), finished.outcome.output.end(), '\n'), 1);
}

TEST(AutomationRunner, TheFirstFailureEndsTheRun)
{
    RunnerFixture r;
    // Every UI step would be refused. The first one in the script is step 2, and the run ends
    // there.
    r.frontEnd.performAnswer = {false, "no control pause"};
    const auto finished =
        r.run(script(R"(["dumpState",{"pressControl":"pause"},"dumpState","pressPlay",{"playRow":1}])"));
    EXPECT_FALSE(finished.outcome.ok);
    const json report = r.document(finished).at("automation");
    EXPECT_EQ(report.at("failedStep"), 2);
    EXPECT_EQ(report.at("steps").size(), 2u);
    EXPECT_EQ(report.at("dumps").size(), 1u);
    // "[main]" appears although the script names no window: it is the default for pressControl.
    EXPECT_EQ(r.lines.back(), "automation: FAIL 2 pressControl pause [main] \u2192 idle (no control pause) [0 ms]\n");
    EXPECT_TRUE(r.frontEnd.presses.empty());
}

TEST(AutomationRunner, AQuitEndsTheStepInProgressAndLeavesTheRestUnrun)
{
    RunnerFixture r;
    // Five seconds in falls inside the 30 s wait of step 2, since the dump before it takes no
    // time.
    const core::Date quitAt = core::addSeconds(r.clock->now(), 5);
    r.onTick = [&] {
        // True again on later ticks, so stop() may be called more than once during the run; the
        // result must be the same as for one call.
        if (r.runner && r.clock->now() >= quitAt)
            r.runner->stop("SIGTERM");
    };
    const auto finished = r.run(script(R"([{"dumpState":"a"},{"waitFor":"playing","timeout":30},"dumpState"])"));
    EXPECT_FALSE(finished.outcome.ok);
    const json report = r.document(finished).at("automation");
    // Quitting during a step counts as that step's failure, so it has a number here, unlike a quit
    // between steps.
    EXPECT_EQ(report.at("failedStep"), 2);
    EXPECT_EQ(report.at("note"), "stopped by quit: SIGTERM");
    const json& steps = report.at("steps");
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps.at(1).at("ok"), false);
    EXPECT_EQ(steps.at(1).at("note"), "stopped by quit: SIGTERM");
    // Cut at the quit, not at the wait's deadline.
    EXPECT_LT(steps.at(1).at("ms").get<double>(), 30000);
    EXPECT_EQ(report.at("dumps").size(), 1u);
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_TRUE(
        r.lines[1].starts_with("automation: FAIL 2 waitFor playing (30.0 s) \u2192 idle (stopped by quit: SIGTERM) ["))
        << r.lines[1];
    // The quit does not skip the closing calls, so the state is still published and the report
    // still complete.
    EXPECT_EQ(r.frontEnd.calls,
              (std::vector<std::string>{"automationReport", "automationDidFinish", "publishDebugState"}));
}

TEST(AutomationRunner, AQuitDuringAFrontEndStepThatNeverEndsStillEndsTheRun)
{
    RunnerFixture r;
    // Availability is filled beforehand, so the step goes straight to the front end instead of
    // being stopped in the runner's own wait.
    r.context().refreshAvailability();
    ASSERT_TRUE(playbacktest::drainUntil([&] { return !r.context().availability().empty(); }));
    r.frontEnd.hold.emplace();
    r.onTick = [&] {
        // Waits until the step has reached perform(), so the quit meets a step that is already
        // held. An empty reason drops the colon: the note is just "stopped by quit".
        if (r.runner && !r.frontEnd.performed.empty())
            r.runner->stop("");
    };
    const auto finished = r.run(script(R"(["cancelMenu","showWindows"])"));
    EXPECT_FALSE(finished.outcome.ok);
    const json report = r.document(finished).at("automation");
    EXPECT_EQ(report.at("note"), "stopped by quit");
    ASSERT_EQ(report.at("steps").size(), 1u);
    EXPECT_EQ(report.at("steps").at(0).at("note"), "stopped by quit");
    EXPECT_EQ(r.frontEnd.performed.size(), 1u);
    // The step left behind may still end; nothing of the run is touched then.
    r.frontEnd.hold->complete({true, std::nullopt});
    // Lets the released step resume now, when the runner it belonged to is already destroyed.
    playbacktest::drain(2);
}

TEST(AutomationRunner, AQuitBetweenStepsFailsTheRunOnlyWhenStepsAreLeft)
{
    // The same quit in the same step, once with a dump still to come and once as the last step.
    // What differs is whether the script was completed.
    for (const bool stepsLeft : {true, false}) {
        RunnerFixture r;
        // The quit arrives while the step runs, and the step still ends well.
        r.frontEnd.onSelect = [&] { r.runner->stop("automation quit"); };
        const auto finished =
            r.run(script(stepsLeft ? R"([{"selectGenre":"jazz"},"dumpState"])" : R"([{"selectGenre":"jazz"}])"));
        const json report = r.document(finished).at("automation");
        ASSERT_EQ(report.at("steps").size(), 1u) << stepsLeft;
        EXPECT_EQ(report.at("steps").at(0).at("ok"), true);
        // The step that was running ended well, so no step is to blame; with steps left, the run
        // fails through its own note alone.
        EXPECT_FALSE(report.contains("failedStep"));
        // With nothing left to do the quit took nothing away, so the run is ok and carries no
        // note.
        EXPECT_EQ(finished.outcome.ok, !stepsLeft);
        EXPECT_EQ(report.at("ok"), !stepsLeft);
        if (stepsLeft)
            EXPECT_EQ(report.at("note"), "stopped by quit: automation quit");
        else
            EXPECT_FALSE(report.contains("note"));
        // Empty for different reasons: in one case the dump was cut off, in the other the script
        // has none.
        EXPECT_FALSE(report.contains("dumps"));
    }
}
