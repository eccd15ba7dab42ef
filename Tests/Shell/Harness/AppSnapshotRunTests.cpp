// The real binary's snapshot harness: pictures, raw bytes and digests with no display, golden
// files, failed states beside good ones, and an output folder that cannot be made.
#include <gtest/gtest.h>

#include "HarnessRun.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestFiles.hpp"
#include "VardleProcess.hpp"

#include <QProcess>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace appsnapshotrun {

namespace fs = std::filesystem;
using harnesstest::HarnessRun;
using testsupport::readFile;
using testsupport::writeFile;
using Strings = std::vector<std::string>;

// Exit status and stdout of a tool run in `directory`.
std::pair<int, std::string> snapshotTool(const QString& program, const QStringList& arguments,
                                         const fs::path& directory)
{
    // A program that cannot be started and one that runs longer than 30 s both end as status -1
    // with no text. Otherwise standard error is appended to standard output, because compare
    // prints its metric there, and the trim removes the final line feed so that results can be
    // compared exactly.
    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(directory.string()));
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        return {-1, {}};
    return {process.exitCode(),
            (process.readAllStandardOutput() + process.readAllStandardError()).trimmed().toStdString()};
}

class AppSnapshotRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running, so a build without the binary
        // reports skips and not failures.
        if (!testsupport::VardleProcess::built())
            GTEST_SKIP() << "vardle is not built in " << VARDLE_BINARY_DIR;
        fs::create_directories(work);
        writeFile(work / "f/main.json", R"({"window":"main","phase":"idle"})");
        writeFile(work / "f/shade.json", R"({"window":"shade","phase":"playing"})");
        // The scales are chosen to differ: absent means 1, 2 is kept, and 7 lies above the limit
        // and is drawn at 3. The first test relies on this.
        writeFile(work / "f/eq.json", R"({"window":"eq","phase":"paused","scale":2})");
        writeFile(work / "f/pl.json", R"({"window":"playlist","phase":"idle","scale":7})");
    }

    // No platform chosen and no display: the harness must pick offscreen itself.
    HarnessRun snapshot(const Strings& states, const std::string& directory = "out")
    {
        // Each run gets a home inside the temporary folder, so settings of the real user do not
        // affect the pictures. The loop then removes the display variables that the test's own
        // environment may have set.
        auto environment = harnesstest::harnessEnvironment(temp / "home");
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(name);
        // The states come last because the option takes every name after it. The program runs in
        // the work folder, so "out" and "f/main.json" are relative to that.
        Strings arguments{"--snapshot", directory, "--states"};
        arguments.insert(arguments.end(), states.begin(), states.end());
        return harnesstest::runHarness(testsupport::VardleProcess::binary(), arguments, environment, work);
    }

    // The digest of each state by name.
    static std::map<std::string, std::string> digests(const nlohmann::json& report)
    {
        // A failed state has no digest and maps to an empty string, so it stays visible in a
        // comparison of two maps.
        std::map<std::string, std::string> found;
        for (const auto& state : report["states"])
            found[state["name"].get<std::string>()] = state.value("sha256", "");
        return found;
    }

    // An absent state gives a JSON null. Looking up a key in the returned temporary also gives
    // null, so a test that expects a null value has to check with contains first.
    static nlohmann::json stateNamed(const nlohmann::json& report, const std::string& name)
    {
        for (const auto& state : report["states"])
            if (state["name"] == name)
                return state;
        return nullptr;
    }

    // Members are initialised in the order of declaration, and work is built from temp, so temp
    // has to stay first.
    testsupport::TempDir temp;
    fs::path work = temp / "work";
    const Strings four{"f/main.json", "f/shade.json", "f/eq.json", "f/pl.json"};
};

TEST_F(AppSnapshotRun, FourWindowsRenderWithoutADisplay)
{
    const HarnessRun run = snapshot(four);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Indented, "/" left as it is, one line feed at the end.
    EXPECT_NE(run.out.find("\n  \"compared\": false,\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"state\": \"f/main.json\""), std::string::npos) << run.out;
    const nlohmann::json report = run.report();
    ASSERT_TRUE(report.is_object()) << run.out;
    EXPECT_EQ(report["compared"], false);
    EXPECT_EQ(report["ok"], true);
    // The folder was passed as the relative "out", but the report gives its full path.
    EXPECT_EQ(report["directory"], (work / "out").string());
    ASSERT_EQ(report["states"].size(), 4u);
    struct Expected {
        std::string name, window;
        int scale, width, height;
    };
    // Sizes are the window's own size times the scale drawn: the equalizer is 275 x 116 doubled to
    // 550 x 232, and the playlist is 275 x 232 tripled to 825 x 696. The rows follow the order of
    // the states given, as the loop pairs them by index.
    const Expected expected[] = {
        {"main", "main", 1, 275, 116},
        {"shade", "shade", 1, 275, 14},
        {"eq", "eq", 2, 550, 232},
        {"pl", "playlist", 3, 825, 696},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& state = report["states"][i];
        const auto& e = expected[i];
        EXPECT_EQ(state["name"], e.name);
        EXPECT_EQ(state["state"], four[i]);
        EXPECT_EQ(state["window"], e.window);
        EXPECT_EQ(state["scale"], e.scale);
        EXPECT_EQ(state["width"], e.width);
        EXPECT_EQ(state["height"], e.height);
        EXPECT_FALSE(state.contains("golden") || state.contains("match") || state.contains("error"));
        const std::string rgba = readFile(work / "out" / (e.name + ".rgba"));
        // Four bytes per pixel with no header or row padding: the shade window takes 275 * 14 * 4
        // = 15400 bytes.
        EXPECT_EQ(rgba.size(), static_cast<std::size_t>(e.width * e.height * 4)) << e.name;
        EXPECT_EQ(readFile(work / "out" / (e.name + ".sha256")), state["sha256"].get<std::string>() + "\n");
        EXPECT_TRUE(fs::exists(work / "out" / (e.name + ".png")));
    }
    EXPECT_EQ(readFile(work / "out/main.rgba").size(), 127600u);
    const std::string mainDigest = readFile(work / "out/main.sha256");
    // 64 hexadecimal digits and a line feed. The line feed is cut off below before the digest is
    // compared with what sha256sum prints, which is the digest, two spaces and the file name.
    EXPECT_EQ(mainDigest.size(), 65u);
    const auto [sumStatus, sum] = snapshotTool("sha256sum", {"out/main.rgba"}, work);
    EXPECT_EQ(sumStatus, 0);
    EXPECT_EQ(sum, mainDigest.substr(0, 64) + "  out/main.rgba");

    // Every source pixel of the doubled equalizer is a 2 x 2 block.
    const std::string eq = readFile(work / "out/eq.rgba");
    // This has to stop the test on failure, since the loop below reads the bytes by offset.
    ASSERT_EQ(eq.size(), 550u * 232u * 4u);
    bool blocks = true;
    for (std::size_t y = 0; y < 232 && blocks; y += 2)
        for (std::size_t x = 0; x < 550 && blocks; x += 2) {
            // Rows are 550 pixels long, so pixel (1, 0) starts at byte 4 and pixel (0, 1) at byte
            // 2200. The loops step by two, so x + 1 and y + 1 reach at most 549 and 231 and stay
            // inside the picture.
            const auto at = [&](std::size_t px, std::size_t py) { return eq.substr((py * 550 + px) * 4, 4); };
            blocks = at(x + 1, y) == at(x, y) && at(x, y + 1) == at(x, y) && at(x + 1, y + 1) == at(x, y);
        }
    EXPECT_TRUE(blocks);

    // The raw bytes are the PNG's pixels.
    const auto converted =
        snapshotTool("convert", {"-size", "275x116", "-depth", "8", "rgba:out/main.rgba", "x.png"}, work);
    EXPECT_EQ(converted.first, 0) << converted.second;
    // The AE metric counts the pixels that differ, so "0" means that the PNG and the raw bytes
    // hold the same picture. The null: target discards the difference image.
    const auto compared = snapshotTool("compare", {"-metric", "AE", "x.png", "out/main.png", "null:"}, work);
    EXPECT_EQ(compared.second, "0");
}

TEST_F(AppSnapshotRun, DigestsRepeatAndGoldensAreCompared)
{
    writeFile(work / "f/dark.json", R"({"window":"main","phase":"idle","skin":"vardle-dark"})");
    Strings five = four;
    five.push_back("f/dark.json");
    const HarnessRun first = snapshot(five);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const auto firstDigests = digests(first.report());
    // Naming this skin gives the same picture as naming none, so the two digests agree although
    // the states are separate files.
    EXPECT_EQ(firstDigests.at("dark"), firstDigests.at("main"));
    const HarnessRun second = snapshot(five);
    // The two runs are separate processes writing to the same folder, so equal digests show that
    // nothing from the clock or from an earlier run gets into the pictures.
    EXPECT_EQ(digests(second.report()), firstDigests);

    nlohmann::json goldens = nlohmann::json::object();
    for (const auto& [name, digest] : firstDigests)
        goldens[name] = digest;
    // The golden file is not passed on the command line. It is found because it lies in the folder
    // of the states, and it maps each state's name to its digest.
    writeFile(work / "f/goldens.json", goldens.dump());
    const HarnessRun matched = snapshot(five);
    EXPECT_EQ(matched.exitCode, 0) << matched.out;
    const auto matchedReport = matched.report();
    EXPECT_EQ(matchedReport["compared"], true);
    EXPECT_EQ(matchedReport["ok"], true);
    for (const auto& state : matchedReport["states"]) {
        EXPECT_EQ(state["match"], true) << state.dump();
        EXPECT_EQ(state["golden"], state["sha256"]);
    }

    // One wrong digest, one state without an entry.
    goldens["main"] = "WRONG";
    // A missing entry counts as a mismatch, so a new state cannot pass unnoticed once a golden
    // file exists. The two changes fail in different ways: main has a golden that differs, shade
    // has a null one.
    goldens.erase("shade");
    writeFile(work / "f/goldens.json", goldens.dump());
    const HarnessRun mismatched = snapshot(four);
    EXPECT_EQ(mismatched.exitCode, 1);
    const auto report = mismatched.report();
    EXPECT_EQ(report["ok"], false);
    EXPECT_EQ(stateNamed(report, "main")["golden"], "WRONG");
    EXPECT_EQ(stateNamed(report, "main")["match"], false);
    // Looking up a missing key would also give null, so the presence of the key is checked before
    // its value.
    EXPECT_TRUE(stateNamed(report, "shade").contains("golden"));
    EXPECT_EQ(stateNamed(report, "shade")["golden"], nullptr);
    EXPECT_EQ(stateNamed(report, "shade")["match"], false);
    // One mismatch makes the run exit with 1, but the other states are still judged on their own.
    EXPECT_EQ(stateNamed(report, "eq")["match"], true);

    // Only the golden file as a state: nothing to render.
    const HarnessRun none = snapshot({"f/goldens.json"});
    // The golden file is left out of the states when it is named as one, yet it still counts as
    // found: the list is empty, compared is true, and with no mismatch the run succeeds.
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(none.report()["states"], nlohmann::json::array());
    EXPECT_EQ(none.report()["ok"], true);
    EXPECT_EQ(none.report()["compared"], true);

    // Values that are objects: no golden file at all.
    nlohmann::json shaped = nlohmann::json::object();
    // The digests here are right but wrapped in objects. A file of that shape is ignored as a
    // whole, so the run succeeds without comparing and no state carries a golden key.
    for (const auto& [name, digest] : firstDigests)
        shaped[name] = {{"sha256", digest}, {"width", 275}};
    writeFile(work / "f/goldens.json", shaped.dump());
    const HarnessRun ignored = snapshot(four);
    EXPECT_EQ(ignored.exitCode, 0);
    EXPECT_EQ(ignored.report()["compared"], false);
    EXPECT_FALSE(ignored.report()["states"][0].contains("golden"));
}

TEST_F(AppSnapshotRun, FailedStatesReportTheirErrorWhileTheOthersRender)
{
    writeFile(work / "f/nophase.json", R"({"window":"main"})");
    writeFile(work / "f/stopped.json", R"({"window":"main","phase":"stopped"})");
    // The id carries the prefix "sc:" while the source is youtube, so id and source disagree and
    // the stream is refused.
    writeFile(work / "f/badid.json", R"({"window":"main","phase":"idle","streams":[{"id":"sc:a/b",)"
                                     R"("source":"youtube","ref":"jfKfPfyJRdk","title":"t","creator":"c"}]})");
    writeFile(work / "f/ref.json", R"({"window":"main","phase":"idle","streams":[{"source":"youtube",)"
                                   R"("ref":"short","title":"t","creator":"c"}]})");
    // The skin is a path relative to the work folder. The file exists but is plain text, so the
    // error is about its format and not about finding it.
    writeFile(work / "f/skin.json", R"({"window":"main","phase":"idle","skin":"notes.txt"})");
    writeFile(work / "notes.txt", "just text\n");
    // A digest left by an earlier run must not outlive its state's failure.
    writeFile(work / "out/nophase.sha256", "0000\n");
    // The order matters, as the checks below use positions: 0 is the good state, 1 the missing
    // file, and 2 to 6 match the table of errors.
    const HarnessRun run = snapshot({"f/main.json", "f/missing.json", "f/nophase.json", "f/stopped.json",
                                     "f/badid.json", "f/ref.json", "f/skin.json"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const auto report = run.report();
    ASSERT_EQ(report["states"].size(), 7u) << run.out;
    EXPECT_EQ(report["ok"], false);
    EXPECT_TRUE(report["states"][0].contains("sha256"));
    const nlohmann::json missing = report["states"][1];
    // Exactly name, state and error: a state that failed carries no size, scale or window. The
    // name comes from the file name, so it is known even though the file could not be read.
    EXPECT_EQ(missing.size(), 3u) << missing.dump();
    EXPECT_EQ(missing["name"], "missing");
    EXPECT_EQ(missing["state"], "f/missing.json");
    EXPECT_EQ(missing["error"], "f/missing.json: No such file or directory");
    const std::pair<std::size_t, std::string> errors[] = {
        {2, "AppStateFixture.phase: missing"}, {3, "AppStateFixture.phase: unknown playback phase \"stopped\""},
        {4, "bad stream id for jfKfPfyJRdk"},  {5, "non-canonical youtube ref short"},
        {6, "skin notes.txt: notAZip"},
    };
    for (const auto& [index, error] : errors) {
        const auto& state = report["states"][index];
        EXPECT_EQ(state["error"], error);
        EXPECT_FALSE(state.contains("sha256") || state.contains("width"));
        // For nophase this checks a removal, since a digest was put there before the run; for the
        // others it checks that none was written.
        EXPECT_FALSE(fs::exists(work / "out" / (state["name"].get<std::string>() + ".sha256")));
    }
    EXPECT_TRUE(fs::exists(work / "out/main.sha256"));
}

TEST_F(AppSnapshotRun, AnOutputFolderThatCannotBeMadeExits73)
{
    // A regular file where a folder is needed makes the creation fail for every user, which a
    // folder with restricted permissions would not do for root.
    writeFile(work / "file.txt", "x");
    const HarnessRun run = snapshot({"f/main.json"}, "file.txt/sub");
    EXPECT_EQ(run.exitCode, 73);
    // The run ends before any report is printed, so a reader of standard output gets nothing
    // instead of half a document.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "vardle: cannot create " + (work / "file.txt/sub").string() + ": Not a directory\n");
}

} // namespace appsnapshotrun
