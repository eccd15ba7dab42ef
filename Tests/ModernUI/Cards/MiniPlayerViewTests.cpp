// The mini player strip: texts, the play button, its layout at the standard width, its events and
// the window drag from the bare strip.
#include "ModernUI/Cards/MiniPlayerView.hpp"

#include "../Components/Controls/ControlTestSupport.hpp"
#include "ModernUI/Components/Artwork/ArtworkView.hpp"
#include "ModernUI/Components/Chrome/WindowDragHost.hpp"
#include "ModernUI/Components/Controls/GlyphButton.hpp"
#include "ModernUI/Components/Layers/PassiveImageView.hpp"
#include "ModernUI/Components/Layers/PassiveLabel.hpp"
#include "ModernUI/Components/Views/MarqueeView.hpp"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QResizeEvent>

#include <gtest/gtest.h>

using namespace modernui;

namespace {

// A real widget, so it can be the strip's parent, and also a drag host, so a drag begun in the
// strip can be recorded here instead of moving a window.
class MiniDragWindow final : public QWidget, public WindowDragHost {
public:
    // Keeps the click count of each start, so one comparison shows both how many drags began and
    // with which count.
    void windowDragBegan(QPointF, int clickCount) override { began.push_back(clickCount); }
    void windowDragMoved(QPointF) override { }
    void windowDragEnded(QPointF) override { ++ended; }
    std::vector<int> began;
    int ended = 0;
};

// Qt holds back the resize event of a widget that is not shown until its first show. These tests
// read frames without showing the strip, so the event is sent by hand, with an invalid old size as
// for a first layout.
void layOutMini(MiniPlayerView& mini)
{
    mini.resize(380, 56);
    QResizeEvent resize(mini.size(), QSize());
    QCoreApplication::sendEvent(&mini, &resize);
}

} // namespace

TEST(MiniPlayerView, Construction)
{
    // Declared before the view, so it is in place when the view is built and is destroyed after
    // it.
    testcontrols::ControlClock clock;
    MiniPlayerView mini;
    EXPECT_EQ(mini.accessibleRole(), AccessibleRole::group);
    EXPECT_EQ(mini.accessibleLabel(), "Mini Player");
    EXPECT_EQ(mini.artwork().cornerRadius(), 20);
    EXPECT_EQ(mini.previousButton().symbolName(), "backward.fill");
    EXPECT_EQ(mini.playButton().symbolName(), "play.fill");
    EXPECT_EQ(mini.playButton().style(), GlyphButton::Style::prominent);
    EXPECT_EQ(mini.nextButton().accessibleLabel(), "Next Stream");
    EXPECT_EQ(mini.expandButton().symbolName(), "arrow.up.left.and.arrow.down.right");
    EXPECT_EQ(mini.expandButton().accessibleLabel(), "Full Player");
    EXPECT_EQ(mini.expandButton().toolTip(), "Full Player (Ctrl+Alt+W)");
    EXPECT_EQ(mini.expandButton().tone(), GlyphButton::Tone::secondary);
    EXPECT_EQ(mini.subtitleLabel().text(), "");
}

TEST(MiniPlayerView, LayoutAtTheStandardWidth)
{
    testcontrols::ControlClock clock;
    MiniPlayerView mini;
    layOutMini(mini);
    // The controls pack from the right: 14 points are left after this button (340 + 26 = 366 of
    // 380), then gaps of 6, 2 and 2 lead to the previous button at 234. All of them, and the
    // picture, are centred on y = 28, half the strip's height.
    EXPECT_EQ(mini.frame(mini.expandButton()), QRectF(340, 15, 26, 26));
    EXPECT_EQ(mini.frame(mini.nextButton()), QRectF(304, 13, 30, 30));
    EXPECT_EQ(mini.frame(mini.playButton()), QRectF(266, 10, 36, 36));
    EXPECT_EQ(mini.frame(mini.previousButton()), QRectF(234, 13, 30, 30));
    EXPECT_EQ(mini.frame(mini.artwork()), QRectF(8, 8, 40, 40));
    // The text starts 10 points after the picture's right edge (48) and ends at 228, 6 points
    // before the previous button. The title ends at y = 29, exactly where the subtitle begins.
    EXPECT_EQ(mini.frame(mini.titleView()), QRectF(58, 9, 170, 20));
    EXPECT_EQ(mini.frame(mini.subtitleLabel()), QRectF(58, 29, 170, 16));
}

TEST(MiniPlayerView, StateMapping)
{
    testcontrols::ControlClock clock;
    testcontrols::ReducedMotion motion(false);
    MiniPlayerView mini;
    layOutMini(mini);
    ModernPlayerState old;
    ModernPlayerState state;
    mini.apply(state, old, true);
    EXPECT_EQ(mini.titleView().text(), " ");
    EXPECT_EQ(mini.subtitleLabel().text(), "Pick a genre from the menu");

    struct Row {
        std::optional<std::string> genre;
        std::string subtitle;
        const char* shown;
    };
    const Row rows[] = {
        {std::nullopt, "", "Pick a genre from the menu"},
        {std::string("Jazz"), "", "Jazz"},
        {std::nullopt, "Radio One", "Radio One"},
        {std::string("Jazz"), "Radio One", "Jazz \u00B7 Radio One"},
    };
    // Checks the static text builder alone; these rows are not applied to the strip. Genre and
    // subtitle are joined by a middle dot only when both are present.
    for (const Row& row : rows) {
        state.genre = row.genre;
        state.subtitle = row.subtitle;
        EXPECT_EQ(MiniPlayerView::subtitleText(state), QString::fromUtf8(row.shown));
    }

    // A subtitle too long for the strip is cut at the tail; the tool tip keeps it whole.
    state.genre = std::string("Jazz");
    state.subtitle = "A station with a name far too long to fit beside the buttons of the mini player";
    mini.apply(state, old, false);
    const QString whole = MiniPlayerView::subtitleText(state);
    EXPECT_TRUE(mini.subtitleLabel().text().endsWith(QChar(0x2026))) << mini.subtitleLabel().text().toStdString();
    // Measured in the label's own font against its laid-out width of 170, so the check holds
    // whichever font the machine supplies.
    EXPECT_LE(QFontMetrics(mini.subtitleLabel().font()).horizontalAdvance(mini.subtitleLabel().text()), 170);
    EXPECT_EQ(mini.subtitleLabel().toolTip(), whole);

    // Loading, not yet playing: already the pause symbol with the spinner; no scrolling.
    state.title = "Jazz Caf\u00E9";
    state.working = true;
    // Playback has not been set yet, so the pause symbol comes from the working flag alone.
    mini.apply(state, old, false);
    EXPECT_EQ(mini.titleView().text(), QString::fromUtf8("Jazz Caf\u00E9"));
    EXPECT_EQ(mini.playButton().symbolName(), "pause.fill");
    EXPECT_EQ(mini.playButton().accessibleLabel(), "Pause");
    EXPECT_EQ(mini.playButton().toolTip(), "Pause (C)");
    EXPECT_TRUE(mini.playButton().isWorking());
    EXPECT_FALSE(mini.titleView().isScrolling());
    // The previous state moves along with each step, so the next apply sees only what that step
    // changed.
    old = state;
    state.playback = ModernPlayerState::Playback::playing;
    state.working = false;
    mini.apply(state, old, false);
    EXPECT_TRUE(mini.titleView().isScrolling());
    EXPECT_FALSE(mini.playButton().isWorking());
    old = state;
    state.playback = ModernPlayerState::Playback::paused;
    mini.apply(state, old, false);
    EXPECT_FALSE(mini.titleView().isScrolling());
    EXPECT_EQ(mini.playButton().toolTip(), "Play (X)");

    // A forced apply replaces the symbol without the replace effect.
    old = state;
    state.playback = ModernPlayerState::Playback::playing;
    // Earlier unforced applies changed this symbol too. Clearing their effects first means that an
    // animation found below could only come from the forced apply.
    mini.playButton().imageView().removeAllSymbolEffects();
    mini.apply(state, old, true);
    EXPECT_EQ(mini.playButton().symbolName(), "pause.fill");
    EXPECT_TRUE(mini.playButton().imageView().imageLayer().animations().isEmpty());
}

TEST(MiniPlayerView, EventsAndWindowDrag)
{
    testcontrols::ControlClock clock;
    MiniDragWindow window;
    window.resize(380, 56);
    // The window owns the strip as its child and deletes it, so there is no delete here.
    auto* mini = new MiniPlayerView(&window);
    layOutMini(*mini);
    std::vector<ModernEvent> events;
    int expands = 0;
    mini->onEvent = [&](const ModernEvent& event) { events.push_back(event); };
    mini->onExpand = [&] { ++expands; };
    for (GlyphButton* button :
         {&mini->previousButton(), &mini->playButton(), &mini->nextButton(), &mini->expandButton()}) {
        const QPointF centre(button->contentRect().width() / 2.0, button->contentRect().height() / 2.0);
        testcontrols::sendMouse(*button, QEvent::MouseButtonPress, centre);
        testcontrols::sendMouse(*button, QEvent::MouseButtonRelease, centre);
    }
    EXPECT_EQ(events,
              (std::vector<ModernEvent>{ModernEvent::Previous{}, ModernEvent::PlayPause{}, ModernEvent::Next{}}));
    // Expanding arrives through its own callback and adds nothing to the three events above.
    EXPECT_EQ(expands, 1);
    EXPECT_TRUE(window.began.empty());

    // A press on the bare strip, between the text and the buttons, starts the window drag.
    const QPointF bare(231, 50);
    // x = 231 lies between the title's end at 228 and the previous button at 234, and y = 50 is
    // below them both, so no child takes the press.
    QMouseEvent press(QEvent::MouseButtonPress, bare, bare, mini->mapToGlobal(bare), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(mini, &press);
    EXPECT_EQ(window.began, std::vector<int>{1});
}
