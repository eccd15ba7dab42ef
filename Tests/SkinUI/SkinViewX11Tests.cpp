// The view on a real X server: the parent test starts this binary again on a private Xvfb with the
// xcb platform, and the child checks the screenshot, the window shape and a synthetic click, and
// that a skinned window there is an opaque one shaped by its region.
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SkinKit/Archive/SkinLoader.hpp"
#include "SkinKit/Generator/VardleDark.hpp"
#include "SkinKit/Render/Layout.hpp"
#include "SkinKit/Render/WindowComposer.hpp"
#include "SkinKit/Zip/ZipWriter.hpp"
#include "SkinUI/SkinView.hpp"
#include "SkinUI/SkinWindow.hpp"
#include "Support/TempDir.hpp"
#include "Support/X11/XDisplay.hpp"

using namespace skinui;
using testsupport::XDisplay;

namespace {

constexpr const char* skinViewChildVariable = "VARDLE_SKINVIEW_X11_CHILD";

// The built-in skin with a "normal" region that keeps only the left 200 columns.
skinkit::Skin regionSkin()
{
    std::vector<skinkit::ZipWriter::Entry> entries;
    for (const auto& [name, data] : skinkit::VardleDark::files())
        entries.push_back({name, data, skinkit::ZipWriter::Method::stored, std::nullopt});
    entries.push_back({"region.txt", "[Normal]\nNumPoints=4\nPointList=0,0 200,0 200,116 0,116\n",
                       skinkit::ZipWriter::Method::stored, std::nullopt});
    const std::string archive = skinkit::ZipWriter::archive(entries, "");
    auto loaded = skinkit::SkinLoader::load(
        archive, "region", [] { return std::optional(skinkit::VardleDark::skin()); }, skinkit::ZipLimits::skin);
    EXPECT_TRUE(loaded.skin);
    return loaded.skin ? *loaded.skin : skinkit::VardleDark::skin();
}

struct Shown {
    explicit Shown(const skinkit::Skin& skin)
    {
        host = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
        view = new SkinView(SkinWindowRole::main, skin, 2.0, false, host.get());
        view->onOutput = [this](const SkinInteractionOutput& output, SkinView&) {
            outputs.push_back(output.description());
        };
        host->setFixedSize(view->size());
        host->move(40, 40);
        host->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get(), 30000));
    }
    QString windowId() const { return XDisplay::windowId(host->winId()); }

    std::unique_ptr<QWidget> host;
    SkinView* view = nullptr;
    std::vector<std::string> outputs;
};

} // namespace

TEST(SkinViewX11, RunsUnderXvfb)
{
    if (XDisplay::isChild(skinViewChildVariable))
        GTEST_SKIP() << "inside the Xvfb child";
    const XDisplay x({.screen = {1024, 768}, .tools = {"import", "compare", "xwininfo", "xdotool"}});
    if (!x.ok())
        GTEST_SKIP() << x.skipReason().toStdString();
    const XDisplay::ChildRun child = x.runChild(skinViewChildVariable, "SkinViewX11Child.*", 90000);
    child.expectPassed();
    EXPECT_TRUE(child.output.contains("[  PASSED  ] 1 test")) << child.output.toStdString();
}

TEST(SkinViewX11Child, ScreenshotShapeAndClick)
{
    if (!XDisplay::isChild(skinViewChildVariable))
        GTEST_SKIP() << "runs only in the Xvfb child";
    const XDisplay x(XDisplay::inherited);
    ASSERT_TRUE(x.ok()) << x.skipReason().toStdString();
    testsupport::TempDir dir;
    const QString folder = QString::fromStdString(dir.path().string());

    {
        // The screenshot is the composed picture, each skin pixel a 2 x 2 square.
        Shown shown(skinkit::VardleDark::skin());
        skinkit::WindowState state = shown.view->windowState();
        state.options.drawDynamicLayers = true;
        const skinkit::RenderResult composed =
            skinkit::WindowComposer::render(skinkit::WindowKind::main, state, skinkit::VardleDark::skin(), false);
        const QImage expected = composed.bitmap.toQImage()
                                    .convertToFormat(QImage::Format_RGB32)
                                    .scaled(550, 232, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        ASSERT_TRUE(expected.save(folder + "/expected.png"));
        const QString shot = folder + "/shot.png";
        // Exposed is not yet painted: shoot until the picture is there.
        XDisplay::Result imported;
        QString metric;
        testsupport::waitUntil([&] {
            imported = x.run("import", {"-window", shown.windowId(), shot});
            if (imported.exitCode != 0)
                return false;
            metric =
                x.run("compare", {"-metric", "AE", shot, folder + "/expected.png", folder + "/diff.png"}).combined();
            return metric.trimmed() == "0";
        });
        ASSERT_EQ(imported.exitCode, 0) << imported.combined().toStdString();
        EXPECT_EQ(metric.trimmed(), "0") << metric.toStdString();

        // A synthetic click on play through the X server.
        const QPoint play = shown.view->globalRect(skinkit::MainLayout::play).center().toPoint();
        ASSERT_TRUE(x.click(play.x(), play.y()));
        EXPECT_TRUE(testsupport::waitUntil([&] { return !shown.outputs.empty(); }));
        EXPECT_EQ(shown.outputs, std::vector<std::string>{"event(play)"});
    }
    {
        // The region keeps the left 200 of 275 columns: 400 x 232 at scale 2.
        Shown shown(regionSkin());
        XDisplay::Result shape;
        testsupport::waitUntil([&] {
            shape = x.run("xwininfo", {"-shape", "-id", shown.windowId()});
            return shape.combined().contains("shape extents:  400x232+0+0");
        });
        ASSERT_EQ(shape.exitCode, 0) << shape.combined().toStdString();
        EXPECT_TRUE(shape.combined().contains("shape extents:  400x232+0+0")) << shape.combined().toStdString();
    }
    {
        // The skinned window itself: no alpha visual (its pixels are opaque wherever the region
        // keeps them), and the region as its shape.
        SkinWindow window(SkinWindowRole::main, regionSkin(), 2.0, false);
        window.move(40, 40);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 30000));
        const QString id = XDisplay::windowId(window.winId());
        XDisplay::Result info;
        testsupport::waitUntil([&] {
            info = x.run("xwininfo", {"-shape", "-id", id});
            return info.combined().contains("shape extents:  400x232+0+0");
        });
        ASSERT_EQ(info.exitCode, 0) << info.combined().toStdString();
        EXPECT_TRUE(info.combined().contains("shape extents:  400x232+0+0")) << info.combined().toStdString();
        EXPECT_TRUE(info.combined().contains("Depth: 24")) << info.combined().toStdString();
    }
}
