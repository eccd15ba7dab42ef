// The modern window's X11 shape: each card a rounded rectangle, drawn alone without a compositing
// manager and with its shadow margin when one runs, following a manager that starts or stops while
// the window is open. Offscreen with a recording shape, then on a private Xvfb with openbox, where
// the parent test starts this binary again and the child reads the server's shapes through xcb
// while picom starts and stops beside it.
#include "ModernUI/Components/Chrome/WindowShape.hpp"

#include "ModernUI/Components/Chrome/GlassCard.hpp"
#include "ModernUI/Popovers/PopoverWindow.hpp"
#include "ModernUI/Window/ModernRootView.hpp"
#include "ModernUI/Window/ModernWindow.hpp"
#include "Support/X11/XDisplay.hpp"

#include <QGuiApplication>
#include <QLabel>
#include <QTest>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

using namespace modernui;
using testsupport::waitUntil;
using testsupport::XDisplay;

namespace {

constexpr const char* windowShapeChildVariable = "VARDLE_WINDOWSHAPE_X11_CHILD";
// Events from the server and picom's start can be slow beside other tests; this only ends a hung test.
constexpr int shapeEventDeadlineMs = 30000;

// What the root view asks of the server, with a compositing manager the test switches.
struct RecordedShape {
    std::optional<QRegion> input;
    // Unset: never asked; set to none: cleared (the whole window is drawn).
    std::optional<std::optional<QRegion>> bounding;
    bool composited = false;
    std::function<void()> changed;
};

class RecordingWindowShape final : public WindowShape {
public:
    explicit RecordingWindowShape(RecordedShape& record)
        : record_(record)
    {
    }
    void setInputShape(QWindow&, const QRegion& region) override { record_.input = region; }
    void setBoundingShape(QWindow&, const QRegion& region) override { record_.bounding = region; }
    void clearBoundingShape(QWindow&) override { record_.bounding = std::optional<QRegion>(); }
    bool hasCompositingManager(QWindow&) override { return record_.composited; }
    void watchCompositingManager(QWindow&, std::function<void()> changed) override
    {
        record_.changed = std::move(changed);
    }

private:
    RecordedShape& record_;
};

// The four corner pixels of a card frame, and four pixels just inside its rounded edges.
struct ShapeProbe {
    std::vector<QPoint> outside;
    std::vector<QPoint> inside;
};

ShapeProbe shapeProbe(const QRect& card, double radius)
{
    // Along the diagonal, 0.25 r in from the corner lies outside the arc; 0.35 r lies inside it.
    const int out = static_cast<int>(radius * 0.25);
    const int in = static_cast<int>(std::ceil(radius * 0.35));
    const int l = card.left();
    const int t = card.top();
    const int r = card.right();
    const int b = card.bottom();
    return {{{l, t}, {r, t}, {l, b}, {r, b}, {l + out, t + out}, {r - out, b - out}},
            {{l + in, t + in},
             {r - in, t + in},
             {l + in, b - in},
             {r - in, b - in},
             card.center(),
             {l, card.center().y()},
             {card.center().x(), t}}};
}

void expectRoundedCards(const QRegion& region, const std::vector<std::pair<QRect, double>>& cards)
{
    QRegion frames;
    for (const auto& [card, radius] : cards) {
        frames += card;
        const ShapeProbe probe = shapeProbe(card, radius);
        for (const QPoint& point : probe.outside)
            EXPECT_FALSE(region.contains(point)) << "corner " << point.x() << "," << point.y();
        for (const QPoint& point : probe.inside)
            EXPECT_TRUE(region.contains(point)) << "inside " << point.x() << "," << point.y();
    }
    EXPECT_EQ(region.boundingRect(), frames.boundingRect());
    EXPECT_TRUE((region - frames).isEmpty()) << "nothing past the cards";
}

// The shown cards' frames in window pixels (scale 1) with their drawn radii.
std::vector<std::pair<QRect, double>> shownCards(const ModernRootView& root)
{
    std::vector<std::pair<QRect, double>> cards;
    for (const ModernGeometry::Card card : allCases<ModernGeometry::Card>) {
        const GlassCard& view = root.cardView(card);
        if (!view.isHidden() && view.height() > 0)
            cards.emplace_back(QRect(view.mapTo(view.window(), QPoint(0, 0)), view.size()), view.drawnRadius());
    }
    return cards;
}

} // namespace

TEST(WindowShapeRoundedRegion, CutsEachCornerAtItsRadiusAndScale)
{
    struct Case {
        QRectF rect;
        double radius;
        double scale;
        QRect device;
        double deviceRadius;
    };
    const Case cases[] = {
        {{40, 40, 380, 262}, 30, 1, {40, 40, 380, 262}, 30},
        {{40, 40, 380, 262}, 30, 2, {80, 80, 760, 524}, 60},
        // The mini card: the radius is at most half the height.
        {{40, 40, 380, 56}, 30, 1, {40, 40, 380, 56}, 28},
        {{0, 0, 300, 200}, 12, 1.5, {0, 0, 450, 300}, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.device.width() << "x" << c.device.height() << " r " << c.deviceRadius);
        const QRegion region = WindowShape::roundedRegion(c.rect, c.radius, c.scale);
        expectRoundedCards(region, {{c.device, c.deviceRadius}});
        // Symmetric: each row's span is as far from the left as from the right edge.
        for (const QRect& band : region)
            EXPECT_EQ(band.left() - c.device.left(), c.device.right() - band.right()) << band.top();
    }
    EXPECT_TRUE(WindowShape::roundedRegion({10, 10, 0, 40}, 8, 1).isEmpty());
    EXPECT_EQ(WindowShape::roundedRegion({10, 10, 40, 30}, 0, 1), QRegion(10, 10, 40, 30));
}

TEST(ModernWindowShape, CardsAreRoundedAndTheBoundingShapeFollowsTheCompositor)
{
    RecordedShape record;
    const QSizeF size = ModernGeometry::windowSize({}, false);
    ModernWindow window(size);
    auto* root = new ModernRootView(size, nullptr, std::make_unique<RecordingWindowShape>(record));
    window.setContentView(root);
    root->onResize = [&](QSizeF next) { window.setFixedFrameSize(next.toSize()); };
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    ASSERT_TRUE(record.input && record.bounding && *record.bounding);
    expectRoundedCards(*record.input, shownCards(*root));
    EXPECT_EQ(**record.bounding, *record.input);
    ASSERT_TRUE(record.changed);

    // A manager starts: the whole window is drawn, clicks still only reach the cards.
    record.composited = true;
    record.changed();
    ASSERT_TRUE(record.bounding);
    EXPECT_FALSE(*record.bounding);
    EXPECT_EQ(root->isComposited(), true);
    // Cards that move keep the drawn shape whole.
    root->setLayout({ModernPanel::equalizer, ModernPanel::stations}, false, false);
    EXPECT_FALSE(*record.bounding);
    expectRoundedCards(*record.input, shownCards(*root));
    EXPECT_EQ(shownCards(*root).size(), 3u);

    // It stops: the three cards alone again, at their corners.
    record.composited = false;
    record.changed();
    ASSERT_TRUE(record.bounding && *record.bounding);
    EXPECT_EQ(**record.bounding, *record.input);
    root->setLayout({}, true, false);
    expectRoundedCards(**record.bounding, shownCards(*root));
    EXPECT_EQ(shownCards(*root).front().second, 28); // the mini card's radius
}

// ---- On a real X server.

namespace {

xcb_connection_t* shapeTestConnection()
{
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The server's shape of the window, read back; the whole window when it has none.
QRegion serverShape(const QWidget& widget, xcb_shape_kind_t kind)
{
    xcb_connection_t* connection = shapeTestConnection();
    if (!connection)
        return {};
    xcb_shape_get_rectangles_reply_t* reply = xcb_shape_get_rectangles_reply(
        connection, xcb_shape_get_rectangles(connection, static_cast<xcb_window_t>(widget.winId()), kind), nullptr);
    if (!reply)
        return {};
    QRegion region;
    const xcb_rectangle_t* rectangles = xcb_shape_get_rectangles_rectangles(reply);
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
        region += QRect(rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height);
    std::free(reply);
    return region;
}

struct XShapedWindow {
    XShapedWindow()
    {
        EXPECT_TRUE(x.ok()) << x.skipReason().toStdString();
        window = std::make_unique<ModernWindow>(size);
        root = new ModernRootView(size);
        window->setContentView(root);
        root->apply(ModernPalette(ModernTint::blue, SystemAppearance::dark));
        root->onResize = [this](QSizeF next) { window->setFixedFrameSize(next.toSize()); };
        window->move(120, 80);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get(), shapeEventDeadlineMs));
    }

    bool drawnAsRoundedCards() const
    {
        const QRegion drawn = serverShape(*window, XCB_SHAPE_SK_BOUNDING);
        return root->isComposited() == false && drawn == serverShape(*window, XCB_SHAPE_SK_INPUT)
               && drawn.boundingRect() == QRect(40, 40, 380, 262) && !drawn.contains(QPoint(40, 40));
    }
    bool drawnWhole() const
    {
        return root->isComposited() == true
               && serverShape(*window, XCB_SHAPE_SK_BOUNDING) == QRegion(QRect(QPoint(0, 0), window->size()));
    }

    const XDisplay x{XDisplay::inherited, XDisplay::WindowManager::openbox};
    const QSizeF size = ModernGeometry::windowSize({}, false);
    std::unique_ptr<ModernWindow> window;
    ModernRootView* root = nullptr;
};

} // namespace

TEST(ModernWindowShapeX11, RunsUnderXvfb)
{
    if (XDisplay::isChild(windowShapeChildVariable))
        GTEST_SKIP() << "inside the Xvfb child";
    const XDisplay x({.screen = {1024, 900}, .tools = {"picom"}});
    if (!x.ok())
        GTEST_SKIP() << x.skipReason().toStdString();
    // One child each: a second window manager started in the same process leaves the next window
    // unexposed.
    for (const char* test :
         {"WithoutACompositorTheCornersAreOutsideTheShape", "TheShapeFollowsACompositorThatStartsAndStops"})
        x.runChild(windowShapeChildVariable, QString("ModernWindowShapeX11Child.") + test).expectPassed();
}

TEST(ModernWindowShapeX11Child, WithoutACompositorTheCornersAreOutsideTheShape)
{
    if (!XDisplay::isChild(windowShapeChildVariable))
        GTEST_SKIP() << "runs only in the Xvfb child";
    XShapedWindow x;
    ASSERT_TRUE(waitUntil([&] { return x.drawnAsRoundedCards(); }, shapeEventDeadlineMs));
    struct Layout {
        std::set<ModernPanel> panels;
        bool mini;
        QRect extents;
    };
    const Layout layouts[] = {
        {{ModernPanel::equalizer, ModernPanel::stations}, false, {40, 40, 380, 814}},
        {{}, true, {40, 40, 380, 56}},
        {{}, false, {40, 40, 380, 262}},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.extents.height());
        x.root->setLayout(layout.panels, layout.mini, false);
        ASSERT_TRUE(
            waitUntil([&] { return serverShape(*x.window, XCB_SHAPE_SK_BOUNDING).boundingRect() == layout.extents; },
                      shapeEventDeadlineMs));
        expectRoundedCards(serverShape(*x.window, XCB_SHAPE_SK_BOUNDING), shownCards(*x.root));
        expectRoundedCards(serverShape(*x.window, XCB_SHAPE_SK_INPUT), shownCards(*x.root));
    }
}

TEST(ModernWindowShapeX11Child, TheShapeFollowsACompositorThatStartsAndStops)
{
    if (!XDisplay::isChild(windowShapeChildVariable))
        GTEST_SKIP() << "runs only in the Xvfb child";
    XShapedWindow x;
    ASSERT_TRUE(waitUntil([&] { return x.drawnAsRoundedCards(); }, shapeEventDeadlineMs));
    // A popover open beside it follows the same manager.
    PopoverWindow popover(new QLabel(QStringLiteral("Popover")), QSize(200, 120), x.window.get());
    popover.popUp(*x.root, false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover, shapeEventDeadlineMs));
    const auto popoverRounded = [&] {
        const QRegion drawn = serverShape(popover, XCB_SHAPE_SK_BOUNDING);
        return drawn.boundingRect() == QRect(0, 0, 200, 120) && !drawn.contains(QPoint(1, 1))
               && drawn.contains(QPoint(100, 0)) && drawn.contains(QPoint(6, 6));
    };
    ASSERT_TRUE(waitUntil(popoverRounded, shapeEventDeadlineMs));

    // picom under Xvfb: no GL, no vsync, no user configuration.
    auto picom = std::make_optional<testsupport::XClient>(
        x.x, "picom", QStringList{"--backend", "xrender", "--no-vsync", "--config", "/dev/null"});
    EXPECT_TRUE(waitUntil([&] { return x.drawnWhole(); }, shapeEventDeadlineMs))
        << "drawn " << serverShape(*x.window, XCB_SHAPE_SK_BOUNDING).boundingRect().height() << " high";
    // Clicks still reach only the cards.
    expectRoundedCards(serverShape(*x.window, XCB_SHAPE_SK_INPUT), shownCards(*x.root));
    EXPECT_TRUE(waitUntil([&] { return serverShape(popover, XCB_SHAPE_SK_BOUNDING) == QRegion(0, 0, 200, 120); },
                          shapeEventDeadlineMs));

    picom.reset();
    EXPECT_TRUE(waitUntil([&] { return x.drawnAsRoundedCards(); }, shapeEventDeadlineMs));
    expectRoundedCards(serverShape(*x.window, XCB_SHAPE_SK_BOUNDING), shownCards(*x.root));
    EXPECT_TRUE(waitUntil(popoverRounded, shapeEventDeadlineMs));
}
