#include "Shell/Harness/ModernPreview.hpp"

#include "HarnessRun.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestFiles.hpp"
#include "VardleProcess.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using harnesstest::HarnessRun;
using Strings = std::vector<std::string>;

namespace {

class ModernPreviewRun : public ::testing::Test {
protected:
    testsupport::TempDir temp;
    fs::path work = temp / "work";

    void SetUp() override
    {
        if (!testsupport::VardleProcess::built())
            GTEST_SKIP() << "vardle is not built";
        fs::create_directories(work);
    }

    // No display and no platform chosen: what a terminal without a desktop has.
    QProcessEnvironment headless()
    {
        auto env = harnesstest::harnessEnvironment(temp / "home");
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(name);
        return env;
    }

    HarnessRun preview(const Strings& options)
    {
        Strings all{"--modern-preview"};
        all.insert(all.end(), options.begin(), options.end());
        return harnesstest::runHarness(testsupport::VardleProcess::binary(), all, headless(), work);
    }
};

} // namespace

TEST_F(ModernPreviewRun, ABadCommandLineWritesTheMessageAndTheUsageAndExits2)
{
    const std::string usage = shell::ModernPreview::usage();
    struct Case {
        Strings options;
        std::string message;
    };
    const Case cases[] = {
        {{"--state", "Paused"}, "bad --state"},         {{"--panels", "equalizer,eq"}, "bad --panels equalizer,eq"},
        {{"--song", "x"}, "--song needs listed|found"}, {{"--exit-after", "inf"}, "bad --exit-after"},
        {{"--style"}, "--style needs a name"},          {{"--modern-preview"}, "unknown argument --modern-preview"},
    };
    for (const auto& c : cases) {
        const auto run = preview(c.options);
        EXPECT_EQ(run.exitCode, 2) << c.message;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "modern preview: " + c.message + "\n" + usage + "\n");
    }
}

TEST_F(ModernPreviewRun, TheFrameDumpRunsWithoutADisplay)
{
    const auto first = preview({"--dump-frames", "f.json"});
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.out, "");
    EXPECT_EQ(first.err, "modern preview: wrote 1920 frames to f.json\n");
    const auto bytes = testsupport::readFile(work / "f.json");
    const auto dump = core::Json::parse(bytes);
    ASSERT_TRUE(dump.has_value());
    ASSERT_TRUE(dump->is_array());
    EXPECT_EQ(dump->size(), 1920u);
    EXPECT_EQ(dump->front().size(), 3u);

    const auto second = preview({"--dump-frames", "f.json"});
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(testsupport::readFile(work / "f.json"), bytes);

    // A display, even one that is not there, is not used for a render that shows nothing.
    auto env = headless();
    env.insert("DISPLAY", ":987");
    const auto third = harnesstest::runHarness(testsupport::VardleProcess::binary(),
                                               {"--modern-preview", "--dump-frames", "g.json"}, env, work);
    EXPECT_EQ(third.exitCode, 0) << third.err;
    EXPECT_EQ(testsupport::readFile(work / "g.json"), bytes);
}

TEST_F(ModernPreviewRun, AFrameDumpThatCannotBeWrittenExits1)
{
    const auto run = preview({"--dump-frames", "missing/f.json"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("modern preview: ")) << run.err;
    EXPECT_NE(run.err.find("missing/f.json"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.back(), '\n');
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1);
    EXPECT_FALSE(fs::exists(work / "missing"));
}

TEST_F(ModernPreviewRun, TheWindowShapesEndWithTheStandIn)
{
    for (const Strings& options :
         {Strings{"--capture", "x.png"}, Strings{"--scene-sheet", "s.png", "--visualizer", "quill"},
          Strings{"--artwork-sheet", "a.png", "--dump-frames", "f.json"}}) {
        const auto run = preview(options);
        EXPECT_EQ(run.exitCode, 1) << options.front();
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "vardle: the modern preview window is not built yet\n");
    }
    EXPECT_FALSE(fs::exists(work / "f.json"));
    EXPECT_FALSE(fs::exists(work / "x.png"));
}
