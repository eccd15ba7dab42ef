#include <gtest/gtest.h>

#include <vector>

#include "SkinUI/DockingGeometry.hpp"

using namespace skinui;
using skinkit::IntPoint;
using skinkit::IntRect;
using skinkit::IntSize;
namespace D = DockingGeometry;
using Role = SkinWindowRole;

namespace skinkit {
inline void PrintTo(const IntRect& rect, std::ostream* os)
{
    *os << rect.description();
}
} // namespace skinkit

namespace {

const D::Roles all{Role::main, Role::equalizer, Role::playlist};

// Main with the equalizer docked under it and the playlist under the equalizer.
D::Frames column(std::int64_t x = 100, std::int64_t y = 100)
{
    return {{Role::main, {x, y, 275, 116}},
            {Role::equalizer, {x, y + 116, 275, 116}},
            {Role::playlist, {x, y + 232, 275, 232}}};
}

// Where the lead's frames end up when the pointer moves by `by`.
D::Frames dragged(Role lead, const D::Frames& frames, IntPoint by, const D::Roles& visible,
                  const std::vector<DockScreen>& screens)
{
    const IntPoint start{500, 500};
    const DockDrag drag = D::beginDrag(lead, frames, start);
    const IntPoint mouse{start.x + by.x, start.y + by.y};
    return D::apply(drag, D::dragOffset(drag, mouse, frames, visible, screens));
}

// 1440 x 900 with a 25-point top panel.
const DockScreen laptop{{0, 0, 1440, 900}, {0, 25, 1440, 875}};

} // namespace

TEST(DockingGeometry, Conversions)
{
    EXPECT_EQ(D::topLeft(Rect{10.5, 20, 275, 116}), (IntRect{11, -136, 275, 116}));
    EXPECT_EQ(D::topLeft(Rect{-10.5, -20.5, 274.5, 116}), (IntRect{-11, -96, 275, 116}));
    EXPECT_EQ(D::topLeft(Point{-0.5, 99.5}), (IntPoint{-1, -100}));
    EXPECT_EQ(D::appKit({11, -136, 275, 116}), (Rect{11, 20, 275, 116}));
    EXPECT_EQ(D::topLeft(D::appKit({-3, 250, 550, 232})), (IntRect{-3, 250, 550, 232}));
    EXPECT_EQ(laptop.menuBar(), (IntRect{0, 0, 1440, 25}));
    EXPECT_FALSE((DockScreen{{0, 0, 10, 10}, {0, 0, 10, 8}}).menuBar().has_value());
}

TEST(DockingGeometry, ClustersAndGroups)
{
    const D::Frames frames = column();
    EXPECT_EQ(D::cluster(Role::main, frames), all);
    EXPECT_EQ(D::cluster(Role::playlist, frames), all);

    // Corner to corner only.
    const D::Frames corner{{Role::main, {0, 0, 275, 116}}, {Role::equalizer, {275, 116, 275, 116}}};
    EXPECT_EQ(D::cluster(Role::main, corner), D::Roles{Role::main});
    EXPECT_EQ(D::groups(corner), (std::vector<D::Roles>{{Role::main}, {Role::equalizer}}));

    const D::Frames split{
        {Role::main, {0, 0, 275, 116}}, {Role::equalizer, {2000, 0, 275, 116}}, {Role::playlist, {275, 0, 275, 232}}};
    EXPECT_EQ(D::groups(split), (std::vector<D::Roles>{{Role::main, Role::playlist}, {Role::equalizer}}));
    EXPECT_EQ(D::cluster(Role::equalizer, {}), D::Roles{Role::equalizer});
    EXPECT_TRUE(D::groups({}).empty());
}

TEST(DockingGeometry, MainDragsItsClusterOthersComeOff)
{
    const D::Frames frames = column();
    const IntPoint by{400, 300};
    EXPECT_EQ(dragged(Role::main, frames, by, all, {}), column(500, 400));
    EXPECT_EQ(D::beginDrag(Role::equalizer, frames, {}).moving, D::Roles{Role::equalizer});
    EXPECT_EQ(dragged(Role::equalizer, frames, by, all, {}), (D::Frames{{Role::equalizer, {500, 516, 275, 116}}}));
    EXPECT_EQ(dragged(Role::playlist, frames, by, all, {}), (D::Frames{{Role::playlist, {500, 632, 275, 232}}}));

    const DockDrag drag = D::beginDrag(Role::main, frames, {7, 8});
    EXPECT_EQ(drag.start, frames);
    EXPECT_EQ(drag.startMouse, (IntPoint{7, 8}));
    EXPECT_EQ(D::dragOffset(DockDrag{}, {50, 50}, frames, all, {}), IntPoint::zero);
}

TEST(DockingGeometry, DragSnapsToWindowsAndScreenEdges)
{
    // Main alone at (100, 100); the playlist stands at x 600.
    const D::Frames frames{{Role::main, {100, 100, 275, 116}}, {Role::playlist, {600, 100, 275, 232}}};
    const std::vector<DockScreen> big{{{-5000, -5000, 10000, 10000}, {-5000, -5000, 10000, 10000}}};
    struct Case {
        IntPoint by;
        D::Roles visible;
        std::int64_t x;
    };
    for (const Case& c : {
             Case{{215, 0}, all, 325},          // right edge 10 from the playlist: flush
             Case{{211, 0}, all, 325},          // 14
             Case{{210, 0}, all, 310},          // 15: no snap
             Case{{215, 0}, {Role::main}, 315}, // a hidden window does not attract
             Case{{785, 40}, all, 875},         // left edge 10 past its right edge
         }) {
        const D::Frames moved = dragged(Role::main, frames, c.by, c.visible, big);
        EXPECT_EQ(moved.at(Role::main).x, c.x) << c.by.x;
        EXPECT_EQ(moved.size(), 1u);
    }

    // Both the screen's left edge (8 away) and the equalizer's left edge (4 away) attract: the screen wins.
    // The equalizer stands 14 below main, near but not docked, so main also docks on top of it.
    const std::vector<DockScreen> screens{laptop};
    const D::Frames nearEdge{{Role::main, {108, 300, 275, 116}}, {Role::equalizer, {12, 430, 275, 116}}};
    EXPECT_EQ(dragged(Role::main, nearEdge, {-100, 0}, all, screens).at(Role::main), (IntRect{0, 314, 275, 116}));
    // With no screen edge in reach the window edge holds.
    EXPECT_EQ(dragged(Role::main, nearEdge, {-90, 0}, all, screens).at(Role::main), (IntRect{12, 314, 275, 116}));
    // The bottom of the visible area snaps too.
    const D::Frames alone{{Role::main, {100, 100, 275, 116}}};
    EXPECT_EQ(dragged(Role::main, alone, {0, 690}, all, screens).at(Role::main), (IntRect{100, 784, 275, 116}));
}

TEST(DockingGeometry, TopPanelPushesDroppedWindowsDown)
{
    const DockScreen side{{1440, 0, 1920, 1080}, {1440, 0, 1920, 1040}};
    const std::vector<DockScreen> screens{laptop, side};
    struct Case {
        IntRect start;
        IntPoint by;
        IntRect expected;
    };
    for (const Case& c : {
             Case{{300, 300, 275, 116}, {0, -310}, {300, 25, 275, 116}},    // top 10 above the panel
             Case{{300, 300, 275, 116}, {0, -315}, {300, 25, 275, 116}},    // 15 above
             Case{{300, 300, 275, 116}, {0, -316}, {300, -16, 275, 116}},   // 16 above: left there
             Case{{300, 300, 275, 116}, {0, -295}, {300, 25, 275, 116}},    // inside the panel
             Case{{1200, 300, 275, 116}, {110, -295}, {1310, 0, 275, 116}}, // centre on the other screen
         }) {
        const D::Frames frames{{Role::main, c.start}};
        EXPECT_EQ(dragged(Role::main, frames, c.by, all, screens).at(Role::main), c.expected)
            << c.by.x << "," << c.by.y;
    }
}

TEST(DockingGeometry, BestScreen)
{
    const DockScreen left{{0, 0, 1000, 800}, {0, 0, 1000, 800}};
    const DockScreen right{{1200, 0, 1000, 800}, {1200, 0, 1000, 800}};
    const std::vector<DockScreen> both{left, right};
    struct Case {
        IntRect rect;
        DockScreen expected;
    };
    for (const Case& c : {
             Case{{1010, 100, 50, 50}, left}, Case{{1130, 100, 50, 50}, right},
             Case{{1075, 100, 50, 50}, left},                                  // equally near: the first
             Case{{1075, 900, 50, 50}, left}, Case{{900, 100, 400, 50}, left}, // 100 on each: the first
             Case{{900, 100, 401, 50}, right},                                 // 100 against 101
         })
        EXPECT_EQ(D::bestScreen(c.rect, both), c.expected) << c.rect.description();
    EXPECT_FALSE(D::bestScreen({0, 0, 1, 1}, {}).has_value());
    EXPECT_EQ(D::bestScreen({5000, 5000, 1, 1}, std::vector<DockScreen>{right}), right);
}

TEST(DockingGeometry, SnapToEdges)
{
    const IntRect area{0, 25, 1440, 875};
    EXPECT_EQ(D::snapToEdges({14, 39, 275, 116}, area), (skinkit::SnapOffset{0, 25}));
    EXPECT_EQ(D::snapToEdges({15, 40, 275, 116}, area), skinkit::SnapOffset{});
    EXPECT_EQ(D::snapToEdges({1160, 780, 275, 116}, area), (skinkit::SnapOffset{1165, 784}));
    // Both edges in reach of a rectangle nearly as large as the area: left and top win.
    EXPECT_EQ(D::snapToEdges({5, 30, 1430, 860}, area), (skinkit::SnapOffset{0, 25}));
}

TEST(DockingGeometry, ResizeKeepsDockedWindowsDocked)
{
    // Scale 2: the main window shades from 232 to 28 high.
    const D::Frames frames{
        {Role::main, {0, 0, 550, 232}}, {Role::equalizer, {0, 232, 550, 232}}, {Role::playlist, {0, 464, 550, 464}}};
    const D::Frames shaded = D::resize(Role::main, {550, 28}, frames);
    EXPECT_EQ(shaded.at(Role::main), (IntRect{0, 0, 550, 28}));
    EXPECT_EQ(shaded.at(Role::equalizer), (IntRect{0, 28, 550, 232}));
    EXPECT_EQ(shaded.at(Role::playlist), (IntRect{0, 260, 550, 464}));
    EXPECT_EQ(D::resize(Role::main, {550, 232}, shaded), frames);

    // Beside main, not under it.
    const D::Frames side{{Role::main, {0, 0, 550, 232}}, {Role::playlist, {550, 0, 550, 464}}};
    EXPECT_EQ(D::resize(Role::main, {550, 28}, side).at(Role::playlist), (IntRect{550, 0, 550, 464}));
    // Touching the equalizer's side below the old bottom of main: follows.
    const D::Frames sideOfFollower{
        {Role::main, {0, 0, 550, 232}}, {Role::equalizer, {0, 232, 550, 232}}, {Role::playlist, {550, 232, 550, 464}}};
    EXPECT_EQ(D::resize(Role::main, {550, 28}, sideOfFollower).at(Role::playlist), (IntRect{550, 28, 550, 464}));
    // A width change moves nothing else; an absent role changes nothing.
    const D::Frames wider = D::resize(Role::playlist, {600, 464}, frames);
    EXPECT_EQ(wider.at(Role::playlist), (IntRect{0, 464, 600, 464}));
    EXPECT_EQ(wider.at(Role::equalizer), frames.at(Role::equalizer));
    EXPECT_EQ(D::resize(Role::equalizer, {1, 1}, side), side);
}

TEST(DockingGeometry, Rescale)
{
    const D::Frames frames{{Role::main, {100, 100, 275, 116}},
                           {Role::playlist, {375, 100, 275, 232}},   // docked to main's right
                           {Role::equalizer, {200, 500, 275, 116}}}; // free, 100 right of main's left
    const D::Frames doubled = D::rescale(frames, {}, Role::main, 1, 2);
    EXPECT_EQ(doubled.at(Role::main), (IntRect{100, 100, 550, 232}));
    EXPECT_EQ(doubled.at(Role::playlist), (IntRect{650, 100, 550, 464}));
    EXPECT_EQ(doubled.at(Role::equalizer), (IntRect{300, 900, 550, 232}));

    // Given sizes win; edges stay shared when rounding would split them.
    const D::Frames stackedFrames = column(101, 101);
    const D::Frames scaled = D::rescale(stackedFrames, {{Role::main, {413, 174}}}, Role::main, 1, 1.5);
    EXPECT_EQ(scaled.at(Role::main), (IntRect{101, 101, 413, 174}));
    EXPECT_EQ(scaled.at(Role::equalizer), (IntRect{101, 275, 413, 174}));
    EXPECT_EQ(scaled.at(Role::playlist), (IntRect{101, 449, 413, 348}));
    EXPECT_EQ(D::rescale(scaled, {}, Role::main, 1.5, 1), stackedFrames);

    EXPECT_EQ(D::rescale(frames, {}, Role::main, 0, 2), frames);
    const D::Frames noMain{{Role::playlist, {0, 0, 275, 232}}};
    EXPECT_EQ(D::rescale(noMain, {}, Role::main, 1, 2), noMain);
}

TEST(DockingGeometry, StackedAndDockedBelow)
{
    const D::Sizes sizes{{Role::main, {275, 116}}, {Role::playlist, {275, 232}}};
    const std::vector<Role> order{Role::main, Role::equalizer, Role::playlist};
    EXPECT_EQ(D::stacked({20, 30}, sizes, order),
              (D::Frames{{Role::main, {20, 30, 275, 116}}, {Role::playlist, {20, 146, 275, 232}}}));

    const D::Frames frames = column(10, 20);
    EXPECT_EQ(D::dockedBelowCluster(Role::playlist, {275, 232}, frames), (IntRect{10, 252, 275, 232}));
    const D::Frames apart{{Role::main, {10, 20, 275, 116}}, {Role::equalizer, {900, 900, 275, 116}}};
    EXPECT_EQ(D::dockedBelowCluster(Role::playlist, {275, 232}, apart), (IntRect{10, 136, 275, 232}));
    EXPECT_EQ(D::dockedBelowCluster(Role::main, {275, 116}, frames), (IntRect{0, 0, 275, 116}));
}

TEST(DockingGeometry, Clamp)
{
    const std::vector<IntRect> visibleFrames{laptop.visible};
    EXPECT_TRUE(D::clamp(column(), all, visibleFrames).empty());
    EXPECT_TRUE(D::clamp(column(-40, 100), all, {}).empty());

    // Hanging 40 points off the left edge: the whole group moves, hidden members too.
    EXPECT_EQ(D::clamp(column(-40, 100), {Role::main}, visibleFrames), column(0, 100));
    // Taller than the visible area: aligned with its top.
    const D::Frames tall{{Role::playlist, {600, 100, 275, 1000}}};
    EXPECT_EQ(D::clamp(tall, all, visibleFrames), (D::Frames{{Role::playlist, {600, 25, 275, 1000}}}));

    // Two groups off the bottom move by one offset, keeping their arrangement.
    const D::Frames two{{Role::main, {100, 850, 275, 116}}, {Role::playlist, {800, 880, 275, 232}}};
    EXPECT_EQ(D::clamp(two, all, visibleFrames),
              (D::Frames{{Role::main, {100, 638, 275, 116}}, {Role::playlist, {800, 668, 275, 232}}}));
    // Too far apart to fit together: each on its own.
    const D::Frames wide{{Role::main, {-40, 100, 275, 116}}, {Role::playlist, {1300, 100, 275, 232}}};
    EXPECT_EQ(D::clamp(wide, all, visibleFrames),
              (D::Frames{{Role::main, {0, 100, 275, 116}}, {Role::playlist, {1165, 100, 275, 232}}}));

    EXPECT_EQ(D::clampOffset({-5, -5, 2000, 50}, {0, 0, 1440, 900}), (IntPoint{5, 5}));
    EXPECT_EQ(D::clampOffset({1300, 880, 275, 116}, {0, 0, 1440, 900}), (IntPoint{-135, -96}));
    const std::vector<IntRect> two_screens{{0, 0, 100, 100}, {100, 0, 100, 100}};
    EXPECT_EQ(D::clampScreen({90, 0, 20, 10}, two_screens), two_screens[0]);
    EXPECT_EQ(D::clampScreen({90, 0, 21, 10}, two_screens), two_screens[1]);
    EXPECT_EQ(D::clampScreen({500, 500, 1, 1}, two_screens), two_screens[0]);
}
