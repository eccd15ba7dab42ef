// What one display-link tick repaints in the modern window: the picture, not the card, its
// glass or its shadows outside it. Recorded with an event filter on the application's paint events.
#include "ModernUI/Window/ModernPlayer.hpp"

#include "ModernUI/Cards/NowPlayingCard.hpp"
#include "ModernUI/Components/Artwork/ArtworkView.hpp"
#include "ModernUI/Components/Views/DancingBars.hpp"
#include "ModernUI/Components/Views/LiveBar.hpp"
#include "ModernUI/Components/Views/MarqueeView.hpp"
#include "ModernUI/Components/Views/SongLine.hpp"
#include "ModernUI/Components/Views/TimeLabel.hpp"
#include "ModernUI/Motion/AnimationDriver.hpp"
#include "ModernUI/Motion/FrameClock.hpp"
#include "ModernUI/Motion/MediaClock.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"
#include "ModernUI/Window/ModernRootView.hpp"
#include "ModernUI/Window/ModernWindow.hpp"
#include "ModernUI/Window/WindowVisibility.hpp"

#include <QApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QRect>
#include <QRegion>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace modernui;

namespace {

// Every paint event's rectangle in the window's coordinates, with the widget's class name.
class RepaintRecorder final : public QObject {
public:
    explicit RepaintRecorder(QWidget& window)
        : window_(window)
    {
        qApp->installEventFilter(this);
    }
    ~RepaintRecorder() override { qApp->removeEventFilter(this); }

    struct Paint {
        std::string widget;
        QRect rect;     // in the window
        QRegion region; // the same, its rectangles
    };
    std::vector<Paint> paints;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->window() == &window_) {
                const auto* paint = static_cast<QPaintEvent*>(event);
                const QRect rect = paint->rect();
                const QPoint offset = widget->mapTo(&window_, QPoint());
                paints.push_back(
                    {widget->metaObject()->className(), rect.translated(offset), paint->region().translated(offset)});
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget& window_;
};

ModernVisualizerFrame repaintTestFrame(float level)
{
    return ModernVisualizerFrame(std::vector<float>(19, level), std::nullopt, std::vector<float>(76, 0.1f));
}

class ModernPlayerRepaintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = MediaClock::replaceShared(&clock_);
        MotionPreference::setOverride(true);
        player_ = std::make_unique<ModernPlayer>(ModernPlayer::Configuration{}, WindowList::null());
    }
    void TearDown() override
    {
        player_.reset();
        MotionPreference::setOverride(std::nullopt);
        MediaClock::replaceShared(previous_);
    }

    ManualMediaClock clock_;
    MediaClock* previous_ = nullptr;
    std::unique_ptr<ModernPlayer> player_;
};

} // namespace

TEST_F(ModernPlayerRepaintTest, ATickRepaintsThePictureAndWhatLiesUnderIt)
{
    player_->show(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&player_->window()));
    ModernPlayerState state;
    state.playback = ModernPlayerState::Playback::playing;
    state.visualizer = ModernPlayerState::Visualizer::spectrum;
    player_->setState(state);
    ASSERT_TRUE(player_->isVisualizerRunning());
    // Bars that keep moving: a tick whose picture is the last one's writes nothing.
    int frames = 0;
    player_->visualizerProvider = [&frames] { return repaintTestFrame(++frames % 2 == 0 ? 0.3f : 0.7f); };
    const auto run = [&](int ticks) {
        for (int i = 0; i < ticks; ++i) {
            clock_.advance(1.0 / 60);
            player_->displayLink()->fire();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    };
    run(30); // settle the first frames and the glow
    ArtworkView& artwork = player_->root().nowPlaying().artwork();
    const QRect picture(artwork.mapTo(&player_->window(), artwork.contentRect().topLeft()),
                        artwork.contentRect().size());
    ASSERT_FALSE(picture.isEmpty());
    RepaintRecorder recorder(player_->window());
    run(60);
    int artworkPaints = 0;
    for (const auto& paint : recorder.paints) {
        artworkPaints += paint.widget == "modernui::ArtworkView";
        // Widgets under the picture repaint its rectangle (its corners are round); nothing else.
        EXPECT_TRUE(picture.contains(paint.rect))
            << paint.widget << " repainted " << paint.rect.x() << "," << paint.rect.y() << " " << paint.rect.width()
            << "x" << paint.rect.height() << " outside the picture " << picture.x() << "," << picture.y() << " "
            << picture.width() << "x" << picture.height();
    }
    EXPECT_GE(artworkPaints, 30); // the picture still moves
}

// A live stream with a title too long to fit and a known song: everything that moves (the
// picture, the title, the live bar's light, the song's dancing bars) moves on the link's ticks,
// the driver's frames between ticks paint nothing, and a tick paints inside those views only
// (with the time label when its second changes).
TEST_F(ModernPlayerRepaintTest, ALiveStreamsTickPaintsOnlyWhatMovesAndNothingPaintsBetween)
{
    MotionPreference::setOverride(false);
    player_->show(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&player_->window()));
    ModernPlayerState state;
    state.playback = ModernPlayerState::Playback::playing;
    state.visualizer = ModernPlayerState::Visualizer::spectrum;
    state.isLive = true;
    state.title = "Night Drive - Live at the Harbour Ballroom, the Whole Second Set and the Encore";
    state.subtitle = "Harbour Radio";
    state.genre = "Synthwave"; // a genre chosen: the prompt's breathing glow would move too
    state.song = ModernPlayerState::Song{"Blue Hour", std::string("Kavinsky Lane")};
    player_->setState(state);
    ASSERT_TRUE(player_->isVisualizerRunning());
    player_->visualizerProvider = [] { return repaintTestFrame(0.5f); };
    NowPlayingCard& card = player_->root().nowPlaying();
    const auto settle = [] {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    };
    // A 60 Hz frame of the driver, with or without the link's 30 Hz tick.
    const auto frame = [&](bool ticks) {
        clock_.advance(1.0 / 60);
        if (ticks)
            player_->displayLink()->fire();
        AnimationDriver::shared().frameClock().fire();
        settle();
    };
    for (int i = 0; i < 200; ++i) // past the title's pause, the first frames and the glow
        frame(i % 2 == 0);
    ASSERT_TRUE(card.titleView().scrolls());
    ASSERT_TRUE(card.liveBar().isSweeping());
    ASSERT_TRUE(card.songLine().bars().isDancing());
    const auto inWindow = [&](const QWidget& view) {
        return QRect(view.mapTo(&player_->window(), QPoint()), view.size());
    };
    const QRegion moving = QRegion(inWindow(card.artwork())) | inWindow(card.titleView()) | inWindow(card.liveBar())
                           | inWindow(card.songLine().bars()) | inWindow(card.elapsedLabel());
    RepaintRecorder recorder(player_->window());
    std::vector<std::string> painted;
    for (int i = 0; i < 120; ++i) {
        const auto ticks = player_->visualizerTicks();
        frame(true);
        for (const auto& paint : recorder.paints) {
            const QRect outside = (paint.region - moving).boundingRect();
            EXPECT_TRUE(outside.isEmpty()) << paint.widget << " painted " << outside.x() << "," << outside.y() << " "
                                           << outside.width() << "x" << outside.height() << " outside what moves";
            painted.push_back(paint.widget);
        }
        recorder.paints.clear();
        // The driver's frame between ticks (unless the link's own timer ticked meanwhile: the
        // display link also runs on the wall clock).
        frame(false);
        if (player_->visualizerTicks() == ticks + 1) {
            for (const auto& paint : recorder.paints)
                ADD_FAILURE() << "frame " << i << ": " << paint.widget << " painted between ticks";
        }
        recorder.paints.clear();
    }
    for (const char* mover :
         {"modernui::ArtworkView", "modernui::MarqueeView", "modernui::LiveBar", "modernui::DancingBars"})
        EXPECT_NE(std::find(painted.begin(), painted.end(), mover), painted.end()) << mover << " never moved";
}
