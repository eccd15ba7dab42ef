// Which parts of the modern window can be seen: the sample grid over covering rectangles, the
// window list's alphas, and the screen-lock flag from a screen saver on a private bus.
#include "ModernUI/Window/WindowVisibility.hpp"

#include "Core/ScreenFlip.hpp"
#include "FakeScreenSaver.hpp"
#include "ModernUI/Window/ScreenLockWatch.hpp"
#include "Support/Bus/PrivateBus.hpp"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace modernui;

namespace {

struct UncoveredCase {
    std::string name;
    std::vector<QRectF> areas;
    std::vector<QRectF> above;
    bool uncovered;
};

// A window list that knows one window of ours and what lies above it.
class FakeVisibilityList final : public WindowList {
public:
    static constexpr WId ours = 42;

    bool known = true;
    bool onScreen = true;
    std::vector<Entry> entries;

    std::optional<std::uint32_t> frameOf(WId window) const override
    {
        return known && window == ours ? std::optional<std::uint32_t>(7) : std::nullopt;
    }
    bool isOnScreen(WId window) const override { return known && window == ours && onScreen; }
    std::vector<Entry> above(WId) const override { return entries; }
    std::optional<std::uint32_t> windowAt(QPointF) const override { return std::nullopt; }
    bool isOnActiveDesktop(WId) const override { return true; }
};

// A y-up area whose y-down twin is `down` on the primary screen.
QRectF visibilityYUp(const QRectF& down)
{
    const double height = QGuiApplication::primaryScreen()->geometry().height();
    return {down.x(), core::ScreenFlip::bottomYUp(down.y(), down.height(), height), down.width(), down.height()};
}

} // namespace

TEST(WindowVisibility, UncoveredSamplesAFiveByFiveGrid)
{
    const QRectF area(0, 0, 100, 100);
    const std::vector<UncoveredCase> cases{
        {"nothing above", {area}, {}, true},
        {"no areas", {}, {}, false},
        {"zero width", {QRectF(0, 0, 0, 100)}, {}, false},
        {"zero height", {QRectF(0, 0, 100, 0)}, {}, false},
        {"negative width", {QRectF(100, 0, -50, 100)}, {}, false},
        {"fully covered", {area}, {QRectF(-10, -10, 200, 200)}, false},
        {"two halves tile it", {area}, {QRectF(0, 0, 50, 100), QRectF(50, 0, 50, 100)}, false},
        // The last column of samples sits at x = 90.
        {"last column open", {area}, {QRectF(0, 0, 89, 100)}, true},
        // A gap between two sample columns (x 10 and 30) is not seen.
        {"gap between samples", {area}, {QRectF(0, 0, 15, 100), QRectF(25, 0, 75, 100)}, false},
        // A cover's right and bottom edges are outside it.
        {"edge on a sample", {area}, {QRectF(0, 0, 90, 100)}, true},
        {"second area open", {area, QRectF(300, 0, 50, 50)}, {QRectF(0, 0, 100, 100)}, true},
        {"zero-width second area", {area, QRectF(300, 0, 0, 50)}, {QRectF(0, 0, 100, 100)}, false},
    };
    for (const UncoveredCase& c : cases)
        EXPECT_EQ(WindowVisibility::uncovered(c.areas, c.above), c.uncovered) << c.name;
}

TEST(WindowVisibility, IsUncoveredWeighsTheWindowsAbove)
{
    const QRectF down(100, 100, 200, 150);
    const std::vector<QRectF> areas{visibilityYUp(down)};
    const QRectF cover = down.adjusted(-5, -5, 5, 5);
    struct AlphaCase {
        std::optional<double> alpha;
        bool uncovered;
    };
    const std::vector<AlphaCase> cases{
        {std::nullopt, false}, {1.0, false}, {0.02, false}, {0.01, true}, {0.0, true},
    };
    for (const AlphaCase& c : cases) {
        FakeVisibilityList list;
        list.entries = {{9, cover, c.alpha}};
        EXPECT_EQ(WindowVisibility::isUncovered(list, FakeVisibilityList::ours, areas), c.uncovered)
            << (c.alpha ? *c.alpha : -1);
    }

    // The areas are y-up: the same rectangle taken as y-down misses the cover unless the screen's
    // middle happens to be there.
    FakeVisibilityList list;
    list.entries = {{9, cover, std::nullopt}};
    const double height = QGuiApplication::primaryScreen()->geometry().height();
    ASSERT_NE(height, 2 * down.center().y());
    EXPECT_TRUE(WindowVisibility::isUncovered(list, FakeVisibilityList::ours, {down}));
    EXPECT_FALSE(WindowVisibility::isUncovered(list, FakeVisibilityList::ours, areas));

    // Windows the list does not know, or that are not on screen, are never uncovered.
    list.entries.clear();
    EXPECT_TRUE(WindowVisibility::isUncovered(list, FakeVisibilityList::ours, areas));
    EXPECT_FALSE(WindowVisibility::isUncovered(list, 5, areas));
    list.onScreen = false;
    EXPECT_FALSE(WindowVisibility::isUncovered(list, FakeVisibilityList::ours, areas));
    list.onScreen = true;
    list.known = false;
    EXPECT_FALSE(WindowVisibility::isUncovered(list, FakeVisibilityList::ours, areas));
}

TEST(WindowVisibility, TheNullListKnowsNoWindow)
{
    // The tests run offscreen, where the platform's list is the null one.
    for (const auto& list : {WindowList::null(), WindowList::platform()}) {
        EXPECT_FALSE(list->frameOf(1));
        EXPECT_FALSE(list->isOnScreen(1));
        EXPECT_TRUE(list->above(1).empty());
        EXPECT_FALSE(list->windowAt(QPointF(10, 10)));
        EXPECT_TRUE(list->isOnActiveDesktop(1));
        EXPECT_FALSE(WindowVisibility::isUncovered(*list, 1, {QRectF(0, 0, 10, 10)}));
    }
}

TEST(ScreenLockWatch, AsksOnceWithoutWaitingThenFollowsTheSignal)
{
    testsupport::PrivateBus bus;
    if (!bus.ok())
        GTEST_SKIP() << bus.skipReason().toStdString();
    testsupport::FakeScreenSaver saver;
    ASSERT_TRUE(saver.publish(bus.connect()));
    saver.setActive(true);
    saver.replyDelay = 300;

    ScreenLockWatch watch(bus.connect());
    EXPECT_FALSE(watch.isLocked()); // no answer yet, and nothing waited for one
    EXPECT_FALSE(watch.hasAnswer());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return watch.hasAnswer(); }, 30000));
    EXPECT_TRUE(watch.isLocked());
    EXPECT_EQ(saver.calls, 1);

    saver.setActive(false);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !watch.isLocked(); }, 30000));
    saver.setActive(true);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return watch.isLocked(); }, 30000));
    EXPECT_EQ(saver.calls, 1);
}

TEST(ScreenLockWatch, WithoutABusOrASaverTheScreenIsNotLocked)
{
    ScreenLockWatch noBus(QDBusConnection(QStringLiteral("no-such-bus")));
    EXPECT_FALSE(noBus.isLocked());

    testsupport::PrivateBus bus;
    if (!bus.ok())
        GTEST_SKIP() << bus.skipReason().toStdString();
    ScreenLockWatch noSaver(bus.connect());
    testsupport::pump(300);
    EXPECT_FALSE(noSaver.isLocked());
    EXPECT_FALSE(noSaver.hasAnswer());
}
