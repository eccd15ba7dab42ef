/*
 * Checks the Qt platform string chosen from a given environment, in one table for modes that open
 * windows and one for modes that do not. The environments are passed in as values, so the tests do
 * not depend on the display they run under.
 */
#include <gtest/gtest.h>

#include "Shell/Harness/HarnessPlatform.hpp"

TEST(HarnessPlatform, WindowsTakeTheSetPlatformElseX11ElseOffscreen)
{
    struct Case {
        core::Environment environment;
        std::string platform;
    };
    // An empty variable counts as unset, and a Wayland display alone does not select a window
    // system. In "xcb;offscreen" Qt tries the names from left to right.
    const Case cases[] = {
        {{}, "offscreen"},
        {{{"DISPLAY", ":0"}}, "xcb;offscreen"},
        {{{"DISPLAY", ""}}, "offscreen"},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, "offscreen"},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":1"}}, "xcb;offscreen"},
        {{{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ":0"}}, "offscreen"},
        {{{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":0"}}, "wayland"},
        {{{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ":0"}}, "xcb;offscreen"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::HarnessPlatform::forWindows(c.environment), c.platform) << c.platform;
}

TEST(HarnessPlatform, ModesWithoutWindowsTakeTheSetPlatformElseOffscreen)
{
    struct Case {
        core::Environment environment;
        std::string platform;
    };
    // DISPLAY never matters here; only a non-empty QT_QPA_PLATFORM changes the answer.
    const Case cases[] = {
        {{}, "offscreen"},
        {{{"DISPLAY", ":0"}}, "offscreen"},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, "offscreen"},
        {{{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ":0"}}, "offscreen"},
        {{{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":0"}}, "xcb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::HarnessPlatform::withoutWindows(c.environment), c.platform) << c.platform;
}
