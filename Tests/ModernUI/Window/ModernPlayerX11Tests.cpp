// The modern window controller's real window under Xvfb (1280 x 1024) and openbox: its size for
// every panel set and its placement with and without a saved layout, as xwininfo reads them.
#include "X11Child.hpp"

#include "ModernUI/ModernPlayer.hpp"
#include "ModernUI/ModernRootView.hpp"
#include "ModernUI/NowPlayingCard.hpp"
#include "ModernUI/ModernWindow.hpp"
#include "Support/TempDir.hpp"

#include <QRegularExpression>

#include <fstream>
#include <memory>
#include <optional>

using namespace modernui;
namespace x11 = testsupport::x11;

namespace {

constexpr const char* playerChildVariable = "VARDLE_MODERNPLAYER_X11_CHILD";

struct XFrame {
    QPoint corner;
    QSize size;
};

// The window named "Quillbox" as the X server has it.
std::optional<XFrame> quillboxFrame()
{
    const QString info = x11::run("xwininfo", {"-name", "Quillbox"});
    const auto number = [&info](const char* label) {
        const auto match = QRegularExpression(QString(label) + ":\\s+(-?\\d+)").match(info);
        return match.hasMatch() ? std::optional<int>(match.captured(1).toInt()) : std::nullopt;
    };
    const auto x = number("Absolute upper-left X");
    const auto y = number("Absolute upper-left Y");
    const auto width = number("Width");
    const auto height = number("Height");
    if (!x || !y || !width || !height)
        return std::nullopt;
    return XFrame{{*x, *y}, {*width, *height}};
}

// Shows a controller and reads its frame once the server has placed it.
std::optional<XFrame> shownFrame(ModernPlayer::Configuration configuration)
{
    ModernPlayer player(std::move(configuration));
    player.show(false);
    if (!QTest::qWaitForWindowExposed(&player.window()))
        return std::nullopt;
    std::optional<XFrame> frame;
    const QRect expected = player.window().geometry();
    // openbox maps it a moment later; wait until the server agrees with the window.
    x11::waitFor([&] {
        frame = quillboxFrame();
        return frame && frame->corner == expected.topLeft() && frame->size == expected.size();
    });
    return frame;
}

} // namespace

TEST(ModernPlayerX11, RunsUnderXvfb)
{
    if (x11::isChild(playerChildVariable))
        GTEST_SKIP() << "inside the Xvfb child";
    if (const std::string missing = x11::missingTool({"openbox", "xwininfo", "xprop", "xdotool"}); !missing.empty())
        GTEST_SKIP() << missing;
    // One child per test: openbox must start before the process shows its first window.
    for (const char* test : {"SizeAndPlacement", "TheFirstHoverOverACardSettlesDirect"})
        x11::runChild(playerChildVariable, QString("ModernPlayerX11Child.") + test);
}

TEST(ModernPlayerX11Child, SizeAndPlacement)
{
    if (!x11::isChild(playerChildVariable))
        GTEST_SKIP() << "runs only in the Xvfb child";
    x11::Openbox openbox;
    ASSERT_TRUE(openbox.running()) << openbox.log();
    testsupport::TempDir folder;
    const std::filesystem::path layoutFile = folder / "modern-layout.json";

    struct Case {
        const char* name;
        std::set<ModernPanel> panels;
        bool mini;
        const char* layout; // none: no file
        QPoint corner;
        int height;
    };
    const std::set<ModernPanel> both{ModernPanel::equalizer, ModernPanel::stations};
    const std::vector<Case> cases{
        {"no panel", {}, false, nullptr, {410, 144}, 342},
        {"equalizer", {ModernPanel::equalizer}, false, nullptr, {410, 144}, 570},
        {"stations", {ModernPanel::stations}, false, nullptr, {410, 144}, 666},
        {"both", both, false, nullptr, {410, 144}, 894},
        {"mini", both, true, nullptr, {410, 144}, 136},
        {"x beyond every screen",
         {},
         false,
         R"({"x":90000,"top":900,"panels":[],"alwaysOnTop":false,"mini":false})",
         {410, 144},
         342},
        // 1190 + 80 = 1270 < 1280: the middle band still meets the screen.
        {"mini mostly off screen",
         {},
         false,
         R"({"x":1190,"top":600,"panels":[],"alwaysOnTop":false,"mini":true})",
         {1190, 424},
         136},
        {"mini margin on screen",
         {},
         false,
         R"({"x":1210,"top":600,"panels":[],"alwaysOnTop":false,"mini":true})",
         {410, 144},
         136},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(layoutFile);
        ModernPlayer::Configuration configuration;
        configuration.initialPanels = c.panels;
        configuration.startsMini = c.mini;
        if (c.layout) {
            std::ofstream(layoutFile) << c.layout;
            configuration.layoutURL = layoutFile;
        }
        const std::optional<XFrame> frame = shownFrame(configuration);
        ASSERT_TRUE(frame.has_value()) << c.name;
        EXPECT_EQ(frame->size, QSize(460, c.height)) << c.name;
        EXPECT_EQ(frame->corner, c.corner) << c.name;
    }
}

TEST(ModernPlayerX11Child, TheFirstHoverOverACardSettlesDirect)
{
    if (!x11::isChild(playerChildVariable))
        GTEST_SKIP() << "runs only in the Xvfb child";
    x11::Openbox openbox;
    ASSERT_TRUE(openbox.running()) << openbox.log();
    ModernPlayer player({});
    std::vector<std::string> notices;
    player.onNotice = [&notices](const std::string& notice) { notices.push_back(notice); };
    player.show(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&player.window()));
    QTest::qWait(300);
    EXPECT_EQ(player.clickRouting(), "unchecked");
    // Over the transparent margin first: no card, no check.
    const QPoint corner = player.window().geometry().topLeft();
    x11::run("xdotool", {"mousemove", QString::number(corner.x() + 10), QString::number(corner.y() + 10)});
    QTest::qWait(200);
    EXPECT_EQ(player.clickRouting(), "unchecked");
    const QPoint card = player.root().nowPlaying().mapToGlobal(player.root().nowPlaying().rect().center());
    x11::run("xdotool", {"mousemove", QString::number(card.x()), QString::number(card.y())});
    EXPECT_TRUE(x11::waitFor([&] { return player.clickRouting() != "unchecked"; }));
    EXPECT_EQ(player.clickRouting(), "direct");
    EXPECT_EQ(notices, std::vector<std::string>{"modern window: clicks on the cards reach the window"});
    EXPECT_FALSE(player.root().onHoverOverCard()) << "no more checks";
}
