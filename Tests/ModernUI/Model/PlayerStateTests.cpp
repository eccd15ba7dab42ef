// The modern window's display state: defaults, derived values and the time label.
#include "ModernUI/Model/ModernPlayerState.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace modernui;
using State = ModernPlayerState;

// Checks the plain value that the player window displays, first as it is when freshly constructed
// and then through the values derived from it. Remaining time, progress and the animation flag are
// computed from the fields on request, so a test sets fields and asks again. The later tests cover
// the time label, the flat equalizer, comparison of whole states and the conversion between
// enumerators and their text.
TEST(ModernPlayerStateTest, DefaultState)
{
    const State state;
    EXPECT_EQ(state.playback, State::Playback::stopped);
    EXPECT_DOUBLE_EQ(state.volume, 0.8);
    EXPECT_TRUE(state.equalizer.enabled);
    EXPECT_EQ(state.equalizer.bands, std::vector<double>(10, 0.0));
    EXPECT_TRUE(state.equalizer.isFlat());
    EXPECT_EQ(state.visualizer, State::Visualizer::spectrum);
    EXPECT_EQ(state.visualizerInterval, 20);
    EXPECT_EQ(state.artworkColors, ArtworkColors::genre);
    EXPECT_EQ(state.visualizerEffect, State::VisualizerEffect::none);
    EXPECT_EQ(state.songID, (State::SongID{State::SongID::Phase::idle, false, 0, std::nullopt}));
    EXPECT_FALSE(state.isAnimating());
    EXPECT_FALSE(state.remaining());
    EXPECT_FALSE(state.progress());
    EXPECT_EQ(state, State());
}

// Playing is needed but not enough: while working is set, the animation stops even though playback
// still says playing.
TEST(ModernPlayerStateTest, AnimatesOnlyWhilePlayingAndNotWorking)
{
    State state;
    state.playback = State::Playback::playing;
    EXPECT_TRUE(state.isAnimating());
    state.working = true;
    EXPECT_FALSE(state.isAnimating());
    state.working = false;
    state.playback = State::Playback::paused;
    EXPECT_FALSE(state.isAnimating());
}

// Both values are optional, because a stream may have no usable duration, and they can differ in
// whether they are present.
TEST(ModernPlayerStateTest, RemainingAndProgress)
{
    struct Case {
        double elapsed;
        std::optional<double> duration;
        std::optional<double> remaining;
        std::optional<double> progress;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    // The elapsed time is held between 0 and the duration, so 400 of 300 leaves 0 with progress 1,
    // and NaN counts as 0. An infinite or NaN duration gives neither value. A duration of 0 or
    // below has 0 remaining but no progress, since there is nothing to divide by.
    const Case cases[] = {
        {0, 0.0, 0.0, std::nullopt},
        {-5, 300.0, 300.0, 0.0},
        {400, 300.0, 0.0, 1.0},
        {150, 300.0, 150.0, 0.5},
        {std::nan(""), 300.0, 300.0, 0.0},
        {10, infinity, std::nullopt, std::nullopt},
        {10, std::nan(""), std::nullopt, std::nullopt},
        {10, -4.0, 0.0, std::nullopt},
    };
    for (const Case& c : cases) {
        State state;
        state.elapsed = c.elapsed;
        state.duration = c.duration;
        // Compares optionals, so an absent value and a 0 are different results.
        EXPECT_EQ(state.remaining(), c.remaining) << c.elapsed;
        EXPECT_EQ(state.progress(), c.progress) << c.elapsed;
    }
}

TEST(ModernPlayerStateTest, Clock)
{
    // Fractions are cut off, not rounded: 59.9 shows 0:59. Hours appear from 3600 on, and only
    // then are the minutes padded to two digits. Negative, NaN and infinite input show 0:00. The
    // huge finite value stops at the largest signed 64-bit count of seconds, 9223372036854775807,
    // which splits into the hours, minutes and seconds given here.
    const std::pair<double, std::string> cases[] = {
        {59.9, "0:59"},
        {60, "1:00"},
        {3599, "59:59"},
        {3600, "1:00:00"},
        {36005, "10:00:05"},
        {7, "0:07"},
        {3723, "1:02:03"},
        {-3, "0:00"},
        {-0.5, "0:00"},
        {std::nan(""), "0:00"},
        {std::numeric_limits<double>::infinity(), "0:00"},
        {1e300, "2562047788015215:30:07"},
        {-1e300, "0:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(State::clock(seconds), text) << seconds;
}

TEST(ModernPlayerStateTest, SongLine)
{
    EXPECT_EQ((State::Song{"T", "A", false}).line(), "A \u2013 T");
    // Without an artist the dash goes too, and the title stands alone.
    EXPECT_EQ((State::Song{"T", std::nullopt, true}).line(), "T");
    EXPECT_EQ((State::Song{"T", "", true}).line(), " \u2013 T");
}

TEST(ModernPlayerStateTest, EqualizerFlatness)
{
    State::Equalizer equalizer;
    // Negative zero compares equal to zero, so it must still count as flat.
    equalizer.preamp = -0.0;
    EXPECT_TRUE(equalizer.isFlat());
    equalizer.bands[4] = 0.5;
    EXPECT_FALSE(equalizer.isFlat());
    // With no bands left, the preamp alone decides, which the next two checks show from both
    // sides.
    equalizer.bands.clear();
    EXPECT_TRUE(equalizer.isFlat());
    equalizer.preamp = 1;
    EXPECT_FALSE(equalizer.isFlat());
    EXPECT_EQ(State::Equalizer::bandLabels[4], "1K");
    EXPECT_EQ(State::Equalizer::range.lowerBound, -12);
    EXPECT_EQ(State::Equalizer::range.upperBound, 12);
}

TEST(ModernPlayerStateTest, EqualityCoversEveryField)
{
    State a;
    a.skip = State::Skip{true, 10, 1};
    State b = a;
    EXPECT_EQ(a, b);
    // Changes one number inside an optional member of the copy, so equality has to compare the
    // contents and not just whether a value is present.
    b.skip->serial = 2;
    EXPECT_NE(a, b);

    State c;
    // Both notices carry the same text and differ only in kind, which must be enough to make the
    // states unequal.
    c.notice = State::Notice::info("x");
    State d;
    d.notice = State::Notice::problem("x");
    EXPECT_NE(c, d);
    EXPECT_TRUE(d.notice->isProblem());
    EXPECT_EQ(d.notice->text, "x");

    State e;
    e.song = State::Song{"T", std::nullopt, true, std::nullopt, QUrl("https://example.invalid/a.jpg")};
    State f = e;
    // Only the artwork address differs, with title and artist unchanged.
    f.song->artworkURL = QUrl("https://example.invalid/b.jpg");
    EXPECT_NE(e, f);
}

TEST(ModernPlayerStateTest, RawValues)
{
    // Parsing is exact about case. The short tag, such as YT or FM, is the raw value, and name()
    // gives the longer text for display.
    EXPECT_FALSE(sourceTagFromString("yt"));
    EXPECT_EQ(sourceTagFromString("YT"), State::SourceTag::youtube);
    EXPECT_EQ(toString(State::SourceTag::radio), "FM");
    EXPECT_EQ(name(State::SourceTag::soundcloud), "SoundCloud");
    // Runs through each enumerator, so a new one whose text does not parse back is caught here.
    for (State::SourceTag tag : allCases<State::SourceTag>)
        EXPECT_EQ(sourceTagFromString(toString(tag)), tag);
    for (State::Playback playback : allCases<State::Playback>)
        EXPECT_EQ(playbackFromString(toString(playback)), playback);
    for (State::SongID::Phase phase : allCases<State::SongID::Phase>)
        EXPECT_EQ(songIDPhaseFromString(toString(phase)), phase);
    EXPECT_EQ(toString(State::SongID::Phase::noMatch), "noMatch");
    EXPECT_FALSE(playbackFromString("Playing"));
}
