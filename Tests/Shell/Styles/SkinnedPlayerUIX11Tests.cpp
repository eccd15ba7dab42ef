// The classic front end on a real X server: the parent test starts this binary again on a private
// Xvfb display with openbox and the xcb platform; the child shows the windows at scale 2 and
// checks them with xwininfo, xdotool and ImageMagick.
#include "Shell/Styles/SkinnedPlayerUI.hpp"

#include "AppContextTestSupport.hpp"
#include "Styles/SkinFixtures.hpp"
#include "Support/TempDir.hpp"
#include "Support/X11/XDisplay.hpp"

#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

using testsupport::XDisplay;

constexpr const char* classicChildVariable = "VARDLE_CLASSIC_X11_CHILD";

class ClassicQuietWake final : public skinui::WakeSource {
public:
    skinui::WakeSubscription subscribe(std::function<void()>) override { return {}; }
};

TEST(SkinnedPlayerUIX11, RunsOnAPrivateXServer)
{
    if (XDisplay::isChild(classicChildVariable))
        GTEST_SKIP() << "inside the X child";
    XDisplay x(XDisplay::WindowManager::openbox);
    if (!x.ok())
        GTEST_SKIP() << x.skipReason().toStdString();
    const XDisplay::ChildRun child = x.runChild(classicChildVariable, "SkinnedPlayerUIX11Child.*", 120000);
    child.expectPassed();
    EXPECT_TRUE(child.output.contains("[  PASSED  ] 1 test")) << child.output.toStdString();
}

TEST(SkinnedPlayerUIX11Child, ShowsClicksAndPicturesTheWindows)
{
    if (!XDisplay::isChild(classicChildVariable))
        GTEST_SKIP() << "runs only in the X child";
    const XDisplay x(XDisplay::inherited);
    ASSERT_TRUE(x.ok()) << x.skipReason().toStdString();
    const auto frameOf = [&x](const QString& name) { return x.geometryOfName(name).value_or(XDisplay::Geometry{}); };
    appcontexttest::Fixture f;
    f.make();
    shell::ShellArguments arguments;
    arguments.scale = 2;
    auto library = std::make_shared<shell::SkinLibrary>(std::nullopt, f.context->paths().appSupport / "Skins");
    shell::SkinnedPlayerUI ui(*f.context, library, arguments, std::nullopt, false,
                              skinui::WindowManager::Services{nullptr, std::make_shared<ClassicQuietWake>()});
    ui.show(true);
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return frameOf("Quillbox").width == 550 && frameOf("Quillbox").height == 232
               && frameOf("Playlist").width == 550;
    }));
    // Mapped is not yet taking clicks: let the windows settle first.
    QTest::qWait(500);
    const XDisplay::Geometry main = frameOf("Quillbox");
    const XDisplay::Geometry playlist = frameOf("Playlist");
    EXPECT_EQ(main.height, 232);
    EXPECT_EQ(playlist.width, 550);
    EXPECT_EQ(playlist.height, 464);
    EXPECT_EQ(playlist.y, main.y + main.height);
    EXPECT_EQ(playlist.x, main.x);

    testsupport::TempDir dir;
    const std::string snapshot = (dir / "snapshot.png").string();
    const std::string grabbed = (dir / "grabbed.png").string();
    ASSERT_TRUE(ui.snapshot(snapshot));
    // The marquee strip scrolls between the two pictures; everything else must be equal.
    const auto masked = [&x](const std::string& file, const std::string& out) {
        x.run("convert", {QString::fromStdString(file), "-fill", "black", "-draw", "rectangle 222,54 530,66",
                          QString::fromStdString(out)});
    };
    masked(snapshot, (dir / "a.png").string());
    // Mapped is not yet painted: grab until the server's picture is the snapshot.
    QString difference;
    testsupport::waitUntil([&] {
        x.screenshot(grabbed, "Quillbox");
        masked(grabbed, (dir / "b.png").string());
        difference = x.differingPixels(QString::fromStdString((dir / "a.png").string()),
                                       QString::fromStdString((dir / "b.png").string()));
        return difference == "0";
    });
    EXPECT_EQ(difference.toStdString(), "0");

    x.click(main.x + 461, main.y + 128);
    ASSERT_TRUE(testsupport::waitUntil([&] { return frameOf("Equalizer").width == 550; }));
    EXPECT_EQ(frameOf("Equalizer").height, 232);
    if (const char* shot = std::getenv("VARDLE_CLASSIC_SCREENSHOT"))
        x.screenshot(shot);
    ui.publishDebugState();
    ASSERT_TRUE(f.controller().shellUI() && f.controller().shellUI()->windows);
    EXPECT_TRUE(f.controller().shellUI()->windows->at("equalizer").open);
    ui.close();
}

} // namespace
