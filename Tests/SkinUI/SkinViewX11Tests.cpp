// The view on a real X server: the parent test starts this binary again on a private Xvfb with the
// xcb platform, and the child checks the screenshot, the window shape and a synthetic click, and
// that a skinned window there is an opaque one shaped by its region.
#include <QBackingStore>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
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
#include "SkinUI/VisualizerSnapshot.hpp"
#include "Core/Windowing/WindowPixelSender.hpp"
#include "Support/PaintCounter.hpp"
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
    EXPECT_TRUE(child.output.contains("[  PASSED  ] 3 tests")) << child.output.toStdString();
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
            metric = x.differingPixels(shot, folder + "/expected.png");
            return metric == "0";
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

// The visualiser's frames reach the X server without a paint pass, and what the server shows
// of the window is what a whole paint of it then shows.
TEST(SkinViewX11Child, VisualiserFramesOnTheServerAreWhatAPaintShows)
{
    if (!XDisplay::isChild(skinViewChildVariable))
        GTEST_SKIP() << "runs only in the Xvfb child";
    const XDisplay x(XDisplay::inherited);
    ASSERT_TRUE(x.ok()) << x.skipReason().toStdString();
    testsupport::TempDir dir;
    const QString folder = QString::fromStdString(dir.path().string());

    SkinWindow window(SkinWindowRole::main, skinkit::VardleDark::skin(), 2.0, false);
    SkinView& view = window.skinView();
    int calls = 0;
    view.visualizerProvider = [&calls]() -> std::optional<VisualizerSnapshot> {
        ++calls;
        VisualizerSnapshot snapshot;
        for (int i = 0; i < 19; ++i)
            snapshot.bars.push_back(static_cast<float>((i * 5 + calls) % 19) / 18.0f);
        snapshot.scope.assign(76, static_cast<float>(calls % 5) / 5.0f - 0.4f);
        snapshot.peaks = std::vector<float>(19, 0.9f);
        return snapshot;
    };
    window.move(40, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 30000));
    SkinPlayerState state;
    state.title = "Radio";
    state.playState = SkinPlayerState::PlayState::playing;
    state.visualizerMode = skinkit::VisualizerFrame::Mode::spectrum;
    view.setPlayerState(state);
    ASSERT_TRUE(view.isDisplayLinkRunning());
    const auto start = view.displayTicks();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.displayTicks() > start; }, 30000));

    // This server takes the store's pixels as they are, so the frames skip Qt's flush.
    const QPaintDevice* device = window.backingStore()->paintDevice();
    ASSERT_TRUE(device && device->devType() == QInternal::Image);
    core::WindowPixelSender probe;
    EXPECT_TRUE(probe.canSend(*window.windowHandle(), static_cast<const QImage*>(device)->format()));

    PaintCounter counter;
    view.installEventFilter(&counter);
    const auto ticks = view.displayTicks();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.displayTicks() >= ticks + 5; }, 30000));
    view.stopDisplayLink();
    view.removeEventFilter(&counter);
    EXPECT_EQ(counter.paints, 0);
    QGuiApplication::sync();
    const QString id = XDisplay::windowId(window.winId());
    const XDisplay::Result framed = x.run("import", {"-window", id, folder + "/framed.png"});
    ASSERT_EQ(framed.exitCode, 0) << framed.combined().toStdString();

    // Covered and uncovered again, the window shows the last frame: what the server gets on an
    // expose comes from Qt's own store.
    {
        QWidget cover(nullptr, Qt::FramelessWindowHint);
        cover.setGeometry(window.geometry());
        cover.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover, 30000));
        QGuiApplication::sync();
    }
    QTest::qWait(200);
    QGuiApplication::sync();
    const XDisplay::Result exposed = x.run("import", {"-window", id, folder + "/exposed.png"});
    ASSERT_EQ(exposed.exitCode, 0) << exposed.combined().toStdString();
    const QString exposedMetric = x.differingPixels(folder + "/framed.png", folder + "/exposed.png");
    EXPECT_EQ(exposedMetric, "0") << exposedMetric.toStdString();

    view.repaint();
    QGuiApplication::sync();
    const XDisplay::Result painted = x.run("import", {"-window", id, folder + "/painted.png"});
    ASSERT_EQ(painted.exitCode, 0) << painted.combined().toStdString();
    const QString metric = x.differingPixels(folder + "/framed.png", folder + "/painted.png");
    EXPECT_EQ(metric, "0") << metric.toStdString();
}

namespace {

// The window's pixels as the server holds them, 0xffRRGGBB.
QImage serverPixels(const QWindow& window)
{
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return {};
    const auto id = static_cast<xcb_window_t>(window.winId());
    xcb_get_image_reply_t* reply = xcb_get_image_reply(connection,
                                                       xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, id, 0, 0,
                                                                     static_cast<std::uint16_t>(window.width()),
                                                                     static_cast<std::uint16_t>(window.height()), ~0u),
                                                       nullptr);
    if (!reply)
        return {};
    QImage image(window.width(), window.height(), QImage::Format_RGB32);
    const int length = xcb_get_image_data_length(reply);
    if (reply->depth == 24 && length == window.width() * window.height() * 4) {
        const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply));
        for (int y = 0; y < image.height(); ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                row[x] = 0xff000000u | (data[y * image.width() + x] & 0xffffffu);
        }
    } else {
        image = {};
    }
    std::free(reply);
    return image;
}

class FilledWidget : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0x20, 0x40, 0x60)); }
};

} // namespace

// A rectangle of an image sent straight to the window is what the server then holds there, the
// rest of the window stays as Qt drew it, and what the window's visual cannot take as it is, or one
// request cannot hold, is refused.
TEST(SkinViewX11Child, PixelsSentStraightToTheWindowAreWhatTheServerHolds)
{
    if (!XDisplay::isChild(skinViewChildVariable))
        GTEST_SKIP() << "runs only in the Xvfb child";
    const XDisplay x(XDisplay::inherited);
    ASSERT_TRUE(x.ok()) << x.skipReason().toStdString();

    FilledWidget widget(nullptr, Qt::FramelessWindowHint);
    widget.setFixedSize(120, 70);
    widget.move(40, 40);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget, 30000));
    QWindow& window = *widget.windowHandle();
    const QImage drawn = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_TRUE(testsupport::waitUntil([&] { return serverPixels(window) == drawn; }));

    QImage image(window.size(), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7) & 0xff, (y * 13) & 0xff, ((x + y) * 3) & 0xff));
    }
    core::WindowPixelSender sender;
    EXPECT_FALSE(sender.canSend(window, QImage::Format_RGB888));
    EXPECT_FALSE(sender.canSend(window, QImage::Format_ARGB32));
    // An opaque window's store may paint in either.
    EXPECT_TRUE(sender.canSend(window, QImage::Format_ARGB32_Premultiplied));
    EXPECT_FALSE(sender.send(window, image.convertToFormat(QImage::Format_RGB888), QRect(0, 0, 10, 10)));
    EXPECT_FALSE(sender.send(window, image, QRect(100, 60, 40, 20)));
    EXPECT_TRUE(sender.canSend(window, QImage::Format_RGB32));

    for (const QRect& area : {QRect(10, 5, 40, 20), QRect(0, 0, 1, 1), QRect(0, 0, 120, 70)}) {
        SCOPED_TRACE(std::to_string(area.x()) + "," + std::to_string(area.y()) + " " + std::to_string(area.width())
                     + "x" + std::to_string(area.height()));
        QImage expected = drawn;
        QPainter(&expected).drawImage(area.topLeft(), image.copy(area));
        ASSERT_TRUE(sender.send(window, image, area));
        EXPECT_TRUE(serverPixels(window) == expected);
        widget.repaint();
        QGuiApplication::sync();
        ASSERT_TRUE(testsupport::waitUntil([&] { return serverPixels(window) == drawn; }));
    }

    // Several rectangles go as one batch, and none of them when one cannot.
    {
        const std::array<QRect, 2> areas{QRect(2, 3, 30, 10), QRect(70, 40, 45, 25)};
        const std::array<QRect, 2> outside{QRect(2, 3, 30, 10), QRect(100, 60, 40, 20)};
        EXPECT_FALSE(sender.send(window, image, outside));
        QGuiApplication::sync();
        EXPECT_TRUE(serverPixels(window) == drawn);
        QImage expected = drawn;
        for (const QRect& area : areas)
            QPainter(&expected).drawImage(area.topLeft(), image.copy(area));
        ASSERT_TRUE(sender.send(window, image, areas));
        EXPECT_TRUE(serverPixels(window) == expected);
        widget.repaint();
        QGuiApplication::sync();
        ASSERT_TRUE(testsupport::waitUntil([&] { return serverPixels(window) == drawn; }));
    }

    // A new X window for the same widget (as a window re-created by Qt): the sender follows it.
    const WId before = widget.winId();
    widget.hide();
    widget.windowHandle()->destroy();
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget, 30000));
    QWindow& recreated = *widget.windowHandle();
    ASSERT_NE(widget.winId(), before);
    ASSERT_TRUE(testsupport::waitUntil([&] { return serverPixels(recreated) == drawn; }));
    const QRect area(30, 20, 50, 30);
    QImage expected = drawn;
    QPainter(&expected).drawImage(area.topLeft(), image.copy(area));
    ASSERT_TRUE(sender.send(recreated, image, area));
    EXPECT_TRUE(serverPixels(recreated) == expected);
}
