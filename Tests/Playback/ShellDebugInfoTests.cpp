/*
 * Checks that the debug-state records for the user interface, the skin and the app's presence
 * survive being written to JSON and read back. Builders supply a bare report and two filled ones,
 * and each test encodes one or decodes hand-written JSON. The shared rule is that an empty
 * optional leaves no key, while a missing required key or a value of the wrong type makes decode
 * return nothing.
 */
#include "Playback/AppPresenceDebugInfo.hpp"
#include "Playback/AppSkinDebugInfo.hpp"
#include "Playback/AppUIDebugInfo.hpp"

#include <gtest/gtest.h>

#include "Core/Json.hpp"
#include "RecordsTestSupport.hpp"

using namespace playback;
using nlohmann::json;
using recordstest::coding;

namespace {

// The smallest report: the mode and the two flags have values, and the optional fields are empty.
// The other builders start from it, so what they don't set stays absent.
AppUIDebugInfo plainUI()
{
    return AppUIDebugInfo{.mode = "plain",
                          .scale = {},
                          .windows = {},
                          .alwaysOnTop = {},
                          .regionEnabled = {},
                          .menuAutoOpened = false,
                          .openMenu = {},
                          .equalizer = {},
                          .timeDisplay = {},
                          .visualizerMode = {},
                          .lastSheet = {},
                          .sheetOpen = false,
                          .skinClass = {},
                          .appearance = {},
                          .tint = {},
                          .areaTints = {},
                          .panels = {},
                          .visualizerInterval = {},
                          .artworkColors = {},
                          .visualizerEffect = {},
                          .visualizerRunning = {},
                          .visualizerDetail = {}};
}

// Together with modernUI this sets every optional field at least once, with windows in both. A new
// optional field should join one of the two, or the round trip won't cover it.
AppUIDebugInfo skinnedUI()
{
    AppUIDebugInfo ui = plainUI();
    ui.mode = "skinned";
    ui.scale = 2;
    // The half in 20.5 shows that fractions of a frame are kept, and two windows show that the map
    // holds more than one entry.
    ui.windows = std::map<std::string, AppUIDebugInfo::Window>{
        {"main", {.open = true, .shaded = false, .visible = true, .frame = {10, 20.5, 275, 116}}},
        {"equalizer", {.open = true, .shaded = true, .visible = false, .frame = {10, 136.5, 275, 14}}},
    };
    ui.alwaysOnTop = true;
    ui.regionEnabled = false;
    ui.openMenu = "genre";
    // The member is called auto_ because auto is a C++ keyword; the JSON key has no underscore.
    ui.equalizer = AppUIDebugInfo::Equalizer{
        .enabled = true, .auto_ = false, .preamp = -1.5, .bands = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, .preset = "Rock"};
    ui.timeDisplay = "remaining";
    ui.visualizerMode = "spectrum";
    ui.lastSheet = "presets";
    ui.skinClass = "classic";
    return ui;
}

// The optional fields that skinnedUI leaves empty are filled here, and the ones that belong to
// skins stay absent, so the two reports also test different sets of missing keys.
AppUIDebugInfo modernUI()
{
    AppUIDebugInfo ui = plainUI();
    ui.mode = "modern";
    ui.windows = std::map<std::string, AppUIDebugInfo::Window>{
        {"main", {.open = true, .shaded = true, .visible = true, .frame = {0, 0, 420, 640}}}};
    ui.appearance = "dark";
    ui.tint = "ocean";
    ui.areaTints = std::map<std::string, std::string>{{"header", "sunset"}};
    ui.panels = std::vector<std::string>{"equalizer", "stations"};
    ui.visualizerInterval = 30;
    ui.artworkColors = "on";
    ui.visualizerEffect = "glow";
    ui.visualizerRunning = true;
    ui.visualizerDetail = "scene=aurora latency=0.02";
    return ui;
}

} // namespace

TEST(ShellDebugInfo, PlainWindowReportIsThreeKeys)
{
    const auto bytes = core::Json::write(plainUI().encode());
    ASSERT_TRUE(bytes);
    // Compared as exact text, so a stray null or an extra key would fail here. The keys come out
    // in alphabetical order, not in the order of the fields.
    EXPECT_EQ(*bytes, R"({"menuAutoOpened":false,"mode":"plain","sheetOpen":false})");
    EXPECT_EQ(AppUIDebugInfo::decode(json::parse(*bytes), coding), plainUI());
}

TEST(ShellDebugInfo, FrontEndReportsRoundTrip)
{
    for (const AppUIDebugInfo& ui : {skinnedUI(), modernUI()}) {
        // Encoded once and used for both the check and the message, so a failure prints the very
        // JSON that was decoded.
        const json encoded = ui.encode();
        EXPECT_EQ(AppUIDebugInfo::decode(encoded, coding), ui) << encoded.dump();
    }
    const json skinned = skinnedUI().encode();
    // A round trip can't notice a key misspelt the same way in encode and decode, so a few names
    // and shapes are read straight from the JSON.
    EXPECT_EQ(skinned["equalizer"]["auto"], false);
    EXPECT_EQ(skinned["windows"]["main"]["frame"], json::parse("[10,20.5,275,116]"));
}

// Equality has to reach into nested values: one number of a frame inside the map of windows, then
// the last of the ten equalizer bands. The final check shows that two separately built reports are
// equal, so the differences come from the edits.
TEST(ShellDebugInfo, AnyDifferenceIsAChange)
{
    AppUIDebugInfo moved = skinnedUI();
    (*moved.windows)["main"].frame[0] = 11;
    EXPECT_NE(moved, skinnedUI());
    AppUIDebugInfo louder = skinnedUI();
    louder.equalizer->bands[9] = 10.5;
    EXPECT_NE(louder, skinnedUI());
    EXPECT_EQ(skinnedUI(), skinnedUI());
}

TEST(ShellDebugInfo, FrameMustHaveFourNumbers)
{
    // Too short, too long, one entry that isn't a number, and an object in place of a list.
    for (const char* frame : {"[1,2,3]", "[1,2,3,4,5]", "[1,2,\"x\",4]", "{}"}) {
        const json window =
            json::parse(std::string(R"({"open":true,"shaded":false,"visible":true,"frame":)") + frame + "}");
        EXPECT_FALSE(AppUIDebugInfo::Window::decode(window, coding)) << frame;
    }
    // The same window with a proper frame decodes, which shows that the frame alone made the
    // others fail.
    const json good = json::parse(R"({"open":true,"shaded":false,"visible":true,"frame":[1,2,3,4]})");
    EXPECT_TRUE(AppUIDebugInfo::Window::decode(good, coding));
}

TEST(ShellDebugInfo, RequiredKeysAndMistypedMembersFail)
{
    // The first three rows each leave out one required key. The rest break an optional member: a
    // string for the scale, a window with only one key, a number for a tint, and an equalizer
    // without auto and with no bands. A bad optional member fails the whole report; it isn't
    // dropped as if absent.
    const std::vector<const char*> bad = {
        R"({"mode":"plain","menuAutoOpened":false})",
        R"({"mode":"plain","sheetOpen":false})",
        R"({"menuAutoOpened":false,"sheetOpen":false})",
        R"({"mode":"plain","menuAutoOpened":false,"sheetOpen":false,"scale":"2"})",
        R"({"mode":"plain","menuAutoOpened":false,"sheetOpen":false,"windows":{"main":{"open":true}}})",
        R"({"mode":"plain","menuAutoOpened":false,"sheetOpen":false,"areaTints":{"a":1}})",
        R"({"mode":"plain","menuAutoOpened":false,"sheetOpen":false,
            "equalizer":{"enabled":true,"preamp":0,"bands":[]}})",
    };
    for (const char* text : bad)
        EXPECT_FALSE(AppUIDebugInfo::decode(json::parse(text), coding)) << text;
    // Null is absent; unknown keys are ignored.
    EXPECT_EQ(AppUIDebugInfo::decode(json::parse(R"({"mode":"plain","menuAutoOpened":false,"sheetOpen":false,
        "scale":null,"extra":[1]})"),
                                     coding),
              plainUI());
}

TEST(ShellDebugInfo, SkinWithoutFileHasNoPathKey)
{
    const AppSkinDebugInfo builtIn{.id = "builtin",
                                   .name = "Quillbox Default",
                                   .origin = "builtIn",
                                   .path = std::nullopt,
                                   .fallbackSheets = {},
                                   .regions = {}};
    // A missing path and an empty list are written differently: path gets no key at all, while
    // fallbackSheets is still written as [].
    const json encoded = builtIn.encode();
    EXPECT_FALSE(encoded.contains("path"));
    EXPECT_EQ(encoded["fallbackSheets"], json::array());
    EXPECT_EQ(AppSkinDebugInfo::decode(encoded, coding), builtIn);

    AppSkinDebugInfo user = builtIn;
    user.origin = "user";
    user.path = "/home/a/skins/Chrome.wsz";
    user.fallbackSheets = {"gen", "pledit"};
    user.regions = {"Normal", "WindowShade"};
    EXPECT_EQ(AppSkinDebugInfo::decode(user.encode(), coding), user);
    // This JSON lacks both path and fallbackSheets. Path may be missing, as the built-in skin
    // shows, so the absent list is what makes decode fail.
    EXPECT_FALSE(
        AppSkinDebugInfo::decode(json::parse(R"({"id":"a","name":"b","origin":"user","regions":[]})"), coding));
}

TEST(ShellDebugInfo, PresenceRoundTripsAndNeedsEveryKey)
{
    const AppPresenceDebugInfo presence{.showIn = "menuBarAndDock",
                                        .dockIcon = true,
                                        .statusItem = true,
                                        .appIcon = "dancing",
                                        .appIconStyle = "pending"};
    const json encoded = presence.encode();
    // Ties the record to the list of keys below: a sixth key would fail here until that list is
    // extended.
    EXPECT_EQ(encoded.size(), 5u);
    EXPECT_EQ(AppPresenceDebugInfo::decode(encoded, coding), presence);
    for (const char* key : {"showIn", "dockIcon", "statusItem", "appIcon", "appIconStyle"}) {
        // Each pass erases from a fresh copy, so exactly one key is missing at a time.
        json without = encoded;
        without.erase(key);
        EXPECT_FALSE(AppPresenceDebugInfo::decode(without, coding)) << key;
    }
}
