/*
 * Checks how control events describe themselves, which of them open a menu and how they compare,
 * then the helpers that map window roles and button names. One table of events and expected texts
 * feeds two tests: the first runs in the locale the process already has, the second under a German
 * one. Both must produce identical text, so a new kind of event needs just one new row to be
 * covered twice.
 */
#include <clocale>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "SkinUI/SkinControlEvent.hpp"

using namespace skinui;
using Event = SkinControlEvent;

namespace {

std::vector<std::pair<Event, std::string>> descriptionCases()
{
    // Levels print with three decimals. Screen points are rounded to whole numbers with halves
    // going away from zero: 96.5 becomes 97, -0.5 becomes -1 and 2.5 becomes 3, where rounding
    // halves to even would give 2.
    return {
        {Event::seek(0.5), "seek(0.500)"},
        {Event::volume(1.0), "volume(1.000)"},
        {Event::balance(-0.25), "balance(-0.250)"},
        {Event::eqBand(3, -1.25), "eqBand(3, -1.250 dB)"},
        {Event::preamp(-12), "preamp(-12.000 dB)"},
        {Event::eqSetAll(12), "eqSetAll(12.000 dB)"},
        {Event::clutter(ClutterButton::options, {812.4, 96.5}), "clutter(O)@812,97"},
        {Event::playlistMenu(PlaylistMenuButton::add, {10, 20}), "playlistMenu(add)@10,20"},
        {Event::contextMenu({-0.5, 2.5}), "contextMenu@-1,3"},
        {Event::marqueeClick({120, -8}), "marqueeClick@120,-8"},
        {Event::shade(SkinWindowRole::equalizer), "shade(equalizer)"},
        {Event::close(SkinWindowRole::main), "close(main)"},
        {Event::playlistRowActivated(4), "playlistRowActivated(4)"},
        {Event::playlistScroll(17), "playlistScroll(firstRow: 17)"},
        {Event::simple(Event::Kind::visualizerModeToggle), "visualizerModeToggle"},
    };
}

} // namespace

TEST(SkinControlEvent, Descriptions)
{
    for (const auto& [event, text] : descriptionCases())
        EXPECT_EQ(event.description(), text);
}

TEST(SkinControlEvent, DescriptionsIgnoreTheProcessLocale)
{
    // Copied into a string because a later setlocale call may overwrite the buffer this pointer
    // refers to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // German writes 0.5 as 0,5, so formatting that obeys the C locale would fail the table. A
    // failed setlocale leaves the locale as it was, so skipping needs no restore.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "locale de_DE.UTF-8 is not generated (make setup generates it)";
    for (const auto& [event, text] : descriptionCases())
        EXPECT_EQ(event.description(), text);
    // The locale belongs to the whole process and would carry over into later tests. The EXPECT
    // checks above do not return early, so a mismatch still reaches this line.
    std::setlocale(LC_ALL, previous.c_str());
}

TEST(SkinControlEvent, OpensMenu)
{
    // For clutter events the answer depends on the button, not on the kind alone: double size and
    // always on top act at once, while the visualizer button opens a menu.
    EXPECT_FALSE(Event::clutter(ClutterButton::doubleSize, {}).opensMenu());
    EXPECT_FALSE(Event::clutter(ClutterButton::alwaysOnTop, {}).opensMenu());
    EXPECT_TRUE(Event::clutter(ClutterButton::visualizer, {}).opensMenu());
    EXPECT_TRUE(Event::playlistMenu(PlaylistMenuButton::misc, {}).opensMenu());
    EXPECT_TRUE(Event::marqueeClick({}).opensMenu());
    EXPECT_FALSE(Event::simple(Event::Kind::play).opensMenu());
    EXPECT_FALSE(Event::seek(0.1).opensMenu());
}

TEST(SkinControlEvent, EqualityComparesPayload)
{
    EXPECT_EQ(Event::eqBand(3, 1.5), Event::eqBand(3, 1.5));
    EXPECT_NE(Event::eqBand(3, 1.5), Event::eqBand(4, 1.5));
    // Both carry 0.5, so the kind has to take part in the comparison.
    EXPECT_NE(Event::volume(0.5), Event::balance(0.5));
    EXPECT_NE(Event::contextMenu({1, 2}), Event::contextMenu({1, 3}));
}

TEST(SkinWindowRole, KindsAndRawValues)
{
    // The playlist has no shaded form, so asking for one still gives its normal kind. The other
    // two roles map to separate shaded kinds.
    EXPECT_EQ(kind(SkinWindowRole::playlist, true), skinkit::WindowKind::playlist);
    EXPECT_EQ(kind(SkinWindowRole::main, true), skinkit::WindowKind::shade);
    EXPECT_EQ(kind(SkinWindowRole::equalizer, true), skinkit::WindowKind::eqShade);
    // Names are matched by exact case: "Main" and "v" are refused, "equalizer" and "V" are
    // accepted.
    EXPECT_FALSE(skinWindowRoleFromString("Main").has_value());
    EXPECT_EQ(skinWindowRoleFromString("equalizer"), SkinWindowRole::equalizer);
    EXPECT_EQ(title(SkinWindowRole::main), "Quillbox");
    EXPECT_FALSE(supportsShade(SkinWindowRole::playlist));
    EXPECT_EQ(clutterButtonFromString("V"), ClutterButton::visualizer);
    EXPECT_FALSE(clutterButtonFromString("v").has_value());
    EXPECT_EQ(playlistMenuButtonFromString("list"), PlaylistMenuButton::list);
}
