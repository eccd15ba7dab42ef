// The window's events, controls, panels and visualiser frames.
#include "ModernUI/Model/ModernControl.hpp"
#include "ModernUI/Model/ModernEvent.hpp"
#include "ModernUI/Model/ModernPanel.hpp"
#include "ModernUI/Model/ModernVisualizerFrame.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace modernui;
using Event = ModernEvent;

TEST(ModernEventTest, Descriptions)
{
    const double nan = std::nan("");
    // Besides one plain value for many cases, the table fixes the edges of the text. Menu points
    // round to whole numbers with halves away from zero (100.5 to 101, -2.5 to -3), NaN becomes 0
    // and 1e300 stops at the largest 64-bit integer. Intervals are cut toward zero instead, so
    // 20.9 gives 20 and -0.9 gives 0 without a sign. An absent genre reads "none" while an empty
    // one leaves the brackets empty, and an absent area tint reads "main".
    const std::pair<Event, std::string> cases[] = {
        {Event::Seek{0.25}, "seek(0.250)"},
        {Event::Volume{1}, "volume(1.000)"},
        {Event::Skip{true}, "skipForward"},
        {Event::Skip{false}, "skipBack"},
        {Event::EqBand{3, 2.5}, "eqBand(3, 2.500 dB)"},
        {Event::Preamp{-1}, "preamp(-1.000 dB)"},
        {Event::GenreMenu{QPointF(100.5, -20.5)}, "genreMenu@101,-21"},
        {Event::MoreMenu{QPointF(0, 0)}, "moreMenu@0,0"},
        {Event::ContextMenu{QPointF(nan, 1e300)}, "contextMenu@0,9223372036854775807"},
        {Event::SongMenu{QPointF(-2.5, 2.49)}, "songMenu@-3,2"},
        {Event::HighlightGenre{std::nullopt}, "highlightGenre(none)"},
        {Event::HighlightGenre{""}, "highlightGenre()"},
        {Event::PickGenre{"house"}, "pickGenre(house)"},
        {Event::SetAreaTint{TintArea::controls, std::nullopt}, "setAreaTint(controls, main)"},
        {Event::SetAreaTint{TintArea::window, ModernTint::red}, "setAreaTint(window, red)"},
        {Event::SetVisualizerInterval{20.9}, "setVisualizerInterval(20 s)"},
        {Event::SetVisualizerInterval{-0.9}, "setVisualizerInterval(0 s)"},
        {Event::SetVisualizerInterval{nan}, "setVisualizerInterval(0 s)"},
        {Event::SetVisualizer{ModernPlayerState::Visualizer::vuMeters}, "setVisualizer(vu-meters)"},
        {Event::SetVisualizerEffect{ModernPlayerState::VisualizerEffect::vhs}, "setVisualizerEffect(vhs)"},
        {Event::SetArtworkColors{ArtworkColors::source}, "setArtworkColors(source)"},
        {Event::SetAppearance{ModernAppearance::automatic}, "setAppearance(auto)"},
        {Event::SetTint{ModernTint::teal}, "setTint(teal)"},
        {Event::EqEnabled{false}, "eqEnabled(false)"},
        {Event::PlayStation{7}, "playStation(7)"},
    };
    for (const auto& [event, text] : cases)
        EXPECT_EQ(event.description(), text);
}

TEST(ModernEventTest, PayloadlessCasesGiveTheirNames)
{
    // These cases carry no data, so the text is the bare name, without brackets.
    const std::pair<Event, std::string> cases[] = {
        {Event::PlayPause{}, "playPause"},
        {Event::Stop{}, "stop"},
        {Event::Next{}, "next"},
        {Event::Previous{}, "previous"},
        {Event::Favourite{}, "favourite"},
        {Event::Retry{}, "retry"},
        {Event::ToggleTimeDisplay{}, "toggleTimeDisplay"},
        {Event::CycleVisualizer{}, "cycleVisualizer"},
        {Event::ToggleShuffle{}, "toggleShuffle"},
        {Event::ToggleRepeat{}, "toggleRepeat"},
        {Event::GenrePopoverClosed{}, "genrePopoverClosed"},
        {Event::EqReset{}, "eqReset"},
        {Event::IdentifySong{}, "identifySong"},
        {Event::SwitchToClassic{}, "switchToClassic"},
        {Event::LayoutChanged{}, "layoutChanged"},
        {Event::Close{}, "close"},
        {Event::Minimize{}, "minimize"},
    };
    EXPECT_EQ(std::size(cases), 17u);
    // The size of the whole variant is fixed here, so adding or removing an event case fails this
    // line and calls for a look at both tables of descriptions.
    EXPECT_EQ(std::variant_size_v<ModernEventCases::Variant>, 38u);
    for (const auto& [event, text] : cases)
        EXPECT_EQ(event.description(), text);
}

TEST(ModernEventTest, Equality)
{
    // A difference of a millionth in one coordinate is enough to make two events unequal; the
    // whole numbers shown in the description play no part in the comparison.
    EXPECT_NE(Event(Event::ContextMenu{QPointF(1, 2)}), Event(Event::ContextMenu{QPointF(1, 2.000001)}));
    EXPECT_EQ(Event(Event::ContextMenu{QPointF(1, 2)}), Event(Event::ContextMenu{QPointF(1, 2)}));
    EXPECT_EQ(Event(Event::Skip{true}), Event(Event::Skip{true}));
    // With no payload to compare, only the case held tells these two apart.
    EXPECT_NE(Event(Event::Stop{}), Event(Event::Close{}));
    // Equal payloads do not make equal events: the same point under another menu's case is another
    // event.
    EXPECT_NE(Event(Event::GenreMenu{QPointF(1, 2)}), Event(Event::MoreMenu{QPointF(1, 2)}));
    const Event event = Event::EqBand{2, 1.5};
    // This has to be an ASSERT, since std::get throws when the variant holds another case;
    // stopping here gives a clear failure instead.
    ASSERT_TRUE(std::holds_alternative<Event::EqBand>(event));
    EXPECT_EQ(std::get<Event::EqBand>(event).band, 2);
}

TEST(ModernControlTest, ParsingAndBands)
{
    EXPECT_EQ(allCases<ModernControl>.size(), 34u);
    // Parsing takes exact names only: a band past eq9 or a capital letter gives an empty optional,
    // not a nearest match.
    EXPECT_FALSE(modernControlFromString("eq10"));
    EXPECT_FALSE(modernControlFromString("Play"));
    EXPECT_EQ(modernControlFromString("airPlayButton"), ModernControl::airPlayButton);
    // The round trip also shows that the names are distinct: if two controls shared one, parsing
    // could return only one of them and the other would fail.
    for (ModernControl control : allCases<ModernControl>)
        EXPECT_EQ(modernControlFromString(toString(control)), control);
    EXPECT_EQ(bandIndex(ModernControl::eq9), 9);
    // Band 0 is a real index, so callers must test whether the optional holds a value, not whether
    // the value is nonzero. A control that is no band, such as volume, gives an empty optional.
    EXPECT_EQ(bandIndex(ModernControl::eq0), 0);
    EXPECT_FALSE(bandIndex(ModernControl::volume));
    // The array is indexed by band number, so entry 3 must be eq3; reordering it would pair bands
    // with the wrong controls.
    EXPECT_EQ(modernControlBands[3], ModernControl::eq3);
}

TEST(ModernPanelTest, RawValuesAndTitles)
{
    EXPECT_EQ(modernPanelFromString("stations"), ModernPanel::stations);
    // The raw value is lower case and parsed exactly, while the title is a separate, capitalised
    // text. The two cannot stand in for each other.
    EXPECT_FALSE(modernPanelFromString("Stations"));
    EXPECT_EQ(title(ModernPanel::equalizer), "Equalizer");
    // The position in the list is fixed too, so inserting a panel before stations fails here.
    EXPECT_EQ(allCases<ModernPanel>[1], ModernPanel::stations);
}

TEST(ModernVisualizerFrameTest, PeaksDefaultToBarsAndSilence)
{
    const std::vector<float> bars{0.1f, 0.5f, 0.9f};
    const std::vector<float> scope{-1, 1};
    // Peaks left out are filled from the bars, so this frame equals one given the bars as its
    // peaks.
    EXPECT_EQ(ModernVisualizerFrame(bars, std::nullopt, scope), ModernVisualizerFrame(bars, bars, scope));
    // An empty list of peaks is a value of its own and stays empty; only nullopt brings in the
    // bars.
    EXPECT_NE(ModernVisualizerFrame(bars, std::vector<float>{}, scope), ModernVisualizerFrame(bars, bars, scope));
    const ModernVisualizerFrame& silent = ModernVisualizerFrame::silent();
    // The silent frame has full-length lists of zeros, not empty ones: 19 bars, as many peaks and
    // 76 scope samples. The parentheses matter, as braces would make a list of the two numbers 19
    // and 0.
    EXPECT_EQ(silent.bars, std::vector<float>(19, 0));
    EXPECT_EQ(silent.peaks, std::vector<float>(19, 0));
    EXPECT_EQ(silent.scope, std::vector<float>(76, 0));
}
