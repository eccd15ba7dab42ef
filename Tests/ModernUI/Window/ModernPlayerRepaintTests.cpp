// What one display-link tick repaints in the modern window: the picture, not the card, its
// glass or its shadows outside it. Recorded with an event filter on the application's paint events.
#include "ModernUI/Window/ModernPlayer.hpp"

#include "ModernUI/Cards/NowPlayingCard.hpp"
#include "ModernUI/Components/Artwork/ArtworkView.hpp"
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
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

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
        QRect rect; // in the window
    };
    std::vector<Paint> paints;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->window() == &window_) {
                const QRect rect = static_cast<QPaintEvent*>(event)->rect();
                paints.push_back(
                    {widget->metaObject()->className(), QRect(widget->mapTo(&window_, rect.topLeft()), rect.size())});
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
    player_->visualizerProvider = [] { return repaintTestFrame(0.5f); };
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
