/*
 * Decides when the visualiser runs, how fast, and what each frame redraws. Window, application and
 * motion signals lead to updateDisplayLink(), which compares the wanted state with the link's
 * paused flag and starts or stops it. A running link calls displayLinkFired(), which fetches a
 * frame from the host, ticks the artwork and the moving views, and goes back to
 * updateDisplayLink() when a visibility check is due. While the link is paused only because the
 * window is covered, a timer makes that check instead. startObservers() has to run first, since it
 * creates the link and the window watch that the rest relies on.
 */
#include "ModernUI/Window/ModernPlayer.hpp"

#include "Core/Numbers.hpp"
#include "Core/ScreenFlip.hpp"
#include "ModernUI/Components/Artwork/ArtworkView.hpp"
#include "ModernUI/Components/Views/LiveBar.hpp"
#include "ModernUI/Components/Views/SonarView.hpp"
#include "ModernUI/Components/Controls/WindowLights.hpp"
#include "ModernUI/Components/Layers/DirectFrames.hpp"
#include "ModernUI/Components/Chrome/GlassCard.hpp"
#include "ModernUI/Components/Layers/LayerHost.hpp"
#include "ModernUI/Components/Views/DancingBars.hpp"
#include "ModernUI/Components/Views/MarqueeView.hpp"
#include "ModernUI/Components/Views/SongLine.hpp"
#include "ModernUI/Cards/MiniPlayerView.hpp"
#include "ModernUI/Window/ModernRootView.hpp"
#include "ModernUI/Window/ModernWindow.hpp"
#include "ModernUI/Motion/FrameClock.hpp"
#include "ModernUI/Motion/MediaClock.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"
#include "ModernUI/Cards/NowPlayingCard.hpp"
#include "ModernUI/Cards/StationsCard.hpp"
#include "ModernUI/Window/WindowEventWatch.hpp"
#include "ModernUI/Window/WindowVisibility.hpp"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace modernui {

namespace {

// A cached uncovered test is trusted this long (media time).
constexpr double uncoveredCacheSeconds = 0.5;
// Serves both forms of the poll: as the timer's interval, and divided by 1000 as the distance to
// the next check in media time.
constexpr int visibilityPollMilliseconds = 1000;
// The link's preferred rate never asks for fewer frames than this as its minimum.
constexpr int linkMinimumRateCap = 30;
constexpr int linkLowestRate = 1;
constexpr int linkHighestRate = 240;

// Spells the booleans of the diagnostics line.
const char* visualizerFlag(bool value)
{
    return value ? "true" : "false";
}

bool visualizerAppIsActive()
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

// The full card's picture, or the mini player's while the card's content is hidden.
const ArtworkView& visualizerShownArtwork(const NowPlayingCard& card)
{
    // The mini strip may exist while the full card is showing, so it is the hidden content that
    // decides which picture counts.
    const MiniPlayerView* mini = card.builtMini();
    return mini && card.content().isHidden() ? mini->artwork() : card.artwork();
}

} // namespace

// --- Observers.

void ModernPlayer::startObservers()
{
    QPointer<ModernPlayer> self(this);
    auto* watch = new WindowEventWatch(*window_, this);
    windowWatch_ = watch;
    observers_.push_back(connect(watch, &WindowEventWatch::visibilityChanged, this, [self] {
        if (self)
            self->updateDisplayLink();
    }));
    // Passing true makes layoutChanged() hold the listener's event back until the delayed save has
    // run, so a window being dragged does not report every step.
    observers_.push_back(connect(watch, &WindowEventWatch::moved, this, [self] {
        if (self)
            self->layoutChanged(true);
    }));
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        observers_.push_back(connect(application, &QGuiApplication::applicationStateChanged, this, [self] {
            if (!self)
                return;
            // The cached answer may be up to half a second old; without this reset the update on
            // the next line could decide from a test made before the application's state changed.
            self->uncoveredCheck_.reset();
            self->updateDisplayLink();
        }));
    }
    root_->onAppearanceChange = [self] {
        if (self)
            self->applyPalette();
    };
    // A changed motion preference affects animations that are already set up, so the titles are
    // rebuilt and the artwork, live bar and stations are refreshed. The mini strip is included
    // only if it has been built.
    observers_.push_back(MotionPreference::onChange(this, [self] {
        if (!self)
            return;
        self->applyPalette();
        NowPlayingCard& card = self->root_->nowPlaying();
        card.titleView().rebuild();
        card.artwork().refreshMotion();
        if (MiniPlayerView* mini = card.builtMini()) {
            mini->titleView().rebuild();
            mini->artwork().refreshMotion();
        }
        card.liveBar().updateSweep();
        self->root_->stations().refreshMotion();
    }));

    // What may lie over the ticking views: the sonar and the window's lights, drawing nothing until
    // they are used (the lights while the pointer is away from the card); the card's rim, drawing
    // nothing away from the card's edge.
    directFrames_ = std::make_unique<DirectFrames>(*window_, [](const QWidget& widget, const QRect& area) {
        // True means the widget draws nothing within the area. Of the layer hosts only the sonar
        // and the lights are asked; any other kind answers false even if it happens to be empty.
        if (GlassCard::rimPaintsNothingIn(widget, area))
            return true;
        const auto* host = qobject_cast<const LayerHost*>(&widget);
        return host && (qobject_cast<const SonarView*>(host) || qobject_cast<const WindowLights*>(host))
               && host->showsNothing();
    });
    displayLink_ = std::make_unique<FrameClock>([self](double now) {
        if (self)
            self->displayLinkFired(now);
    });
    // The link starts paused and gets its rate now; running it is left to updateDisplayLink(),
    // which also tells the host of the change.
    displayLink_->setPaused(true);
    applyFrameRate();
}

// --- The display link.

bool ModernPlayer::visualizerMayRun() const
{
    // The conditions that need no look at other windows. With the visualiser off the link may
    // still run, because cycling artwork colours need ticks too. Being covered is not judged here
    // but in windowCanBeSeen().
    if (state_.playback != ModernPlayerState::Playback::playing || state_.working)
        return false;
    if (state_.visualizer == ModernPlayerState::Visualizer::off && state_.artworkColors != ArtworkColors::cycle)
        return false;
    return window_->isVisible() && !window_->isMinimized();
}

// Can be called at any time and as often as wanted: it works everything out from the current state
// and acts only on a difference. The link's state must be settled before the poll is arranged,
// because the poll's form depends on whether the link ended up paused.
void ModernPlayer::updateDisplayLink()
{
    if (!displayLink_)
        return;
    applyFrameRate();
    const bool mayRun = visualizerMayRun();
    // A tick without a frame lets a picture settle. Both artworks get it, whichever is showing,
    // and the moving views go back to their own frames, as no more link ticks will reach them.
    const auto settlePictures = [this] {
        NowPlayingCard& card = root_->nowPlaying();
        card.artwork().tick(std::nullopt);
        if (MiniPlayerView* mini = card.builtMini())
            mini->artwork().tick(std::nullopt);
        tickMovingViews(false);
    };
    if (mayRun) {
        const bool shouldRun = !pausesWhenOccluded_ || windowCanBeSeen();
        // Equal values mean the link is in the wrong state: paused (true) while it should run
        // (true), or running (false) while it should not (false). The host therefore hears of real
        // changes only, not of every call.
        if (displayLink_->isPaused() == shouldRun) {
            displayLink_->setPaused(!shouldRun);
            if (!shouldRun)
                settlePictures();
            if (onVisualizerChange)
                onVisualizerChange(shouldRun);
        }
    } else if (!displayLink_->isPaused()) {
        displayLink_->setPaused(true);
        settlePictures();
        if (onVisualizerChange)
            onVisualizerChange(false);
    }

    // On X11 nothing tells of a window moving over ours (see WindowEventWatch): the windows above
    // are read again every second, on the link's ticks while it runs (no wake-up of its own).
    const bool polls = pausesWhenOccluded_ && mayRun && !windowReportsVisible();
    // Infinity switches the check off, since no tick time reaches it. With polling on and the
    // media time at 12.0, the first tick at or after 13.0 makes the next check.
    nextVisibilityCheck_ = polls && !displayLink_->isPaused()
                               ? MediaClock::shared().now() + visibilityPollMilliseconds / 1000.0
                               : std::numeric_limits<double>::infinity();
    if (polls && displayLink_->isPaused()) {
        // An existing timer is kept, so that repeated calls do not push its next timeout back.
        if (!visibilityTimer_) {
            auto timer = std::make_unique<QTimer>();
            timer->setInterval(visibilityPollMilliseconds);
            QPointer<ModernPlayer> self(this);
            connect(timer.get(), &QTimer::timeout, this, [self] {
                if (self)
                    self->updateDisplayLink();
            });
            timer->start();
            visibilityTimer_ = std::move(timer);
        }
    } else {
        visibilityTimer_.reset();
    }
}

// False also before the watch exists; callers then fall back on their own tests or the poll.
bool ModernPlayer::windowReportsVisible() const
{
    return windowWatch_ != nullptr && windowWatch_->reportsVisible();
}

// Asks the cheapest sources first and reads the windows above only when the others cannot say yes.
// An active application on the current desktop with the screen unlocked counts as seen without
// that reading, even if another window covers the cards.
bool ModernPlayer::windowCanBeSeen()
{
    if (windowReportsVisible())
        return true;
    const WId id = window_->winId();
    if (visualizerAppIsActive() && windows_->isOnActiveDesktop(id) && !WindowVisibility::screenIsLocked())
        return true;
    // A test made at 10.0 still answers at 10.3 and is repeated from 10.5 on. The poll's interval
    // is longer than this, so each poll reads the windows afresh, while bursts of updates share
    // one reading.
    const double now = MediaClock::shared().now();
    if (uncoveredCheck_ && now - uncoveredCheck_->at < uncoveredCacheSeconds)
        return uncoveredCheck_->uncovered;

    const QScreen* screen = QGuiApplication::primaryScreen();
    const double height = screen ? screen->geometry().height() : 0;
    std::vector<QRectF> areas;
    // Only the cards shown are tested, not the whole window. Their frames are in the root's
    // coordinates and become y-up screen rectangles, whose y is the bottom edge.
    for (const QRectF& frame : root_->shownCardFrames()) {
        const QPointF topLeft = root_->mapToGlobal(frame.topLeft());
        areas.emplace_back(topLeft.x(), core::ScreenFlip::bottomYUp(topLeft.y(), frame.height(), height), frame.width(),
                           frame.height());
    }
    const bool uncovered = WindowVisibility::isUncovered(*windows_, id, areas);
    uncoveredCheck_ = UncoveredCheck{now, uncovered};
    if (!uncovered)
        return false;
    // The notice goes out once; the flag is set even when no listener is there to hear it.
    if (!reportedOcclusionMismatch_) {
        reportedOcclusionMismatch_ = true;
        if (onNotice)
            onNotice("modern window: WindowServer reports the window hidden while it shows; the visualizer checks "
                     "the windows above it instead");
    }
    return true;
}

// Runs after every tick and every update, so a change of artwork or mode takes effect without a
// call of its own. An artwork rate of 60 gives the range (30, 60, 60) and one of 20 gives (20, 20,
// 20). A forced 0 is reported as 0 while the clock runs at the artwork's rate; a forced 500 is
// reported as 500 while the clock gets 240.
void ModernPlayer::applyFrameRate()
{
    if (!displayLink_)
        return;
    const int artworkRate = visualizerShownArtwork(root_->nowPlaying()).framesPerSecond();
    int rate = artworkRate;
    if (const auto forced = fpsOverride())
        rate = static_cast<int>(
            std::clamp<std::int64_t>(*forced, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    if (rate != visualizerFrameRate_) {
        visualizerFrameRate_ = rate;
        frameRateRange_ = FrameRateRange{std::min(rate, linkMinimumRateCap), rate, rate};
    }
    // The clock takes 1...240 frames a second: a rate of 0 or below runs at the artwork's own.
    const int clockRate = std::clamp(rate < linkLowestRate ? artworkRate : rate, linkLowestRate, linkHighestRate);
    // Set only when it differs, as this runs on each tick.
    if (displayLink_->preferredFramesPerSecond() != clockRate)
        displayLink_->setPreferredFramesPerSecond(clockRate);
}

// One tick: fetch the frame, draw, then look after the link itself. A due check goes through
// updateDisplayLink(), which applies the frame rate as well and sets the time of the next check;
// other ticks apply the rate alone.
void ModernPlayer::displayLinkFired(double now)
{
    ++visualizerTicks_;
    // Stands for "no frame" without emptying tickFrame_, whose lists would otherwise lose their
    // room whenever the host has nothing to show.
    static const std::optional<ModernVisualizerFrame> noFrame;
    const std::optional<ModernVisualizerFrame>* given = &noFrame;
    if (visualizerFill) {
        // Made once and then refilled. When the host answers false its contents stay but are not
        // used, because `given` still points at the empty frame.
        if (!tickFrame_)
            tickFrame_.emplace();
        if (visualizerFill(*tickFrame_))
            given = &tickFrame_;
    } else if (visualizerProvider) {
        tickFrame_ = visualizerProvider();
        given = &tickFrame_;
    }
    const std::optional<ModernVisualizerFrame>& frame = *given;
    // An empty list has no maximum to read, so it leaves the peak alone. Here the peak only rises:
    // 0.4, 0.9, 0.6 leaves 0.9.
    if (frame && !frame->bars.empty()) {
        const float peak = *std::max_element(frame->bars.begin(), frame->bars.end());
        if (peak > visualizerPeak_)
            visualizerPeak_ = peak;
    }
    // tick() steps with the time since the view's last tick, or settles without a frame. What the
    // ticks repaint goes straight into the window's store where it can.
    if (directFrames_)
        directFrames_->begin();
    // Either place of the pair can be null and is then skipped. These ticks and those of the
    // moving views must stay between begin() and finish() to be drawn directly.
    for (ArtworkView* view : root_->nowPlaying().shownArtworkPair()) {
        if (view)
            view->tick(frame);
    }
    tickMovingViews(true);
    if (directFrames_)
        directFrames_->finish();
    // (A tick fired by hand while the link is paused is no tick of the poll.)
    if (now >= nextVisibilityCheck_ && !displayLink_->isPaused())
        updateDisplayLink();
    else
        applyFrameRate();
}

void ModernPlayer::tickMovingViews(bool ticking)
{
    NowPlayingCard& card = root_->nowPlaying();
    // One helper for both directions, so that a view which is ticked is also handed back when the
    // link stops; a view added here gets both.
    const auto each = [ticking](LayerHost& view) { ticking ? view.tick() : view.endTicks(); };
    each(card.liveBar());
    each(card.titleView());
    each(card.songLine().bars());
    if (MiniPlayerView* mini = card.builtMini())
        each(mini->titleView());
    StationsCard& stations = root_->stations();
    ticking ? stations.tick() : stations.endTicks();
}

// --- What the host reads.

bool ModernPlayer::isVisualizerRunning() const
{
    return displayLink_ && !displayLink_->isPaused();
}

std::optional<ModernPlayerState::Visualizer> ModernPlayer::visualizerScene() const
{
    // Goes by the picture on show, not by the requested state: none when that view is off,
    // otherwise the mode its renderer is in, which is why the diagnostics list mode and scene
    // separately.
    const ArtworkView& view = visualizerShownArtwork(root_->nowPlaying());
    if (view.mode() == ModernPlayerState::Visualizer::off)
        return std::nullopt;
    return view.renderer().mode();
}

// Reads state without changing it. The "uncovered" item repeats the last cached test, however old,
// or says "unchecked" if there is none; a link that does not exist is listed as paused.
std::string ModernPlayer::visualizerDiagnostics() const
{
    const bool animating = state_.playback == ModernPlayerState::Playback::playing && !state_.working;
    const auto scene = visualizerScene();
    std::string line;
    const auto item = [&line](std::string_view text) {
        if (!line.empty())
            line += ", ";
        line += text;
    };
    item(std::string("animating ") + visualizerFlag(animating));
    item("mode " + std::string(toString(state_.visualizer)));
    item("scene " + (scene ? std::string(toString(*scene)) : std::string("none")));
    item(std::string("visible ") + visualizerFlag(window_->isVisible()));
    item(std::string("app active ") + visualizerFlag(visualizerAppIsActive()));
    item(std::string("screen locked ") + visualizerFlag(WindowVisibility::screenIsLocked()));
    item(std::string("occlusion visible ") + visualizerFlag(windowReportsVisible()));
    item("uncovered "
         + (uncoveredCheck_ ? std::string(visualizerFlag(uncoveredCheck_->uncovered)) : std::string("unchecked")));
    item(std::string("link paused ") + visualizerFlag(!displayLink_ || displayLink_->isPaused()));
    item(std::to_string(visualizerFrameRate_) + " fps");
    return line;
}

std::optional<std::int64_t> ModernPlayer::fpsOverride()
{
    static const std::optional<std::int64_t> value = parseFpsOverride(std::getenv("VARDLE_VISUALIZER_FPS"));
    return value;
}

std::optional<std::int64_t> ModernPlayer::parseFpsOverride(const char* value)
{
    // An unset variable and an empty one both mean no override. For other text the parser decides,
    // and when it returns no number the artwork's rate stays in force.
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return core::Numbers::parseSignedInteger(value);
}

} // namespace modernui
