/*
 * Checks the one-line view that shows a song, the listening text or a message. Everything goes
 * through show, which takes the text, the style and whether to animate. The style decides on the
 * tool tip, the clicks, the moving bars or the icon, and the shimmer, while the change from the
 * previous text and style decides between a push, a fade and nothing. Turns need a shown window,
 * so the tests for them hold the line in one, and the others use a line on its own or in a plain
 * parent.
 */
#include "ModernUI/Components/Views/SongLine.hpp"

#include "../Controls/ControlTestSupport.hpp"
#include "ModernUI/Components/Layers/PassiveImageView.hpp"
#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "ModernUI/Components/Views/DancingBars.hpp"
#include "ModernUI/Motion/Animation.hpp"
#include "ViewShots.hpp"
#include "ViewTime.hpp"

#include <gtest/gtest.h>

namespace modernui {

namespace {

const QString listeningText = QString::fromUtf8("Listening\u2026");

// A shown window holding one line, as the card holds it.
struct LineInWindow {
    // The line is placed before the window is shown and appears with it as its child. The window
    // owns it, so the pointer is good for as long as this struct lives.
    LineInWindow()
    {
        window.resize(320, 40);
        line = new SongLine(&window);
        testcontrols::place(*line, QRect(10, 10, 280, 17));
        window.show();
    }
    QWidget window;
    SongLine* line = nullptr;
};

// Push and fade run under the same key, so the type of the result tells which one was chosen, and
// null means that nothing was added.
const Animation* turn(const SongLine& line)
{
    return line.label().animations().animation("turn");
}

} // namespace

TEST(SongLine, TextsToolTipsAndAccessibility)
{
    SongLine line;
    testcontrols::place(line, QRect(0, 0, 280, 17));
    line.show(QString::fromUtf8("Artist \u2013 Title"), SongLine::Style::song, false);
    // A song gets the hint as a second line of its tool tip. Accessibility gets the bare text
    // without it.
    EXPECT_EQ(line.toolTip(), QString::fromUtf8("Artist \u2013 Title\nClick for more"));
    EXPECT_EQ(line.accessibleLabel(), QString::fromUtf8("Artist \u2013 Title"));
    EXPECT_EQ(line.accessibleRole(), AccessibleRole::button);
    EXPECT_FALSE(line.label().contents().isNull());
    line.show(listeningText, SongLine::Style::listening, false);
    EXPECT_EQ(line.text(), listeningText);
    EXPECT_TRUE(line.toolTip().isEmpty());
    EXPECT_EQ(line.accessibleLabel(), listeningText);
    // The first call fetches the press action and the second performs it; false says that nothing
    // was done.
    EXPECT_FALSE(line.accessiblePress()()) << "only a song line answers a press";
}

TEST(SongLine, TurnsOnlyOnChangePushingOrFading)
{
    viewtime::ViewTime time;
    testcontrols::ReducedMotion motion(false);
    LineInWindow held;
    SongLine& line = *held.line;
    line.show("First", SongLine::Style::song, false);
    // Asking for animation isn't enough: the text or the style has to differ from what is shown.
    line.show("First", SongLine::Style::song, true);
    EXPECT_EQ(turn(line), nullptr) << "the same text and style add nothing";
    line.show("Second", SongLine::Style::song, true);
    EXPECT_NE(dynamic_cast<const PushTransition*>(turn(line)), nullptr) << "same style: a push from the top";
    // Lets the push end first, as it takes 0.42 s, so the next check sees only the turn that
    // follows.
    time.advance(1);
    line.show(listeningText, SongLine::Style::listening, true);
    EXPECT_NE(dynamic_cast<const FadeTransition*>(turn(line)), nullptr) << "new style: a fade";
    time.advance(1);
    line.show("Other", SongLine::Style::listening, false);
    // Asks whether something is running, since a fade that has ended may still be held under its
    // key.
    EXPECT_FALSE(line.label().animations().isRunning(time.now())) << "not animated";

    // Laid over the override above it and, being declared later, undone first.
    testcontrols::ReducedMotion reduced(true);
    line.show("Third", SongLine::Style::listening, true);
    EXPECT_NE(dynamic_cast<const FadeTransition*>(turn(line)), nullptr) << "Reduce Motion: every change fades";

    // Outside a shown window nothing animates.
    SongLine loose;
    // The line has neither a shown window nor a previous text, and animation is asked for all the
    // same.
    loose.show("Loose", SongLine::Style::song, true);
    EXPECT_EQ(turn(loose), nullptr);
}

TEST(SongLine, PushMovesTheOldTextDownAndOut)
{
    viewtime::ViewTime time;
    testcontrols::ReducedMotion motion(false);
    LineInWindow held;
    SongLine& line = *held.line;
    line.show("Old", SongLine::Style::song, false);
    // QImage shares its data and copies on write, so this keeps the old text's picture however the
    // label is redrawn.
    const QImage old = line.label().contents();
    line.show("New", SongLine::Style::song, true);
    const auto* push = dynamic_cast<const PushTransition*>(turn(line));
    ASSERT_NE(push, nullptr);
    // The push has to carry the picture from before the change, because the label already holds
    // the new text when the turn begins.
    EXPECT_EQ(push->fromContents, old);
    EXPECT_DOUBLE_EQ(push->duration, 0.42);
    // Without the clipping, the text on its way out would be drawn below the line.
    EXPECT_TRUE(line.label().masksToBounds()) << "the texts slide inside the line";
}

TEST(SongLine, ClicksHoverAndCursor)
{
    QWidget card;
    SongLine& line = *new SongLine(&card);
    testcontrols::place(line, QRect(0, 0, 280, 17));
    line.show("Song", SongLine::Style::song, false);
    EXPECT_FALSE(testcontrols::sendMouse(line, QEvent::MouseButtonPress, QPointF(40, 8)))
        << "without onClick a click passes through";
    // No handler also means no pointing hand: the cursor promises a click only when there is
    // something to run.
    EXPECT_FALSE(line.testAttribute(Qt::WA_SetCursor));

    int clicks = 0;
    line.setOnClick([&](QPointF) { ++clicks; });
    EXPECT_EQ(line.cursor().shape(), Qt::PointingHandCursor);
    // The press is accepted, so that the line gets the release, but the handler runs only on the
    // release.
    EXPECT_TRUE(testcontrols::sendMouse(line, QEvent::MouseButtonPress, QPointF(40, 8)));
    EXPECT_EQ(clicks, 0) << "a press does nothing yet";
    testcontrols::sendMouse(line, QEvent::MouseButtonRelease, QPointF(40, 8));
    EXPECT_EQ(clicks, 1);
    // An accessible press runs the same handler at once, without mouse events, so the count goes
    // from 1 to 2.
    EXPECT_TRUE(line.accessiblePress()());
    EXPECT_EQ(clicks, 2);

    const QColor resting = line.labelColor();
    testcontrols::sendEnter(line, QPointF(40, 8));
    EXPECT_NE(line.labelColor(), resting) << "a hovered song turns to the label colour";
    testcontrols::sendLeave(line);
    EXPECT_EQ(line.labelColor(), resting);

    // The handler is still set, but only a song can be clicked, so the new style gives up both the
    // click and the cursor.
    line.show("Listening", SongLine::Style::listening, false);
    EXPECT_FALSE(testcontrols::sendMouse(line, QEvent::MouseButtonPress, QPointF(40, 8)));
    EXPECT_FALSE(line.testAttribute(Qt::WA_SetCursor));
    line.show("Song again", SongLine::Style::song, false);
    // Style and handler would allow a click again, so it is the hiding alone that must turn the
    // press away.
    line.hide();
    EXPECT_FALSE(testcontrols::sendMouse(line, QEvent::MouseButtonPress, QPointF(40, 8))) << "a hidden line";
    line.show("Listening", SongLine::Style::listening, false);
    // Undoes the hide above, so the hover that follows is ignored because of the style and not
    // because the line is hidden.
    line.setVisible(true);
    const QColor accent = line.labelColor();
    testcontrols::sendEnter(line, QPointF(40, 8));
    EXPECT_EQ(line.labelColor(), accent) << "hovering listening text changes nothing";
}

TEST(SongLine, StylesDriveBarsIconAndShimmer)
{
    viewtime::ViewTime time;
    testcontrols::ReducedMotion motion(false);
    SongLine line;
    testcontrols::place(line, QRect(0, 0, 280, 17));
    line.setPalette(ModernPalette(ModernTint::blue, SystemAppearance::dark));
    // Playing is set before a song is shown. The line must remember it, since listening text hides
    // the bars and the song further down has to start them by itself.
    line.setPlaying(true);
    line.show(listeningText, SongLine::Style::listening, false);
    EXPECT_TRUE(line.bars().isHidden());
    EXPECT_FALSE(line.bars().isDancing()) << "listening keeps the bars still";
    EXPECT_FALSE(line.icon().isHidden());
    // The shimmer works as the label's mask, so the label has one only while the sweep runs. It
    // must be gone for a song, or the text would stay partly faded.
    ASSERT_NE(line.label().mask(), nullptr);
    EXPECT_TRUE(line.shimmer().animations().has("locations")) << "the sweep";
    EXPECT_TRUE(line.icon().imageLayer().animations().has("opacity")) << "the waveform pulses";
    const QColor accent = ModernPalette(ModernTint::blue, SystemAppearance::dark).accent.cgColor();
    EXPECT_EQ(line.labelColor(), accent);
    EXPECT_EQ(line.iconTint(), accent);

    line.show("Song", SongLine::Style::song, false);
    EXPECT_FALSE(line.bars().isHidden());
    EXPECT_TRUE(line.bars().isDancing()) << "switching to a song starts the bars";
    EXPECT_TRUE(line.icon().isHidden());
    EXPECT_EQ(line.label().mask(), nullptr);
    // Leaving the listening style also ends the sweep, so no animation keeps running on a layer
    // that isn't used.
    EXPECT_TRUE(line.shimmer().animations().isEmpty());
    EXPECT_EQ(line.bars().color(), accent);
    line.setPlaying(false);
    EXPECT_FALSE(line.bars().isDancing());

    // A message keeps the icon but not its pulse, and the tint falls back from the accent to the
    // faintest label colour used here.
    line.show("No match", SongLine::Style::message, false);
    EXPECT_FALSE(line.icon().imageLayer().animations().has("opacity"));
    EXPECT_EQ(line.iconTint(), line.palette()->tertiaryLabel());

    testcontrols::ReducedMotion reduced(true);
    line.show(listeningText, SongLine::Style::listening, false);
    // The listening text stays fully drawn instead of swept, and the icon holds still too.
    EXPECT_EQ(line.label().mask(), nullptr) << "no shimmer under Reduce Motion";
    EXPECT_FALSE(line.icon().imageLayer().animations().has("opacity"));
}

TEST(SongLine, DancingBarsFollowTheirKeyframes)
{
    testcontrols::ReducedMotion motion(false);
    SongLine line;
    testcontrols::place(line, QRect(0, 0, 280, 17));
    // Playing alone moves nothing; the bars start when the song is shown.
    line.setPlaying(true);
    line.show("Song", SongLine::Style::song, false);
    // One row for each bar, as heights relative to the full bar. Every row ends on the value it
    // began with, so a repeated dance has no jump at the seam.
    const std::array<std::vector<double>, 3> scales{
        {{0.3, 1.0, 0.5, 0.85, 0.3}, {0.9, 0.35, 1.0, 0.45, 0.9}, {0.55, 0.85, 0.3, 1.0, 0.55}}};
    // The lengths differ so that the bars don't move in step: cycles of 0.9, 0.75 and 1.05 s begun
    // together next meet after 31.5 s.
    const std::array<double, 3> durations{0.9, 0.75, 1.05};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto* dance =
            dynamic_cast<const KeyframeAnimation*>(line.bars().bars()[i]->animations().animation("transform.scale.y"));
        ASSERT_NE(dance, nullptr) << i;
        ASSERT_EQ(dance->values.size(), 5U);
        for (std::size_t k = 0; k < 5; ++k)
            EXPECT_EQ(std::get<double>(dance->values[k]), scales[i][k]) << i << " " << k;
        EXPECT_DOUBLE_EQ(dance->duration, durations[i]);
        // Cubic pacing runs smoothly through the five heights, where a linear one would turn
        // sharply at each.
        EXPECT_EQ(dance->calculation, KeyframeAnimation::Calculation::cubic);
    }
}

TEST(SongLine, LayoutAndNarrowLines)
{
    SongLine line;
    testcontrols::place(line, QRect(0, 0, 200, 17));
    line.show("A long song title that does not fit in the line at all", SongLine::Style::song, false);
    // The label starts after 16 points kept for the bars or the icon and takes the rest of the
    // line, 200 - 16 = 184, however long the text is.
    EXPECT_EQ(line.label().frame(), QRectF(16, 1, 184, 15));
    testcontrols::place(line, QRect(0, 0, 12, 17));
    // 12 points are less than the 16 kept at the front. The width must stop at 0 and not become
    // -4, and no image is made for an empty label.
    EXPECT_EQ(line.label().frame().width(), 0);
    EXPECT_TRUE(line.label().contents().isNull());
}

TEST(SongLine, Pictures)
{
    // With motion reduced the sweep and the pulse are off, so the pictures don't depend on the
    // moment they are taken and no test clock is needed.
    testcontrols::ReducedMotion motion(true);
    for (const SystemAppearance appearance : {SystemAppearance::dark, SystemAppearance::light}) {
        QWidget strip;
        strip.resize(300, 3 * 24);
        const ModernPalette palette(ModernTint::blue, appearance);
        struct Row {
            const char* text;
            SongLine::Style style;
        };
        const std::array<Row, 3> rows{{{"Daft Beat \u2013 Around the Clock", SongLine::Style::song},
                                       {"Listening\u2026", SongLine::Style::listening},
                                       {"No match this time", SongLine::Style::message}}};
        for (std::size_t i = 0; i < rows.size(); ++i) {
            auto* line = new SongLine(&strip);
            // Rows are 24 points apart, starting at 4, so three lines of 17 points fit the height
            // of 72 without touching.
            testcontrols::place(*line, QRect(8, 4 + 24 * static_cast<int>(i), 284, 17));
            line->setPalette(palette);
            line->show(QString::fromUtf8(rows[i].text), rows[i].style, false);
        }
        const QImage image = viewshots::grab(strip, appearance);
        EXPECT_TRUE(viewshots::write(image, "song-line", appearance));
    }
}

} // namespace modernui
