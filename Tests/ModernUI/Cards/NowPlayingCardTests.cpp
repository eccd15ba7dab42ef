// The now-playing card at the standard width: construction, layout, events, the state mapping,
// the notice row and song identification.
#include "ModernUI/Cards/NowPlayingCard.hpp"

#include "../Components/Controls/ControlTestSupport.hpp"
#include "../Components/Views/ViewTime.hpp"
#include "ModernUI/Cards/MiniPlayerView.hpp"
#include "ModernUI/Components/Artwork/ArtworkView.hpp"
#include "ModernUI/Components/Artwork/FoundBanner.hpp"
#include "ModernUI/Components/Controls/CapsuleButton.hpp"
#include "ModernUI/Components/Controls/GlyphButton.hpp"
#include "ModernUI/Components/Controls/MenuAnchor.hpp"
#include "ModernUI/Components/Controls/WindowLights.hpp"
#include "ModernUI/Components/Layers/PassiveImageView.hpp"
#include "ModernUI/Components/Layers/PassiveLabel.hpp"
#include "ModernUI/Components/Layers/SymbolImages.hpp"
#include "ModernUI/Components/Layers/ViewAlpha.hpp"
#include "ModernUI/Components/Views/BadgeView.hpp"
#include "ModernUI/Components/Views/LiveBar.hpp"
#include "ModernUI/Components/Views/MarqueeView.hpp"
#include "ModernUI/Components/Views/SkipBubble.hpp"
#include "ModernUI/Components/Views/SonarView.hpp"
#include "ModernUI/Components/Views/SongLine.hpp"
#include "ModernUI/Components/Views/TimeLabel.hpp"
#include "ModernUI/Motion/FrameClock.hpp"
#include "Support/TempDir.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QResizeEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

using namespace modernui;
using testcontrols::sendMouse;

namespace {

using NowPlayingPhase = ModernPlayerState::SongID::Phase;

// Counts the tooltip changes sent to the widgets it filters.
struct TooltipChanges final : QObject {
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The comparison adds 0 or 1. Returning false lets the event go on to the widget, so
        // watching changes nothing.
        count += event->type() == QEvent::ToolTipChange;
        return false;
    }
    int count = 0;
};

// Holds a laid-out card with a controllable clock and a log of its events. Members are built in
// order, so the clock and the motion setting are in place before the card and outlive it. The
// event callback keeps a pointer to the rig, so a rig must stay where it was built.
struct NowPlayingRig {
    viewtime::ViewTime time;
    testcontrols::ReducedMotion motion{false};
    NowPlayingCard card;
    std::vector<ModernEvent> events;

    // The card is not shown, so Qt would hold back its resize event; sending it gives the card its
    // size. The palette and a forced apply of the card's own initial state follow. The event
    // callback comes last, so the log starts with what the test itself does.
    explicit NowPlayingRig(bool dark = false)
    {
        card.resize(380, 262);
        QResizeEvent resize(card.size(), QSize());
        QCoreApplication::sendEvent(&card, &resize);
        card.apply(ModernPalette(ModernTint::blue, dark ? SystemAppearance::dark : SystemAppearance::light));
        card.apply(card.state(), true);
        card.layoutIfNeeded();
        card.onEvent = [this](const ModernEvent& event) { events.push_back(event); };
    }

    // Lays out at once after the apply, so a test can read frames on its next line without running
    // the event loop.
    void push(const ModernPlayerState& state, bool force = false)
    {
        card.apply(state, force);
        card.layoutIfNeeded();
    }
    // Runs the card's fades to their end.
    void settle()
    {
        // The clock has to move first: the single firing then sees a whole second gone by.
        time.advance(1);
        card.fadeLink().fire();
    }
};

// Sends a full click to the middle of the control. It takes the common base class, so the same
// helper serves glyph buttons, capsules and the found banner.
void npClick(LayerHost& control)
{
    const QPointF centre(control.contentRect().width() / 2.0, control.contentRect().height() / 2.0);
    sendMouse(control, QEvent::MouseButtonPress, centre);
    sendMouse(control, QEvent::MouseButtonRelease, centre);
}

// The common starting point: a seekable track 60 seconds into 300, so the progress stands at 0.2.
// Tests change only the fields they are about. It has no song and no notice, so the badge row
// shows the source and format.
ModernPlayerState npPlayingState()
{
    ModernPlayerState state;
    state.playback = ModernPlayerState::Playback::playing;
    state.title = "Night Drive";
    state.subtitle = "Synth FM";
    state.genre = "Synthwave";
    state.genreKey = "synthwave";
    state.source = ModernPlayerState::SourceTag::youtube;
    state.format = "AAC 128 kbps";
    state.duration = 300;
    state.elapsed = 60;
    state.canSeek = true;
    state.canFavourite = true;
    state.canIdentify = true;
    return state;
}

} // namespace

TEST(NowPlayingCard, ConstructionMatchesTheTable)
{
    NowPlayingRig rig;
    NowPlayingCard& card = rig.card;
    EXPECT_EQ(card.naturalHeight(), 262);
    EXPECT_EQ(card.alternateHeight(), 56);
    // The mini player's strip waits for its first use.
    EXPECT_EQ(card.builtMini(), nullptr);
    EXPECT_EQ(card.alternatePage(), nullptr);
    // This call builds the strip, while builtMini() only reports whether it exists. The null
    // checks must therefore stay above this line.
    MiniPlayerView& mini = card.mini();
    EXPECT_EQ(card.builtMini(), &mini);
    EXPECT_EQ(card.alternatePage(), &mini);
    EXPECT_TRUE(card.mini().isHidden());
    EXPECT_EQ(ViewAlpha::get(card.mini()), 0);
    EXPECT_TRUE(card.songLine().isHidden());
    EXPECT_EQ(ViewAlpha::get(card.songLine()), 0);
    EXPECT_FALSE(card.showsSongLine());
    EXPECT_EQ(card.artwork().cornerRadius(), 14);
    EXPECT_EQ(card.titleView().text(), " ");
    EXPECT_EQ(card.genreButton().title(), "Pick a Genre");
    EXPECT_EQ(card.genreButton().style(), CapsuleButton::Style::prompt);
    EXPECT_EQ(card.genreButton().toolTip(), "Pick a genre: a random stream from it plays");
    // So do the notice's row and the found banner.
    EXPECT_EQ(card.builtRetryButton(), nullptr);
    EXPECT_EQ(card.builtBanner(), nullptr);
    // From here the plain accessors are used, and they build what is not there yet. The two null
    // checks above would fail if they came after these calls.
    EXPECT_EQ(card.retryButton().title(), "Retry");
    EXPECT_FALSE(card.retryButton().showsChevron());
    EXPECT_TRUE(card.retryButton().isHidden());
    EXPECT_TRUE(card.noticeIcon().isHidden());
    EXPECT_TRUE(card.noticeLabel().isHidden());
    EXPECT_TRUE(card.foundBanner().isHidden());

    // One row per glyph button. A null tip means that the tool tip repeats the label, so the text
    // is written once.
    struct Row {
        GlyphButton* button;
        const char* symbol;
        const char* label;
        const char* tip; // none: the label
        bool toggle;
        GlyphButton::Tone tone;
    };
    using T = GlyphButton::Tone;
    const Row rows[] = {
        {&card.moreButton(), "ellipsis", "More", nullptr, false, T::secondary},
        {&card.favouriteButton(), "heart", "Favourite", nullptr, true, T::secondary},
        {&card.previousButton(), "backward.fill", "Previous Stream", nullptr, false, T::primary},
        {&card.playButton(), "play.fill", "Play", "Play (X)", false, T::primary},
        {&card.nextButton(), "forward.fill", "Next Stream", nullptr, false, T::primary},
        {&card.skipBackButton(), "gobackward.30", "Back 30 Seconds", "Back 30 seconds (\u2190)", false, T::primary},
        {&card.skipForwardButton(), "goforward.30", "Forward 30 Seconds", "Forward 30 seconds (\u2192)", false,
         T::primary},
        {&card.shuffleButton(), "shuffle", "Shuffle Genres", nullptr, true, T::secondary},
        {&card.airPlayButton(), "airplay.audio", "Sound Output", "Sound output: play through another speaker", false,
         T::secondary},
        {&card.equalizerButton(), "slider.vertical.3", "Equalizer", nullptr, true, T::secondary},
        {&card.stationsButton(), "list.bullet", "Stations", nullptr, true, T::secondary},
        {&card.appearanceButton(), "circle.lefthalf.filled", "Appearance", nullptr, false, T::secondary},
        {&card.songIDButton(), "waveform.badge.magnifyingglass", "What\u2019s This Song?", "What\u2019s this song? (I)",
         false, T::secondary},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.symbol);
        EXPECT_EQ(row.button->symbolName(), row.symbol);
        EXPECT_EQ(row.button->accessibleLabel(), QString::fromUtf8(row.label));
        EXPECT_EQ(row.button->toolTip(), QString::fromUtf8(row.tip ? row.tip : row.label));
        EXPECT_EQ(row.button->isToggle(), row.toggle);
        EXPECT_EQ(row.button->tone(), row.tone);
        // A toggle is presented to assistive technology as a check box whose value is the text "0"
        // while off.
        if (row.toggle) {
            EXPECT_EQ(row.button->accessibleRole(), AccessibleRole::checkBox);
            EXPECT_EQ(row.button->accessibleValue(), "0");
        }
    }
    EXPECT_EQ(card.progress().knobDiameter(), 13);
    EXPECT_EQ(card.progress().trackThickness(), 5);
    EXPECT_FALSE(card.progress().knobAlwaysVisible());
    EXPECT_FALSE(card.progress().scrollWheelAdjusts());
    EXPECT_EQ(card.volume().knobDiameter(), 14);
    EXPECT_EQ(card.volume().step(), 0.05);
    EXPECT_FALSE(card.volumeLow().image().isNull());
    EXPECT_FALSE(card.volumeHigh().image().isNull());

    // Back to front, as the card stacks them (the route picker is no widget).
    std::vector<QWidget*> widgets;
    for (QObject* child : card.content().children())
        if (auto* widget = qobject_cast<QWidget*>(child))
            widgets.push_back(widget);
    // Qt keeps the children in stacking order, the last on top. The count includes the retry
    // button and the found banner only because the accessors above have built them; without those
    // calls the list would be shorter and the later positions would shift.
    ASSERT_EQ(widgets.size(), 34U);
    EXPECT_EQ(widgets.front(), &card.artwork());
    EXPECT_EQ(widgets[1], &card.sonar());
    EXPECT_EQ(widgets[9], &card.songIDButton());
    EXPECT_EQ(widgets[10], &card.noticeIcon());
    EXPECT_EQ(widgets[11], &card.noticeLabel());
    EXPECT_EQ(widgets[12], &card.retryButton());
    EXPECT_EQ(widgets[13], &card.progress());
    EXPECT_EQ(widgets[24], &card.skipBubble());
    EXPECT_EQ(widgets[32], &card.lights());
    EXPECT_EQ(widgets.back(), &card.foundBanner());
}

// The symbols drawn ahead for a launch are those the card's buttons draw, at their scale.
TEST(NowPlayingCard, LaunchSymbolsCoverTheButtons)
{
    NowPlayingCard card;
    const std::vector<SymbolImages::Request> symbols = NowPlayingCard::launchSymbols();
    // At least 2 even on a screen with a ratio of 1, while a ratio of 3 stays 3.
    const double scale = std::max(card.playButton().devicePixelRatioF(), 2.0);
    for (GlyphButton* button :
         {&card.moreButton(), &card.favouriteButton(), &card.previousButton(), &card.playButton(), &card.nextButton(),
          &card.skipBackButton(), &card.skipForwardButton(), &card.shuffleButton(), &card.airPlayButton(),
          &card.equalizerButton(), &card.stationsButton(), &card.appearanceButton(), &card.songIDButton()}) {
        SCOPED_TRACE(button->symbolName());
        // All four properties must agree: a symbol drawn ahead at another size, weight or scale
        // counts as missing for the button.
        EXPECT_TRUE(std::any_of(symbols.begin(), symbols.end(), [&](const SymbolImages::Request& symbol) {
            return symbol.name == button->symbolName() && symbol.pointSize == button->pointSize()
                   && symbol.weight == button->weight() && symbol.scale == scale;
        }));
    }
    // The check in the other direction: each name in the launch list must be one that SymbolImages
    // has, so a misspelt entry fails even if no button uses it.
    for (const SymbolImages::Request& symbol : symbols)
        EXPECT_TRUE(SymbolImages::has(symbol.name)) << symbol.name;
}

TEST(NowPlayingCard, AHiddenCardDrawsItsStillOnceAtItsShow)
{
    // Built without the rig, which would send a resize event and apply a state before the first
    // check.
    NowPlayingCard card;
    card.resize(380, 262);
    card.layoutIfNeeded();
    // Nothing is drawn for a card nobody sees, at Qt's stand-in size nor at its own.
    EXPECT_EQ(card.artwork().framesDrawn(), 0);
    EXPECT_EQ(card.titleView().rebuildCount(), 0);
    // Exactly one frame and one title rebuild may follow. A count of 2 would mean that the card
    // drew at one size and then again at another.
    card.show();
    EXPECT_EQ(card.artwork().framesDrawn(), 1);
    EXPECT_EQ(card.titleView().rebuildCount(), 1);
}

TEST(NowPlayingCard, LayoutAtTheStandardWidth)
{
    NowPlayingRig rig;
    ModernPlayerState state = npPlayingState();
    rig.push(state);
    NowPlayingCard& card = rig.card;
    struct Row {
        QWidget* view;
        QRectF frame;
    };
    // Columns hang on the 16 point margin: the text starts 14 after the picture (16 + 92 + 14 =
    // 122) and ends at 364. The transport row is centred on y = 184 and mirrored around x = 190,
    // with button centres 56, 106 and 152 points to each side. The bottom row is centred on y =
    // 236, its four buttons 32 apart. The live bar shares the progress slider's centre line, y =
    // 132, so swapping one for the other moves nothing.
    const Row rows[] = {
        {&card.artwork(), {16, 16, 92, 92}},
        {&card.skipBubble(), {25, 39, 74, 46}},
        {&card.lights(), {25, 25, 52, 12}},
        {&card.moreButton(), {338, 16, 28, 26}},
        {&card.titleView(), {122, 49, 242, 23}},
        {&card.subtitleLabel(), {122, 73, 242, 18}},
        {&card.playButton(), {163, 157, 54, 54}},
        {&card.previousButton(), {63, 163, 42, 42}},
        {&card.nextButton(), {275, 163, 42, 42}},
        {&card.favouriteButton(), {21, 167, 34, 34}},
        {&card.shuffleButton(), {325, 167, 34, 34}},
        {&card.skipBackButton(), {116, 166, 36, 36}},
        {&card.skipForwardButton(), {228, 166, 36, 36}},
        {&card.airPlayButton(), {243, 221, 30, 30}},
        {&card.equalizerButton(), {275, 221, 30, 30}},
        {&card.stationsButton(), {307, 221, 30, 30}},
        {&card.appearanceButton(), {339, 221, 30, 30}},
        {&card.volumeLow(), {15, 225, 16, 22}},
        {&card.volume(), {36, 225, 173, 22}},
        {&card.volumeHigh(), {213, 225, 20, 22}},
        {&card.progress(), {16, 124, 348, 16}},
        {&card.liveBar(), {16, 129, 348, 6}},
        {&card.elapsedLabel(), {16, 142, 80, 14}},
        {&card.remainingLabel(), {284, 142, 80, 14}},
        {&card.songIDButton(), {342, 90.5, 26, 26}},
        {&card.foundBanner(), {114, 45, 254, 64}},
        {&card.sonar(), {0, 0, 380, 262}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(card.frame(*row.view), row.frame) << row.view->metaObject()->className();
    // The sonar view spans the whole card, so it has to be told where the picture is and how round
    // its corners are.
    EXPECT_EQ(card.sonar().artworkRect(), QRectF(16, 16, 92, 92));
    EXPECT_EQ(card.sonar().cornerRadius(), 14);
    EXPECT_EQ(card.airPlay().picker().geometry(), QRect(243, 221, 30, 30));
    // The format label follows the badge and stops short of the song-ID button.
    const QRectF badge = card.frame(card.sourceBadge());
    EXPECT_EQ(badge.topLeft(), QPointF(122, 95));
    // The label starts 8 points after the badge and its limit is x = 340, 2 before the song-ID
    // button. A badge 60 wide puts it at 190 with a width of 150.
    EXPECT_EQ(card.frame(card.formatLabel()), QRectF(130 + badge.width(), 96, 340 - 130 - badge.width(), 15));

    // A long genre name is capped at T - 34.
    state.genre = std::string(200, 'W');
    rig.push(state);
    // T is the title's width of 242, and 242 - 34 = 208. The 200 letters would need far more.
    EXPECT_EQ(card.frame(card.genreButton()).width(), 208);
    // A wide badge and the song-ID button leave the format label no room, never a negative one.
    card.resize(200, 262);
    // The card loses 180 points. If the label's limit follows the right edge it falls from 340 to
    // 160, while the label still starts at 130 plus the badge's width, so a badge wider than 30
    // would give a negative width without the clamp.
    QResizeEvent narrow(card.size(), QSize(380, 262));
    QCoreApplication::sendEvent(&card, &narrow);
    card.layoutIfNeeded();
    EXPECT_EQ(card.frame(card.formatLabel()).width(), 0);
}

TEST(NowPlayingCard, PictureClicksLightsAndChip)
{
    NowPlayingRig rig;
    NowPlayingCard& card = rig.card;
    ModernPlayerState state = npPlayingState();
    state.visualizer = ModernPlayerState::Visualizer::rotate;
    rig.push(state);
    // Remembered because the click changes the picture's mode at once, before a state comes back;
    // the event reports the same click to the player.
    const auto before = card.artwork().renderer().mode();
    card.artwork().onClick();
    EXPECT_NE(card.artwork().renderer().mode(), before);
    ASSERT_EQ(rig.events.size(), 1U);
    EXPECT_EQ(rig.events.back(), ModernEvent(ModernEvent::CycleVisualizer{}));

    state.visualizer = ModernPlayerState::Visualizer::spectrum;
    rig.push(state);
    // The strip is first built here, after the push, so it also has to pick up the card's current
    // visualizer. After the click its picture is in the pushed mode and one more event has been
    // sent.
    card.mini().artwork().onClick();
    EXPECT_EQ(card.mini().artwork().renderer().mode(), ModernPlayerState::Visualizer::spectrum);
    ASSERT_EQ(rig.events.size(), 2U);
    EXPECT_EQ(rig.events.back(), ModernEvent(ModernEvent::CycleVisualizer{}));

    card.lights().press(WindowLights::Light::close);
    card.lights().press(WindowLights::Light::minimize);
    // The mini light has its own callback. The log therefore holds four entries after three
    // lights: two picture clicks, the close and the minimize.
    int minis = 0;
    card.onMiniButton = [&] { ++minis; };
    card.lights().press(WindowLights::Light::mini);
    ASSERT_EQ(rig.events.size(), 4U);
    EXPECT_EQ(rig.events[2], ModernEvent(ModernEvent::Close{}));
    EXPECT_EQ(rig.events[3], ModernEvent(ModernEvent::Minimize{}));
    EXPECT_EQ(minis, 1);

    npClick(card.genreButton());
    ASSERT_EQ(rig.events.size(), 5U);
    // The event carries a position, worked out here with the same helper from the button's current
    // place, so the comparison covers the anchor as well as the kind of event.
    EXPECT_EQ(rig.events.back(), ModernEvent(ModernEvent::GenreMenu{menuAnchorBelow(card.genreButton())}));
}

TEST(NowPlayingCard, ButtonsSendTheirEvents)
{
    NowPlayingRig rig;
    NowPlayingCard& card = rig.card;
    rig.push(npPlayingState());
    std::vector<ModernPanel> panels;
    // Panel and appearance buttons report through these callbacks instead of onEvent, so they are
    // collected apart and clicked outside the table.
    card.onPanelButton = [&](ModernPanel panel) { panels.push_back(panel); };
    QWidget* anchor = nullptr;
    card.onAppearanceButton = [&](QWidget* view) { anchor = view; };
    struct Row {
        GlyphButton* button;
        ModernEvent event;
    };
    const Row rows[] = {
        {&card.favouriteButton(), ModernEvent::Favourite{}},   {&card.previousButton(), ModernEvent::Previous{}},
        {&card.playButton(), ModernEvent::PlayPause{}},        {&card.nextButton(), ModernEvent::Next{}},
        {&card.skipBackButton(), ModernEvent::Skip{false}},    {&card.skipForwardButton(), ModernEvent::Skip{true}},
        {&card.shuffleButton(), ModernEvent::ToggleShuffle{}}, {&card.songIDButton(), ModernEvent::IdentifySong{}},
    };
    for (const Row& row : rows) {
        // Cleared for each row, so the size check proves that one click sends one event and not
        // merely that the right one is among them.
        rig.events.clear();
        npClick(*row.button);
        ASSERT_EQ(rig.events.size(), 1U) << row.button->symbolName();
        EXPECT_EQ(rig.events.front(), row.event) << row.button->symbolName();
    }
    npClick(card.equalizerButton());
    npClick(card.stationsButton());
    EXPECT_EQ(panels, (std::vector<ModernPanel>{ModernPanel::equalizer, ModernPanel::stations}));
    // Only setPanelOpen lights them.
    EXPECT_FALSE(card.equalizerButton().isOn());
    EXPECT_FALSE(card.stationsButton().isOn());
    // A click only asks for a panel. The lit state follows this call, so the button shows what is
    // open and not what was pressed.
    card.setPanelOpen(ModernPanel::stations, true);
    EXPECT_TRUE(card.stationsButton().isOn());
    EXPECT_EQ(card.stationsButton().accessibleValue(), "1");
    EXPECT_TRUE(card.isPanelOpen(ModernPanel::stations));
    npClick(card.appearanceButton());
    // The callback hands over the button itself, so its receiver knows which view to anchor to.
    EXPECT_EQ(anchor, &card.appearanceButton());

    rig.events.clear();
    // The labels' click handlers are called directly, without mouse events. Either label switches
    // the time display.
    card.elapsedLabel().onClick();
    card.remainingLabel().onClick();
    EXPECT_EQ(rig.events,
              (std::vector<ModernEvent>{ModernEvent::ToggleTimeDisplay{}, ModernEvent::ToggleTimeDisplay{}}));
}

TEST(NowPlayingCard, SlidersScrubAndSetTheVolume)
{
    NowPlayingRig rig;
    NowPlayingCard& card = rig.card;
    ModernPlayerState state = npPlayingState();
    rig.push(state);
    // Dragging is only previewed: 0.6 of 300 seconds puts 3:00 in the elapsed label and sends
    // nothing. The seek goes out once, at the end of the drag, and carries the fraction 0.65, not
    // seconds.
    card.progress().set(0.5, ModernSlider::Phase::began);
    card.progress().set(0.6, ModernSlider::Phase::changed);
    EXPECT_TRUE(rig.events.empty());
    EXPECT_EQ(card.elapsedLabel().text(), "3:00");
    card.progress().set(0.65, ModernSlider::Phase::ended);
    ASSERT_EQ(rig.events.size(), 1U);
    EXPECT_EQ(rig.events.front(), ModernEvent(ModernEvent::Seek{0.65}));
    EXPECT_FALSE(card.scrubbing());

    // Nothing at all when the stream cannot seek.
    rig.events.clear();
    state.canSeek = false;
    // The same kind of drag again, now with seeking off; neither its start nor its end may send an
    // event.
    rig.push(state);
    card.progress().set(0.2, ModernSlider::Phase::began);
    card.progress().set(0.25, ModernSlider::Phase::ended);
    EXPECT_TRUE(rig.events.empty());

    // Every volume callback, the first included.
    card.volume().set(0.3, ModernSlider::Phase::began);
    // Unlike the progress slider, the volume does not wait for the end of the drag: three calls
    // give three events, each with its own value.
    card.volume().set(0.4, ModernSlider::Phase::changed);
    card.volume().set(0.45, ModernSlider::Phase::ended);
    EXPECT_EQ(rig.events, (std::vector<ModernEvent>{ModernEvent::Volume{0.3}, ModernEvent::Volume{0.4},
                                                    ModernEvent::Volume{0.45}}));
}

TEST(NowPlayingCard, MiniPlayerEventsPassThrough)
{
    NowPlayingRig rig;
    int minis = 0;
    rig.card.onMiniButton = [&] { ++minis; };
    MiniPlayerView& mini = rig.card.mini();
    // The strip's events must come out of the card's own callback unchanged, the menu position
    // included.
    mini.onEvent(ModernEvent::Next{});
    mini.onEvent(ModernEvent::SongMenu{QPointF(3, 4)});
    // Expanding from the strip runs the same callback as the mini light on the full card, so one
    // handler serves both directions.
    mini.expandButton().action();
    EXPECT_EQ(rig.events, (std::vector<ModernEvent>{ModernEvent::Next{}, ModernEvent::SongMenu{QPointF(3, 4)}}));
    EXPECT_EQ(minis, 1);
}

TEST(NowPlayingCard, SoundOutputStartsTheDesktopSettings)
{
    // A small script named like the real mixer is put in a temporary folder, and that folder
    // becomes the whole PATH during the click. The script records its arguments, which shows both
    // that it was started and how.
    testsupport::TempDir folder;
    const std::filesystem::path record = folder / "arguments";
    const std::filesystem::path program = folder / "pavucontrol";
    {
        // The inner block closes the stream before the script is run: Linux refuses to execute a
        // file that is still open for writing.
        std::ofstream script(program);
        // The script writes to a temporary name and then renames it, so the wait below cannot find
        // a half-written record. It calls mv by its full path because PATH holds nothing but the
        // test folder by then.
        script << "#!/bin/sh\nprintf '%s|' \"$@\" > '" << record.string() << ".tmp'\n/bin/mv '" << record.string()
               << ".tmp' '" << record.string() << "'\n";
    }
    // A new file is not executable by default, and the script could not be started without this.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(folder.path().string()));
    NowPlayingRig rig;
    npClick(rig.card.airPlayButton());
    // Restored straight after the click, before any assertion can leave the test, so later tests
    // keep the real PATH.
    qputenv("PATH", oldPath);
    QElapsedTimer waited;
    waited.start();
    // The program runs as a separate process, so its record appears some time after the click.
    // Events are processed meanwhile, and after 10 seconds the wait gives up and the assertion
    // below reports it.
    while (!std::filesystem::exists(record) && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(std::filesystem::exists(record));
    std::ifstream in(record);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "|"); // printf ran once with no argument: none were passed
    EXPECT_TRUE(rig.events.empty());

    // With neither program on PATH nothing starts.
    qputenv("PATH", QByteArray::fromStdString((folder / "none").string()));
    EXPECT_FALSE(NowPlayingCard::openSoundSettings());
    qputenv("PATH", oldPath);
    // The second command in the list carries an argument of its own, the name of the sound page.
    EXPECT_EQ(NowPlayingCard::soundSettingsCommands().at(1), (QStringList{"gnome-control-center", "sound"}));
}

TEST(NowPlayingCard, TitlesTimesAndTransport)
{
    NowPlayingRig rig;
    NowPlayingCard& card = rig.card;
    ModernPlayerState state = npPlayingState();
    // With 60 of 300 seconds played, 240 are left, shown as -4:00 with the sign.
    state.showsRemaining = true;
    rig.push(state);
    EXPECT_EQ(card.titleView().text(), "Night Drive");
    EXPECT_TRUE(card.titleView().isScrolling());
    EXPECT_EQ(card.genreButton().style(), CapsuleButton::Style::chip);
    EXPECT_EQ(card.genreButton().title(), "Synthwave");
    EXPECT_EQ(card.elapsedLabel().text(), "1:00");
    EXPECT_EQ(card.remainingLabel().text(), "-4:00");
    EXPECT_EQ(card.remainingLabel().toolTip(), "Click to show the time remaining");
    EXPECT_EQ(card.elapsedLabel().toolTip(), "Click to show the time remaining");
    EXPECT_EQ(card.playButton().symbolName(), "pause.fill");
    EXPECT_EQ(card.playButton().accessibleLabel(), "Pause");
    EXPECT_EQ(card.playButton().toolTip(), "Pause (C)");
    EXPECT_DOUBLE_EQ(card.progress().value(), 0.2);

    // Past the end: never a negative time.
    state.elapsed = 320;
    // 320 of 300 seconds would leave -20; the label stops at zero and keeps its minus sign. With
    // the remaining display off, the same label shows the whole duration, 5:00, whatever has
    // elapsed.
    rig.push(state);
    EXPECT_EQ(card.remainingLabel().text(), "-0:00");
    state.showsRemaining = false;
    rig.push(state);
    EXPECT_EQ(card.remainingLabel().text(), "5:00");

    state.title.clear();
    state.playback = ModernPlayerState::Playback::paused;
    state.working = true;
    // The working flag outweighs the paused playback: the button offers Pause while a stream
    // loads. The title does not scroll meanwhile.
    rig.push(state);
    EXPECT_EQ(card.titleView().text(), " ");
    EXPECT_FALSE(card.titleView().isScrolling());
    EXPECT_EQ(card.playButton().symbolName(), "pause.fill");
    EXPECT_TRUE(card.playButton().isWorking());

    state.working = false;
    rig.push(state);
    EXPECT_EQ(card.playButton().symbolName(), "play.fill");
    EXPECT_EQ(card.playButton().toolTip(), "Play (X)");
    EXPECT_FALSE(card.playButton().isWorking());

    // While the knobs are dragged pushes leave them alone, but the elapsed label follows.
    card.progress().set(0.5, ModernSlider::Phase::began);
    // The drag holds the knob at 0.5, so the label shows 150 seconds, 2:30. The pushed 30 seconds
    // would give 0:30 and a value of 0.1, and the knob would jump from under the pointer.
    state.elapsed = 30;
    rig.push(state);
    EXPECT_DOUBLE_EQ(card.progress().value(), 0.5);
    EXPECT_EQ(card.elapsedLabel().text(), "2:30");
}

TEST(NowPlayingCard, LiveStreams)
{
    NowPlayingRig rig;
    NowPlayingCard& card = rig.card;
    ModernPlayerState state = npPlayingState();
    state.isLive = true;
    // A live stream has no length, so the progress slider gives way to the live bar and the
    // elapsed label counts listening time: 75 seconds is 1:15.
    state.duration.reset();
    state.elapsed = 75;
    rig.push(state);
    EXPECT_TRUE(card.progress().isHidden());
    EXPECT_FALSE(card.liveBar().isHidden());
    EXPECT_TRUE(card.liveBar().isSweeping());
    EXPECT_EQ(card.remainingLabel().text(), "LIVE");
    EXPECT_TRUE(card.remainingLabel().isAccent());
    EXPECT_EQ(card.elapsedLabel().text(), "1:15");
    EXPECT_EQ(card.elapsedLabel().toolTip(), "Listening time");

    state.playback = ModernPlayerState::Playback::paused;
    // Pausing only stops the movement; the live bar keeps its place.
    rig.push(state);
    EXPECT_FALSE(card.liveBar().isHidden());
    EXPECT_FALSE(card.liveBar().isSweeping());

    state.playback = ModernPlayerState::Playback::stopped;
    // The state still says live with 75 seconds elapsed, yet stopped playback wins: the slider
    // returns and both times go back to their empty texts.
    rig.push(state);
    EXPECT_FALSE(card.progress().isHidden());
    EXPECT_TRUE(card.liveBar().isHidden());
    EXPECT_EQ(card.elapsedLabel().text(), "0:00");
    EXPECT_EQ(card.remainingLabel().text(), "--:--");
    EXPECT_FALSE(card.remainingLabel().isAccent());
}

TEST(NowPlayingCard, FavouriteBouncesOnlyWithoutForce)
{
    NowPlayingRig rig;
    NowPlayingCard& card = rig.card;
    ModernPlayerState state = npPlayingState();
    rig.push(state);
    state.isFavourite = true;
    // The forced push must bring the heart, label and lit state up to date without the bounce,
    // whose animation is looked up by its key path.
    rig.push(state, true);
    EXPECT_EQ(card.favouriteButton().symbolName(), "heart.fill");
    EXPECT_EQ(card.favouriteButton().accessibleLabel(), "Remove from Favourites");
    EXPECT_TRUE(card.favouriteButton().isOn());
    EXPECT_FALSE(card.favouriteButton().imageView().imageLayer().animations().has("transform.translation.y"));
    state.isFavourite = false;
    // Takes the favourite away first, so that the next push is a real change from off to on; only
    // such an unforced change is expected to bounce.
    rig.push(state);
    EXPECT_EQ(card.favouriteButton().accessibleLabel(), "Favourite");
    state.isFavourite = true;
    rig.push(state);
    EXPECT_TRUE(card.favouriteButton().imageView().imageLayer().animations().has("transform.translation.y"));
}

TEST(NowPlayingCard, SkipBubbleOncePerSerial)
{
    NowPlayingRig rig;
    NowPlayingCard& card = rig.card;
    ModernPlayerState state = npPlayingState();
    state.skip = ModernPlayerState::Skip{true, 30, 1};
    // The forced push carries serial 1 but shows no bubble, and it marks that serial as seen, so
    // pushing it again without force shows nothing either.
    rig.push(state, true);
    EXPECT_TRUE(card.skipBubble().isHidden());
    rig.push(state);
    EXPECT_TRUE(card.skipBubble().isHidden());
    // Direction and seconds stay the same; the new serial alone makes this a second skip. Without
    // it, two equal skips in a row could not be told apart.
    state.skip->serial = 2;
    rig.push(state);
    EXPECT_FALSE(card.skipBubble().isHidden());
    EXPECT_EQ(card.skipBubble().text(), "+30s");
}

TEST(NowPlayingCard, NoticeRow)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        NowPlayingRig rig(dark);
        NowPlayingCard& card = rig.card;
        ModernPlayerState state = npPlayingState();
        // First the plain row, so that the later checks show the notice hiding the badge and the
        // song-ID button.
        rig.push(state);
        EXPECT_FALSE(card.sourceBadge().isHidden());
        EXPECT_FALSE(card.songIDButton().isHidden());
        state.notice = ModernPlayerState::Notice::problem("Stream ended");
        state.offersRetry = true;
        rig.push(state);
        EXPECT_FALSE(card.noticeIcon().isHidden());
        EXPECT_FALSE(card.noticeLabel().isHidden());
        EXPECT_FALSE(card.retryButton().isHidden());
        EXPECT_TRUE(card.sourceBadge().isHidden());
        EXPECT_TRUE(card.formatLabel().isHidden());
        EXPECT_TRUE(card.songIDButton().isHidden());
        EXPECT_EQ(card.noticeLabel().text(), "Stream ended");
        const QColor warning = dark ? QColor(255, 179, 64) : QColor(199, 106, 0);
        EXPECT_EQ(card.noticeIcon().contentTint(), warning);
        EXPECT_EQ(card.noticeLabel().palette().color(QPalette::WindowText), warning);
        // The button's width depends on its title and font, so the frames are worked out from it.
        // With k = 60 the button runs from 304 to 364. The label starts 18 after the column's left
        // edge, leaving room for the icon, is 242 - 18 - 66 = 158 wide and ends at 298, 6 before
        // the button.
        const double k = card.retryButton().fittingWidth();
        EXPECT_EQ(card.frame(card.retryButton()), QRectF(364 - k, 93, k, 21));
        EXPECT_EQ(card.frame(card.noticeLabel()), QRectF(140, 96, 242 - 18 - (k + 6), 16));

        // An information notice uses the same row but must not take the warning colour, and
        // without a retry offer the button goes.
        state.notice = ModernPlayerState::Notice::info("Downloading the engine");
        state.offersRetry = false;
        rig.push(state);
        EXPECT_NE(card.noticeIcon().contentTint(), warning);
        EXPECT_TRUE(card.retryButton().isHidden());

        state.notice.reset();
        rig.push(state);
        EXPECT_TRUE(card.noticeIcon().isHidden());
        EXPECT_FALSE(card.sourceBadge().isHidden());
        EXPECT_FALSE(card.formatLabel().isHidden());
        EXPECT_FALSE(card.songIDButton().isHidden());
    }
}

// The notice's row and the found banner, built at their first use in a card on screen, are
// stacked, placed, coloured and wired as when the card built them with the rest.
TEST(NowPlayingCard, ViewsBuiltAtFirstUseShowAndWork)
{
    // The table's functions hold this by reference, so it has to outlive the table.
    const ModernPlayerState::Song song{"Blue Hour", std::string("Kavinsky Lane")};
    // One row per late-built view: how to make the state need it, how to look at it without
    // building it, and what to expect of it. The lookups return null until the view exists, so
    // frame and palette may be called only after the null check has passed.
    const struct Case {
        const char* name;
        std::function<void(ModernPlayerState&)> use;
        std::function<LayerHost*(NowPlayingCard&)> built;
        // The views just below and above it in the card's stack (none above: later overlays only).
        std::function<std::pair<QWidget*, QWidget*>(NowPlayingCard&)> neighbours;
        std::function<QRectF(NowPlayingCard&)> frame;
        std::function<std::optional<ModernPalette>(NowPlayingCard&)> palette;
        bool isRetry;
    } cases[] = {
        {"retry",
         [](ModernPlayerState& state) {
             state.notice = ModernPlayerState::Notice::problem("Stream ended");
             state.offersRetry = true;
         },
         [](NowPlayingCard& card) -> LayerHost* { return card.builtRetryButton(); },
         [](NowPlayingCard& card) { return std::pair<QWidget*, QWidget*>(&card.noticeLabel(), &card.progress()); },
         [](NowPlayingCard& card) {
             const double k = card.builtRetryButton()->fittingWidth();
             return QRectF(364 - k, 93, k, 21);
         },
         [](NowPlayingCard& card) { return card.builtRetryButton()->palette(); }, true},
        {"banner",
         [&song](ModernPlayerState& state) {
             // In order: the phase, whether the find was automatic, the attempt's number and the
             // song. The banner needs a find that was not automatic.
             state.songID = {NowPlayingPhase::found, false, 2, song};
             state.song = song;
         },
         [](NowPlayingCard& card) -> LayerHost* { return card.builtBanner(); },
         [](NowPlayingCard& card) { return std::pair<QWidget*, QWidget*>(&card.lights(), nullptr); },
         [](NowPlayingCard&) { return QRectF(114, 45, 254, 64); },
         [](NowPlayingCard& card) { return card.builtBanner()->palette(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NowPlayingRig rig;
        NowPlayingCard& card = rig.card;
        // The card has to be on screen: Qt leaves a child added to a visible parent hidden until
        // it is shown itself, so a view built late must be shown explicitly. The visibility checks
        // below catch a missing call.
        card.show();
        ModernPlayerState state = npPlayingState();
        rig.push(state);
        ASSERT_EQ(c.built(card), nullptr);
        c.use(state);
        rig.push(state);
        LayerHost* view = c.built(card);
        ASSERT_NE(view, nullptr);
        EXPECT_FALSE(view->isHidden());
        EXPECT_TRUE(view->isVisible());
        EXPECT_EQ(view->parentWidget(), &card.content());
        EXPECT_EQ(card.frame(*view), c.frame(card));
        // The palette was applied before the view existed, so the card must hand it over when it
        // builds the view.
        EXPECT_EQ(c.palette(card), ModernPalette(ModernTint::blue, SystemAppearance::light));
        std::vector<QWidget*> stack;
        for (QObject* child : card.content().children())
            if (auto* widget = qobject_cast<QWidget*>(child))
                stack.push_back(widget);
        const auto at = std::find(stack.begin(), stack.end(), view);
        ASSERT_NE(at, stack.end());
        // Needed before stepping back to the view below: stepping back from the first element is
        // undefined.
        ASSERT_NE(at, stack.begin());
        // A view created late lands on top of its siblings in Qt, so the card has to put it in its
        // place. The row for the retry button names both neighbours; the banner may have only
        // overlay layers above it.
        const auto [below, above] = c.neighbours(card);
        EXPECT_EQ(*std::prev(at), below);
        if (above)
            EXPECT_EQ(std::next(at) == stack.end() ? nullptr : *std::next(at), above);
        else
            for (auto later = std::next(at); later != stack.end(); ++later)
                EXPECT_NE(qobject_cast<LayerOverlay*>(*later), nullptr) << (*later)->metaObject()->className();

        rig.events.clear();
        // A click proves that the callbacks were connected at the late build as well. For the
        // banner only the kind of event is compared, not its position.
        npClick(*view);
        ASSERT_EQ(rig.events.size(), 1U);
        if (c.isRetry)
            EXPECT_EQ(rig.events.back(), ModernEvent(ModernEvent::Retry{}));
        else
            EXPECT_TRUE(std::holds_alternative<ModernEvent::SongMenu>(rig.events.back()));
    }
}

TEST(NowPlayingCard, SongLineTakesTheBadgeRow)
{
    NowPlayingRig rig;
    NowPlayingCard& card = rig.card;
    ModernPlayerState state = npPlayingState();
    state.song = ModernPlayerState::Song{"Blue Hour", std::string("Kavinsky Lane")};
    // The switch to the song line shows at once in its flag and text, while the alpha and the
    // hiding of the badge are checked only after the fade has been run to its end.
    rig.push(state);
    EXPECT_TRUE(card.showsSongLine());
    EXPECT_FALSE(card.songLine().isHidden());
    EXPECT_EQ(card.songLine().text(), QString::fromUtf8("Kavinsky Lane \u2013 Blue Hour"));
    rig.settle();
    EXPECT_EQ(ViewAlpha::get(card.songLine()), 1);
    EXPECT_TRUE(card.sourceBadge().isHidden());

    // A notice pushes the line out; when it goes the line comes back.
    state.notice = ModernPlayerState::Notice::problem("Buffering");
    // The flag turns false with the push, but the line is still needed for its fade and is hidden
    // only when that ends.
    rig.push(state);
    EXPECT_FALSE(card.showsSongLine());
    rig.settle();
    EXPECT_TRUE(card.songLine().isHidden());
    state.notice.reset();
    // The song stayed in the state all along, so clearing the notice is enough to bring the line
    // back.
    rig.push(state);
    rig.settle();
    EXPECT_TRUE(card.showsSongLine());
    EXPECT_FALSE(card.songLine().isHidden());

    // Without a song the badge returns.
    state.song.reset();
    rig.push(state);
    rig.settle();
    EXPECT_FALSE(card.showsSongLine());
    EXPECT_FALSE(card.sourceBadge().isHidden());
    EXPECT_EQ(ViewAlpha::get(card.sourceBadge()), 1);
}

TEST(NowPlayingCard, SongIdentification)
{
    NowPlayingRig rig;
    NowPlayingCard& card = rig.card;
    ModernPlayerState state = npPlayingState();
    state.songID = {NowPlayingPhase::listening, false, 1, std::nullopt};
    // Listening takes the song line for its own text, though the state has no song yet, and both
    // the button and the sonar show that it is under way.
    rig.push(state);
    EXPECT_TRUE(card.songIDButton().isListening());
    EXPECT_TRUE(card.sonar().isListening());
    EXPECT_EQ(card.songLine().text(), QString::fromUtf8("Listening\u2026"));
    EXPECT_EQ(card.songLine().style(), SongLine::Style::listening);

    // No match after listening shakes the button.
    state.songID.phase = NowPlayingPhase::noMatch;
    // Only the phase changes, the attempt stays number 1: the shake comes from going from
    // listening to no match, and is seen as an animation on the button's own layer.
    rig.push(state);
    EXPECT_FALSE(card.songIDButton().isListening());
    EXPECT_EQ(card.songLine().text(), "No match. Try again in a bit");
    EXPECT_EQ(card.songLine().style(), SongLine::Style::message);
    EXPECT_FALSE(card.songIDButton().layer().animations().isEmpty());
    state.songID.phase = NowPlayingPhase::unavailable;
    rig.push(state);
    EXPECT_EQ(card.songLine().text(), QString::fromUtf8("Song ID isn\u2019t available in this build"));

    // A found song the listener asked for covers the titles and presents the banner.
    ModernPlayerState::Song song{"Blue Hour", std::string("Kavinsky Lane")};
    state.songID = {NowPlayingPhase::found, false, 2, song};
    state.song = song;
    rig.push(state);
    EXPECT_TRUE(card.foundBanner().isShowing());
    // The banner lies over the titles, so they and the song-ID button must have faded out
    // completely by 0.3 seconds.
    rig.time.advance(0.3);
    rig.card.fadeLink().fire();
    EXPECT_EQ(ViewAlpha::get(card.titleView()), 0);
    EXPECT_EQ(ViewAlpha::get(card.subtitleLabel()), 0);
    EXPECT_EQ(card.songIDButton().alpha(), 0);
    // Dismissed, the titles come back; a forced re-apply of the same attempt repeats nothing.
    card.foundBanner().dismiss(false);
    // Attempt 2 is still marked as found in this state. The card has to remember that it presented
    // it, or each later push would bring the banner back.
    rig.push(state, true);
    EXPECT_FALSE(card.foundBanner().isShowing());
    rig.settle();
    EXPECT_EQ(ViewAlpha::get(card.titleView()), 1);

    // An automatic find only updates the song line.
    state.songID = {NowPlayingPhase::found, true, 3, ModernPlayerState::Song{"Other", std::nullopt}};
    // The song has no artist, so the line shows the bare title without a dash.
    state.song = state.songID.song;
    rig.push(state);
    EXPECT_FALSE(card.foundBanner().isShowing());
    EXPECT_EQ(card.songLine().text(), "Other");

    // Stopping playback dismisses the banner.
    state.songID = {NowPlayingPhase::found, false, 4, song};
    // A new attempt number presents the banner again, although the song is the same as in attempt
    // 2.
    rig.push(state);
    EXPECT_TRUE(card.foundBanner().isShowing());
    state.playback = ModernPlayerState::Playback::stopped;
    state.songID = {NowPlayingPhase::idle, false, 5, std::nullopt};
    rig.push(state);
    EXPECT_FALSE(card.foundBanner().isShowing());
}

TEST(NowPlayingCard, ShownArtworks)
{
    NowPlayingRig rig;
    NowPlayingCard& card = rig.card;
    // Both forms are checked: the list holds only the pictures in use, while the pair has fixed
    // places, the card's first and the strip's second, with null for the one not in use.
    EXPECT_EQ(card.shownArtworks(), (std::vector<ArtworkView*>{&card.artwork()}));
    EXPECT_EQ(card.shownArtworkPair(), (std::array<ArtworkView*, 2>{&card.artwork(), nullptr}));
    // The card itself is not on screen in this test, so the choice has to rest on whether each
    // page is hidden, not on whether it can be seen.
    card.content().hide();
    card.mini().show();
    EXPECT_EQ(card.shownArtworks(), (std::vector<ArtworkView*>{&card.mini().artwork()}));
    EXPECT_EQ(card.shownArtworkPair(), (std::array<ArtworkView*, 2>{nullptr, &card.mini().artwork()}));
}

TEST(NowPlayingCard, ElapsedPushRequestsNoLayoutAndNoTooltipChange)
{
    // The elapsed time is pushed every second: it retexts the label and touches nothing else.
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live ? "live" : "with a duration");
        NowPlayingRig rig;
        ModernPlayerState state = npPlayingState();
        state.isLive = live;
        if (live)
            state.duration.reset();
        rig.push(state);
        // Counted after the first push, which may well ask for a layout; only what the next second
        // adds matters.
        const int before = rig.card.layoutRequests();
        // Declared after the rig, so it is destroyed before the card's widgets; Qt drops a
        // destroyed filter from the objects it was watching.
        TooltipChanges tooltips;
        for (QWidget* widget :
             {static_cast<QWidget*>(&rig.card.elapsedLabel()), static_cast<QWidget*>(&rig.card.remainingLabel()),
              static_cast<QWidget*>(&rig.card.playButton())})
            widget->installEventFilter(&tooltips);
        // One second more and nothing else: 61 seconds, so both kinds of stream must show 1:01.
        // Setting an equal tool tip again would already be counted if it sent a change event.
        state.elapsed += 1;
        rig.push(state);
        EXPECT_EQ(rig.card.layoutRequests(), before);
        EXPECT_EQ(tooltips.count, 0);
        EXPECT_EQ(rig.card.elapsedLabel().text(), "1:01");
    }
}

TEST(NowPlayingCard, LightsFollowThePointer)
{
    NowPlayingRig rig;
    EXPECT_FALSE(rig.card.lights().isShown());
    QEnterEvent enter(QPointF(200, 100), QPointF(200, 100), QPointF(200, 100));
    // The pointer events go to the card's content directly, so the test depends neither on a shown
    // window nor on where the real pointer is.
    QCoreApplication::sendEvent(&rig.card.content(), &enter);
    EXPECT_TRUE(rig.card.lights().isShown());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&rig.card.content(), &leave);
    EXPECT_FALSE(rig.card.lights().isShown());
}
