// The real binary as a screen reader sees it: on Xvfb, with a session bus and an AT-SPI bus of the
// test's own, the modern window's sliders give their numbers and value texts and take values as a
// user change, and the classic windows' controls speak their labels, never their identifiers.
#include "Support/Bus/AccessibilityBus.hpp"
#include "Support/Bus/PrivateBus.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestFiles.hpp"
#include "Support/X11/XDisplay.hpp"
#include "VardleProcess.hpp"

#include <QString>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using testsupport::AccessibilityBus;
using testsupport::WaitMode;
using testsupport::XDisplay;

namespace {

const fs::path accessibilityFeed = fs::path(VARDLE_FIXTURES_DIR) / "feed.json";

bool accessibilityWait(const std::function<bool()>& done, int milliseconds = 30000)
{
    return testsupport::waitUntil(done, milliseconds, WaitMode::sleep);
}

class AccessibilityEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::VardleProcess::built())
            GTEST_SKIP() << "vardle is not built in " << VARDLE_BINARY_DIR;
        x.emplace(XDisplay::WindowManager::openbox);
        if (!x->ok())
            GTEST_SKIP() << x->skipReason().toStdString();
        if (!session.ok())
            GTEST_SKIP() << session.skipReason().toStdString();
        a11y.emplace(session, x->display(), temp / "run");
        if (!a11y->ok())
            GTEST_SKIP() << a11y->skipReason().toStdString();
        env = a11y->environment(
            x->environment(testsupport::VardleProcess::quietPlayerEnvironment(temp / "home", temp / "no-bus")));
    }

    // The player's volume in percent as its debug state reports it.
    std::optional<double> reportedVolume() const
    {
        const auto state =
            nlohmann::json::parse(testsupport::readFile(profile / "debug" / "state.json"), nullptr, false);
        if (!state.is_object() || !state.contains("snapshot") || !state["snapshot"].is_object())
            return std::nullopt;
        const auto volume = state["snapshot"].find("volume");
        return volume != state["snapshot"].end() && volume->is_number() ? std::optional(volume->get<double>())
                                                                        : std::nullopt;
    }

    testsupport::TempDir temp;
    fs::path profile = temp / "P";
    std::optional<XDisplay> x;
    testsupport::PrivateBus session;
    std::optional<AccessibilityBus> a11y;
    QProcessEnvironment env;
};

TEST_F(AccessibilityEndToEnd, ModernSlidersGiveTheirValuesAndClassicControlsTheirLabels)
{
    testsupport::VardleProcess player;
    ASSERT_TRUE(player.start({"--profile", profile.string(), "--feed", accessibilityFeed.string()}, env, temp.path()));
    const auto app = a11y->waitForApplication(player.pid(), 60000);
    ASSERT_TRUE(app) << "the player published no accessible tree\n" << player.standardError();
    // The first launch opens the genre popover, which takes the keys; Escape closes it.
    ASSERT_TRUE(accessibilityWait([&] { return x->visibleWindowsOf(player.pid()) >= 2; }));
    x->run("xdotool", {"key", "Escape"});
    ASSERT_TRUE(accessibilityWait([&] { return x->visibleWindowsOf(player.pid()) == 1; }));

    // The volume slider: the fraction of the default volume, its bounds and step, and its text.
    std::optional<AccessibilityBus::Object> volume;
    ASSERT_TRUE(accessibilityWait([&] {
        volume = a11y->find(*app, AccessibilityBus::sliderRole, "Volume");
        return volume && a11y->value(*volume) == 0.8;
    })) << (volume ? a11y->value(*volume).value_or(-1) : -1);
    EXPECT_TRUE(a11y->interfaces(*volume).contains("org.a11y.atspi.Value"));
    EXPECT_EQ(a11y->valueProperty(*volume, "MinimumValue"), 0.0);
    EXPECT_EQ(a11y->valueProperty(*volume, "MaximumValue"), 1.0);
    EXPECT_EQ(a11y->valueProperty(*volume, "MinimumIncrement"), 0.05);
    EXPECT_EQ(a11y->attributes(*volume).value("valuetext"), "80%");
    EXPECT_EQ(a11y->valueText(*volume), QString("80%"));

    // A value set by the reader is a user change: the player's volume follows.
    ASSERT_TRUE(a11y->setValue(*volume, 0.3));
    EXPECT_TRUE(accessibilityWait([&] {
        const auto reported = reportedVolume();
        return reported && std::abs(*reported - 30) < 1e-9;
    })) << testsupport::readFile(profile / "debug" / "state.json");
    EXPECT_TRUE(accessibilityWait([&] { return a11y->attributes(*volume).value("valuetext") == "30%"; }));
    EXPECT_NEAR(a11y->value(*volume).value_or(-1), 0.3, 1e-12);

    // A band slider of the equalizer panel, opened through its button's action, says decibels.
    std::optional<AccessibilityBus::Object> button;
    for (const auto& object : a11y->descendants(*app)) {
        if (!button && a11y->name(object) == "Equalizer" && a11y->actions(object).contains("Press"))
            button = object;
    }
    ASSERT_TRUE(button);
    ASSERT_TRUE(a11y->doAction(*button, "Press"));
    const auto band = a11y->find(*app, AccessibilityBus::sliderRole, "60 Hz");
    ASSERT_TRUE(band);
    EXPECT_EQ(a11y->attributes(*band).value("valuetext"), "0 dB");
    EXPECT_NEAR(a11y->valueProperty(*band, "MinimumIncrement").value_or(0), 1.0 / 24, 1e-12);
    ASSERT_TRUE(a11y->setValue(*band, 0.625));
    EXPECT_TRUE(accessibilityWait([&] { return a11y->attributes(*band).value("valuetext") == "+3.0 dB"; }))
        << a11y->attributes(*band).value("valuetext").toStdString();
    EXPECT_EQ(a11y->valueText(*band), QString("+3.0 dB"));

    // The classic windows: no control says its identifier, and the main window's volume slider
    // reads the player's volume in its own units.
    const auto main = x->waitForWindow("^Quillbox$", 30000);
    ASSERT_TRUE(main);
    x->run("xdotool", {"windowactivate", "--sync", *main});
    x->run("xdotool", {"key", "ctrl+shift+m"});
    std::optional<AccessibilityBus::Object> classicMain;
    ASSERT_TRUE(accessibilityWait([&] {
        for (const auto& object : a11y->descendants(*app)) {
            for (const auto& child : a11y->children(object)) {
                if (a11y->role(child) == AccessibilityBus::sliderRole && a11y->name(child) == "Seek")
                    classicMain = object;
            }
        }
        return classicMain.has_value();
    })) << "no classic main window\n"
        << player.standardError();
    std::optional<AccessibilityBus::Object> classicVolume;
    for (const auto& child : a11y->children(*classicMain)) {
        if (a11y->name(child) == "Volume")
            classicVolume = child;
    }
    ASSERT_TRUE(classicVolume);
    EXPECT_NEAR(a11y->value(*classicVolume).value_or(-1), 0.3, 1e-9);
    int classicControls = 0;
    for (const auto& object : a11y->descendants(*app)) {
        const QString description = a11y->description(object);
        EXPECT_FALSE(description.startsWith("skin."))
            << a11y->name(object).toStdString() << ": " << description.toStdString();
    }
    for (const auto& child : a11y->children(*classicMain)) {
        EXPECT_EQ(a11y->description(child), QString()) << a11y->name(child).toStdString();
        EXPECT_FALSE(a11y->name(child).isEmpty());
        ++classicControls;
    }
    EXPECT_EQ(classicControls, 26);
    EXPECT_EQ(player.terminate(), 0) << player.standardError();

    // What the player kept: the volume and the band set through the reader.
    const auto settings = nlohmann::json::parse(testsupport::readFile(profile / "settings.json"), nullptr, false);
    ASSERT_TRUE(settings.is_object()) << testsupport::readFile(profile / "settings.json");
    EXPECT_EQ(settings.value("volume", -1.0), 30);
    const auto bands = settings.value("equalizer", nlohmann::json::object()).value("bands", nlohmann::json::array());
    ASSERT_FALSE(bands.empty()) << settings.dump();
    EXPECT_EQ(bands[0], 3) << settings.dump();
}

} // namespace
