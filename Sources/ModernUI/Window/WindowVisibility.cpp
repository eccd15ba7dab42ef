/*
 * Decides whether any part of some areas of a window can be seen past the windows above it.
 * isUncovered() collects the covering frames from a WindowList and flips the y-up areas into the
 * y-down space of those frames; uncovered() then tests sample points. The lock state comes
 * separately from ScreenLockWatch, and WindowList::platform() falls back to an empty list when no
 * xcb one can be made.
 */
#include "ModernUI/Window/WindowVisibility.hpp"

#include "Core/ScreenFlip.hpp"
#include "ModernUI/Window/ScreenLockWatch.hpp"
#include "ModernUI/Window/XcbWindowList.hpp"

#include <QGuiApplication>
#include <QScreen>

namespace modernui {

namespace {

// With no frame for any window, isUncovered() answers false here: what cannot be looked up is not
// claimed to be visible.
class NullWindowList final : public WindowList {
public:
    std::optional<std::uint32_t> frameOf(WId) const override { return std::nullopt; }
    bool isOnScreen(WId) const override { return false; }
    std::vector<Entry> above(WId) const override { return {}; }
    std::optional<std::uint32_t> windowAt(QPointF) const override { return std::nullopt; }
    bool isOnActiveDesktop(WId) const override { return true; }
};

// Sample points at the centres of a 5 x 5 grid.
constexpr int visibilityGrid = 5;
constexpr double coverlessAlpha = 0.01;

// Right and bottom edges are outside, so a point on the border of two adjoining frames belongs to
// one of them.
bool visibilityCovers(const QRectF& rect, double x, double y)
{
    return x >= rect.left() && x < rect.right() && y >= rect.top() && y < rect.bottom();
}

} // namespace

std::unique_ptr<WindowList> WindowList::platform()
{
    if (auto list = makeXcbWindowList())
        return list;
    return null();
}

std::unique_ptr<WindowList> WindowList::null()
{
    return std::make_unique<NullWindowList>();
}

namespace WindowVisibility {

bool screenIsLocked()
{
    // The first call makes the watch, so it reports unlocked until the bus has answered.
    return ScreenLockWatch::session().isLocked();
}

bool isUncovered(const WindowList& list, WId window, const std::vector<QRectF>& areas)
{
    if (!list.frameOf(window) || !list.isOnScreen(window))
        return false;
    std::vector<QRectF> covers;
    for (const WindowList::Entry& entry : list.above(window)) {
        // An entry without an alpha counts as opaque. The negated comparison also skips a NaN,
        // which a plain <= would let through as a cover.
        if (entry.alpha && !(*entry.alpha > coverlessAlpha))
            continue;
        if (!entry.bounds.isValid())
            continue;
        covers.push_back(entry.bounds);
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double height = screen ? screen->geometry().height() : 0;
    std::vector<QRectF> flipped;
    flipped.reserve(areas.size());
    for (const QRectF& area : areas) {
        const double top = core::ScreenFlip::topYDown(area.y(), area.height(), height);
        flipped.emplace_back(area.x(), top, area.width(), area.height());
    }
    return uncovered(flipped, covers);
}

// One free point in one area is enough for true. Points are tested against each frame, so several
// frames can cover an area together. No areas, or just empty ones, give false, and a gap that
// falls between the points goes unnoticed.
bool uncovered(const std::vector<QRectF>& areas, const std::vector<QRectF>& above)
{
    for (const QRectF& area : areas) {
        if (!(area.width() > 0) || !(area.height() > 0))
            continue;
        for (int i = 0; i < visibilityGrid; ++i) {
            // The half step puts points at cell centres: an area from 0 to 100 is sampled at 10,
            // 30, 50, 70 and 90, never on its edge.
            const double x = area.x() + (i + 0.5) * area.width() / visibilityGrid;
            for (int j = 0; j < visibilityGrid; ++j) {
                const double y = area.y() + (j + 0.5) * area.height() / visibilityGrid;
                bool covered = false;
                for (const QRectF& rect : above) {
                    if (visibilityCovers(rect, x, y)) {
                        covered = true;
                        break;
                    }
                }
                if (!covered)
                    return true;
            }
        }
    }
    return false;
}

} // namespace WindowVisibility

} // namespace modernui
