// The modern front end on a real X server: the parent test starts this binary again on a private
// Xvfb display with openbox and the xcb platform; the child shows the window, clicks its
// equalizer button with xdotool and checks the window, the debug state and the layout file.
#include "Shell/Styles/ModernPlayerUI.hpp"

#include "AppContextTestSupport.hpp"
#include "Core/FileBytes.hpp"
#include "ModernUI/Window/ModernWindow.hpp"
#include "Support/X11/XDisplay.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>

namespace {

using testsupport::XDisplay;

constexpr const char* modernChildVariable = "VARDLE_MODERN_X11_CHILD";

nlohmann::json modernReadJson(const std::filesystem::path& file)
{
    const auto bytes = core::FileBytes::read(file);
    return bytes ? nlohmann::json::parse(*bytes, nullptr, false) : nlohmann::json();
}

TEST(ModernPlayerUIX11, RunsOnAPrivateXServer)
{
    if (XDisplay::isChild(modernChildVariable))
        GTEST_SKIP() << "inside the X child";
    XDisplay x(XDisplay::WindowManager::openbox);
    if (!x.ok())
        GTEST_SKIP() << x.skipReason().toStdString();
    const XDisplay::ChildRun child = x.runChild(modernChildVariable, "ModernPlayerUIX11Child.*", 120000);
    child.expectPassed();
    EXPECT_TRUE(child.output.contains("[  PASSED  ] 1 test")) << child.output.toStdString();
}

TEST(ModernPlayerUIX11Child, ShowsTheWindowAndOpensTheEqualizerCard)
{
    if (!XDisplay::isChild(modernChildVariable))
        GTEST_SKIP() << "runs only in the X child";
    const XDisplay x(XDisplay::inherited);
    ASSERT_TRUE(x.ok()) << x.skipReason().toStdString();
    const auto frame = [&x] { return x.geometryOfName("Quillbox").value_or(XDisplay::Geometry{}); };
    appcontexttest::Fixture f;
    f.make();
    shell::ModernPlayerUI ui(*f.context, false, false, f.sleeper);
    ui.show(true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return frame().width == 460 && frame().height == 342; }))
        << frame().width << "x" << frame().height;
    // Mapped is not yet taking clicks: let the window settle first.
    QTest::qWait(500);
    const XDisplay::Geometry window = frame();
    EXPECT_EQ(window.height, 342);

    const std::filesystem::path support = f.context->paths().appSupport;
    x.click(window.x + 330, window.y + 276);
    EXPECT_TRUE(testsupport::waitUntil([&] { return frame().height == 570; })) << frame().height;
    EXPECT_EQ(frame().width, 460);

    // The debug state's write waits on the controller's scheduler: move it along with real time.
    QElapsedTimer clock;
    clock.start();
    double moved = 0;
    const auto panels = [&] {
        const double now = static_cast<double>(clock.elapsed()) / 1000;
        f.harness.scheduler->advance(now - moved);
        moved = now;
        const nlohmann::json state = modernReadJson(support / "debug" / "state.json");
        return state.is_object() && state.contains("ui")
               && state["ui"].value("panels", nlohmann::json()) == nlohmann::json::array({"equalizer"});
    };
    EXPECT_TRUE(testsupport::waitUntil(panels));
    const auto saved = [&] {
        const nlohmann::json layout = modernReadJson(support / "modern-layout.json");
        return layout.is_object() && layout.value("panels", nlohmann::json()) == nlohmann::json::array({"equalizer"});
    };
    EXPECT_TRUE(testsupport::waitUntil(saved));

    const std::string picture = QCoreApplication::applicationDirPath().toStdString() + "/modern-x11.png";
    EXPECT_TRUE(x.screenshot(picture, "Quillbox"));
    EXPECT_TRUE(std::filesystem::exists(picture));
    ui.close();
}

} // namespace
