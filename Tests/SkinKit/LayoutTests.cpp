/*
 * Checks which control lies under a point in each kind of window, the rectangle tables behind that
 * lookup, and the conversion of window kinds and controls to and from their names. The points sit
 * mostly on either side of an edge, so a rectangle that is one pixel off changes an answer.
 */
#include <set>

#include <gtest/gtest.h>

#include "SkinKit/Render/Layout.hpp"

using namespace skinkit;

TEST(Layout, HitTests)
{
    struct Case {
        WindowKind kind;
        IntPoint point;
        std::optional<Control> control;
    };
    // No control means either a point outside the window, such as (275, 0), or a bare spot inside
    // it, such as (0, 115). Band rectangles are 63 rows tall from row 38, so row 100 still hits
    // band0 and row 101 misses.
    const Case cases[] = {
        {WindowKind::main, {274, 0}, Control::titleBar},
        {WindowKind::main, {275, 0}, std::nullopt},
        {WindowKind::main, {-1, 5}, std::nullopt},
        {WindowKind::main, {0, 116}, std::nullopt},
        {WindowKind::main, {0, 115}, std::nullopt},
        {WindowKind::main, {264, 3}, Control::close},
        {WindowKind::main, {263, 3}, Control::titleBar},
        {WindowKind::main, {10, 32}, Control::clutterO},
        {WindowKind::main, {10, 33}, Control::clutterA},
        {WindowKind::main, {108, 88}, Control::next},
        {WindowKind::main, {130, 88}, std::nullopt},
        {WindowKind::shade, {130, 6}, Control::time},
        {WindowKind::shade, {226, 4}, Control::position},
        {WindowKind::shade, {100, 1}, Control::titleBar},
        {WindowKind::shade, {0, 14}, std::nullopt},
        {WindowKind::eq, {132, 38}, Control::band3},
        {WindowKind::eq, {78, 100}, Control::band0},
        {WindowKind::eq, {78, 101}, std::nullopt},
        {WindowKind::eq, {45, 36}, Control::eqMax},
        {WindowKind::eq, {7, 3}, Control::titleBar}, // no options button here
        {WindowKind::eqShade, {61, 4}, Control::volume},
        {WindowKind::playlist, {0, 19}, Control::titleBar},
        {WindowKind::playlist, {0, 20}, std::nullopt},
        {WindowKind::playlist, {270, 230}, Control::playlistResize},
        {WindowKind::playlist, {260, 196}, Control::playlistScrollUp},
        {WindowKind::playlist, {0, 232}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Layout::hitTest(c.kind, c.point), c.control)
            << toString(c.kind) << " " << c.point.x << "," << c.point.y;
}

TEST(Layout, RectsAndTables)
{
    // A control that the window does not have gives no rectangle, not an empty one.
    EXPECT_EQ(Layout::rect(Control::band0, WindowKind::main), std::nullopt);
    EXPECT_EQ(Layout::rect(Control::titleBar, WindowKind::playlist), IntRect(0, 0, 275, 20));
    EXPECT_EQ(Layout::rect(Control::volume, WindowKind::eqShade), IntRect(61, 4, 97, 6));
    EXPECT_EQ(Layout::rect(Control::time, WindowKind::shade), IntRect(127, 4, 30, 6));
    EXPECT_EQ(EQLayout::band(9), IntRect(240, 38, 14, 63));

    // In the order of allWindowKinds, so reordering or adding a kind means changing this list too.
    const std::size_t sizes[] = {27, 14, 21, 5, 21};
    std::set<Control> covered;
    for (std::size_t k = 0; k < allWindowKinds.size(); ++k) {
        const auto table = Layout::hitRects(allWindowKinds[k]);
        EXPECT_EQ(table.size(), sizes[k]);
        EXPECT_EQ(table.back().control, Control::titleBar); // last, so every button in it wins
        for (const HitRect& entry : table)
            covered.insert(entry.control);
    }
    // The tables hold 88 entries between them, with the title bar in each, so the set is needed to
    // count a control once. A control without a rectangle in any window would leave it short.
    EXPECT_EQ(covered.size(), controlCount);
}

TEST(Layout, KindsAndControls)
{
    // Names from text use a hyphen, and the enumerator's own spelling is refused.
    EXPECT_EQ(windowKindFromString("eqShade"), std::nullopt);
    EXPECT_EQ(windowKindFromString("eq-shade"), WindowKind::eqShade);
    EXPECT_EQ(regionSection(WindowKind::playlist), std::nullopt);
    EXPECT_EQ(regionSection(WindowKind::eqShade), "equalizerws");
    EXPECT_EQ(size(WindowKind::playlist), IntSize(275, 232));
    // The ten bands are numbered from 0, so band9 is the last.
    EXPECT_EQ(controlFromString("band10"), std::nullopt);
    EXPECT_EQ(controlFromString("playlistEject"), Control::playlistEject);
    EXPECT_EQ(bandControls.size(), 10u);
    EXPECT_EQ(allControls().size(), 63u);
    // Reading each name back also proves that no two controls share a name.
    for (Control c : allControls())
        EXPECT_EQ(controlFromString(toString(c)), c);
}
