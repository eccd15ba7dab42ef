/*
 * Builds the modern window and controls it: state, tints and appearance come in through setters
 * and go on to the root view, its cards and any popover content. Events from the cards and
 * popovers pass through handle(), which deals with the popover and window side and forwards the
 * rest to the owner's onEvent. The genre popover's closings are reported to the owner, while the
 * appearance popover is merely hidden. Callbacks hold a QPointer to the player, because an owner's
 * handler may destroy it.
 */
#include "ModernUI/Window/ModernPlayer.hpp"

#include "Core/Windowing/WindowLevel.hpp"
#include "ModernUI/Popovers/AppearancePopover.hpp"
#include "ModernUI/Components/Platform/AppearanceProvider.hpp"
#include "ModernUI/Components/Controls/CapsuleButton.hpp"
#include "ModernUI/Components/Layers/DelayedStep.hpp"
#include "ModernUI/Components/Layers/DirectFrames.hpp"
#include "ModernUI/Components/Controls/GlyphButton.hpp"
#include "ModernUI/Cards/EqualizerCard.hpp"
#include "ModernUI/Popovers/GenrePopover.hpp"
#include "ModernUI/Model/ModernGeometry.hpp"
#include "ModernUI/Theme/ModernPalette.hpp"
#include "ModernUI/Window/ModernRootView.hpp"
#include "ModernUI/Window/ModernWindow.hpp"
#include "ModernUI/Motion/FrameClock.hpp"
#include "ModernUI/Motion/MediaClock.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"
#include "ModernUI/Motion/PortalSettings.hpp"
#include "ModernUI/Cards/NowPlayingCard.hpp"
#include "ModernUI/Popovers/PopoverWindow.hpp"
#include "ModernUI/Cards/StationsCard.hpp"
#include "ModernUI/Window/WindowVisibility.hpp"

#include <QPropertyAnimation>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <utility>

namespace modernui {

namespace {

// A genre click this soon after the popover closed itself is the click that closed it.
constexpr double genreReopenGuardSeconds = 0.35;
constexpr double showFadeSeconds = 0.28;
constexpr double hideFadeSeconds = 0.2;
// A closed genre popover left on screen is hidden by then at the latest.
constexpr int closedPopoverHideLimitMs = 250;

// Makes the fade but does not start it. It begins at the current opacity, so a fade that replaces
// a stopped one goes on without a jump: a show stopped at 0.4 fades out from 0.4. The window is
// its parent, so a fade cannot outlive the window it changes.
QPropertyAnimation* fadeWindowOpacity(QWidget& window, double to, double seconds)
{
    auto* fade = new QPropertyAnimation(&window, "windowOpacity", &window);
    fade->setDuration(static_cast<int>(std::lround(seconds * 1000)));
    fade->setStartValue(window.windowOpacity());
    fade->setEndValue(to);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    return fade;
}

// The widget's frame in global coordinates.
QRectF globalFrame(const QWidget& widget)
{
    return {QPointF(widget.mapToGlobal(QPoint(0, 0))), QSizeF(widget.size())};
}

} // namespace

// --- Creation.

ModernPlayer::ModernPlayer(Configuration configuration, std::unique_ptr<WindowList> windows)
    : configuration_(std::move(configuration))
    , windows_(windows ? std::move(windows) : WindowList::platform())
    , saveTask_(std::make_unique<DelayedStep>())
    , appearance_(configuration_.appearance)
    , tints_(configuration_.tints)
{
    // The desktop's appearance and Reduce Motion are known before the window is first drawn or
    // fades in: the first reads of the portal are awaited (briefly) here.
    AppearanceProvider::shared();
    MotionPreference::shared();
    PortalSettings::shared().settle();
    std::optional<ModernLayout> saved;
    if (configuration_.layoutURL)
        saved = ModernLayout::load(*configuration_.layoutURL);
    // A saved layout replaces both configured defaults; they count only when there is no layout
    // path or nothing could be loaded.
    const std::set<ModernPanel> panels = saved ? saved->openPanels() : configuration_.initialPanels;
    const bool mini = saved ? saved->isMini() : configuration_.startsMini;
    const QSizeF size = ModernGeometry::windowSize(panels, mini);

    window_ = new ModernWindow(size);
    root_ = new ModernRootView(size);
    window_->setContentView(root_);
    // Restored through setFloating(), not setAlwaysOnTop(), which would also call layoutChanged()
    // in the middle of construction.
    setFloating(saved && saved->alwaysOnTop);
    installCallbacks();
    // In mini mode the root view still keeps the panels, so leaving it shows them again.
    root_->setLayout(panels, mini, false);
    place(saved, size);
    // Comes before applyPalette(), which reads the window's effective appearance to choose the
    // colours.
    applyWindowAppearance();
    applyPalette();
    startObservers();
    root_->setFocus(Qt::OtherFocusReason);
}

// The hooks are cleared by hand because a QPointer to this player becomes null only in the QObject
// destructor, after this body has run. Until then the guards inside the lambdas still pass, and a
// hook fired by the deletion would run on a half-destroyed player.
ModernPlayer::~ModernPlayer()
{
    stopDriving();
    for (PopoverWindow* popover : {genrePopover_.data(), popover_.data()}) {
        if (popover)
            popover->onWillClose = nullptr;
    }
    // The window takes the root view, the cards and the popover windows with it.
    window_->onClose = nullptr;
    window_->onFirstMouseDown = nullptr;
    window_->onDoubleClick = nullptr;
    root_->onEvent = nullptr;
    root_->onResize = nullptr;
    root_->onAppearanceChange = nullptr;
    root_->setOnHoverOverCard(nullptr);
    delete window_;
}

void ModernPlayer::installCallbacks()
{
    // Captured by value in each lambda below. The widgets keep these callbacks, and a call that
    // comes after the player is gone finds a null pointer and does nothing.
    QPointer<ModernPlayer> self(this);
    const auto handler = [self](const ModernEvent& event) {
        if (self)
            self->handle(event);
    };
    root_->onEvent = handler;
    window_->onClose = [self] {
        if (!self)
            return;
        // Without an owner listening the player closes itself, and the forward below then does
        // nothing. With one, the owner decides what closing means.
        if (!self->onEvent)
            self->close();
        self->forward(ModernEvent::Close{});
    };
    window_->onFirstMouseDown = [self] {
        if (self && self->onNotice)
            self->onNotice("modern window: first click received");
    };
    root_->setOnHoverOverCard([self](QPointF point) {
        if (self)
            self->checkClickRouting(point);
    });
    root_->onResize = [self](QSizeF size) {
        if (!self)
            return;
        // Qt's frame keeps its top-left corner on a resize; the size hint follows the layout. A
        // window that grows past the bottom of its screen moves up into it (the window manager
        // can no longer resize it to fit).
        const bool grows = size.height() > self->window_->height();
        // Changes the window's height, so the comparison for `grows` has to be made before it.
        self->window_->setFixedFrameSize(size.toSize());
        if (grows && self->window_->isVisible())
            self->window_->liftOntoScreen();
        self->window_->update();
    };
    NowPlayingCard& card = root_->nowPlaying();
    card.onEvent = handler;
    card.onPanelButton = [self](ModernPanel panel) {
        if (self)
            self->togglePanel(panel);
    };
    card.onAppearanceButton = [self](QWidget* anchor) {
        if (self)
            self->showAppearancePopover(anchor);
    };
    card.onMiniButton = [self] {
        if (self)
            self->toggleMini();
    };
    window_->onDoubleClick = [self] {
        if (self)
            self->toggleMini();
    };
    root_->equalizer().onEvent = handler;
    root_->stations().onEvent = handler;
}

// --- State.

void ModernPlayer::setState(const ModernPlayerState& state)
{
    // An equal state stops here, so repeated updates cost one comparison. Nothing below touches an
    // open popover: the genre choices come through updateGenrePopover(), and the appearance
    // popover reads `state_` when it is built.
    if (state == state_)
        return;
    state_ = state;
    root_->nowPlaying().apply(state_, false);
    root_->equalizer().apply(state_.equalizer, false);
    root_->stations().apply(state_.stations, state_.currentStation, state_.stationsTitle,
                            state_.playback == ModernPlayerState::Playback::playing);
    updateDisplayLink();
}

void ModernPlayer::setAppearance(ModernAppearance appearance)
{
    if (appearance == appearance_)
        return;
    appearance_ = appearance;
    applyWindowAppearance();
    applyPalette();
}

void ModernPlayer::setTints(const ModernTints& tints)
{
    // Compared before the assignment, which would make the two equal.
    const bool changed = tints != tints_;
    tints_ = tints;
    if (changed)
        applyPalette();
}

void ModernPlayer::setTint(ModernTint tint)
{
    // Replaces only the main tint and keeps the others, then goes through setTints() so that an
    // unchanged value repaints nothing.
    ModernTints next = tints_;
    next.main = tint;
    setTints(next);
}

void ModernPlayer::setOnFilesDropped(std::function<bool(const std::vector<std::filesystem::path>&)> handler)
{
    root_->onFilesDropped = std::move(handler);
}

void ModernPlayer::setPausesWhenOccluded(bool pauses)
{
    pausesWhenOccluded_ = pauses;
    updateDisplayLink();
}

std::set<ModernPanel> ModernPlayer::openPanels() const
{
    return root_->openPanels();
}

bool ModernPlayer::isMini() const
{
    return root_->isMini();
}

bool ModernPlayer::alwaysOnTop() const
{
    // Read back from the window; the player keeps no copy of this setting here.
    return core::WindowLevel::isFloating(*window_);
}

void ModernPlayer::setFloating(bool on)
{
    // The window manager is asked, as for the skinned windows: Qt's own flag would give the window
    // a new X window at its next show.
    core::WindowLevel::forPlatform().setFloating(*window_, on);
}

void ModernPlayer::applyWindowAppearance()
{
    // A popover is a window of its own, so the chosen appearance is set on it separately. One
    // opened later gets it in makePopoverWindow().
    AppearanceProvider::shared().setAppearance(window_, appearance_);
    for (PopoverWindow* popover : {genrePopover_.data(), popover_.data()}) {
        if (popover)
            AppearanceProvider::shared().setAppearance(popover, appearance_);
    }
}

ModernTint ModernPlayer::controlsTint() const
{
    return tints_.controls();
}

bool ModernPlayer::reduceMotion() const
{
    return MotionPreference::reduceMotion();
}

// Brings everything coloured into line with the tints and the effective appearance. The genre
// content takes only the controls tint, while the appearance content takes the whole set. It has
// to run after the appearance has been set on the windows, since it asks the provider for the
// result.
void ModernPlayer::applyPalette()
{
    const SystemAppearance look = AppearanceProvider::shared().effectiveAppearance(window_);
    root_->apply(ModernPalette(tints_, look));
    root_->nowPlaying().apply(state_, true);
    if (genreContent_)
        genreContent_->setTint(controlsTint());
    if (appearanceContent_)
        appearanceContent_->setTints(tints_);
    for (PopoverWindow* popover : {genrePopover_.data(), popover_.data()}) {
        if (popover)
            popover->setDark(AppearanceProvider::shared().effectiveAppearance(popover) == SystemAppearance::dark);
    }
}

// --- Events.

void ModernPlayer::forward(const ModernEvent& event)
{
    if (onEvent)
        onEvent(event);
}

void ModernPlayer::handle(const ModernEvent& event)
{
    QPointer<ModernPlayer> self(this);
    if (std::holds_alternative<ModernEvent::GenreMenu>(event)) {
        // A click on the button while the popover is open closes it. dismissGenrePopover() does
        // not report the closing, so it is reported here, and the click itself is not passed on.
        if (dismissGenrePopover()) {
            forward(ModernEvent::GenrePopoverClosed{});
            return;
        }
        // After a popover closed itself at 10.00 s, a click at 10.20 s is dropped, since 0.20 is
        // below 0.35, and one at 10.40 s goes on to the owner. Only popoverWillClose() sets that
        // time, so closing with the button does not hold back the next click.
        if (MediaClock::shared().now() - genrePopoverDismissedAt_ < genreReopenGuardSeconds)
            return;
        forward(event);
    } else if (std::holds_alternative<ModernEvent::PickGenre>(event)) {
        // The owner hears of the pick while the popover is still open and may close it, or destroy
        // the player, inside the handler. Hence the test of `self`, and no second closing report
        // when the popover is already gone.
        forward(event);
        if (self && dismissGenrePopover())
            forward(ModernEvent::GenrePopoverClosed{});
    } else if (std::holds_alternative<ModernEvent::Minimize>(event)) {
        window_->showMinimized();
        forward(event);
    } else if (std::holds_alternative<ModernEvent::Close>(event)) {
        if (!onEvent)
            close();
        forward(event);
    } else {
        forward(event);
    }
}

// --- Popovers.

PopoverWindow* ModernPlayer::makePopoverWindow(QWidget& content, QSize size)
{
    // Shared by both popovers. The main window becomes the parent and so the final owner. The
    // appearance is set before the effective one is read, and onPopoverWindow runs before the
    // caller pops the window up.
    auto* popover = new PopoverWindow(&content, size, window_);
    QPointer<ModernPlayer> self(this);
    popover->onWillClose = [self](PopoverWindow* closing) {
        if (self)
            self->popoverWillClose(closing);
    };
    AppearanceProvider::shared().setAppearance(popover, appearance_);
    popover->setDark(AppearanceProvider::shared().effectiveAppearance(popover) == SystemAppearance::dark);
    if (onPopoverWindow)
        onPopoverWindow(*popover);
    return popover;
}

// Handles a genre popover that closes by itself. Other popovers fail the comparison and are left
// alone.
void ModernPlayer::popoverWillClose(PopoverWindow* popover)
{
    // Closings the controller starts clear the field first and pass here unnoticed.
    if (!popover || popover != genrePopover_)
        return;
    // The fields are cleared before the event goes out, so an owner that asks
    // isGenrePopoverShown() in its handler gets false. The deletion is deferred because the
    // popover is still running its own closing code.
    genrePopover_ = nullptr;
    genreContent_ = nullptr;
    genrePopoverDismissedAt_ = MediaClock::shared().now();
    popover->deleteLater();
    forward(ModernEvent::GenrePopoverClosed{});
}

// Closes the genre popover without telling the owner; a true result means the caller has to send
// GenrePopoverClosed.
bool ModernPlayer::dismissGenrePopover()
{
    // Emptied before hide(): the closing hook then finds a different pointer in popoverWillClose()
    // and returns, so one closing is not reported twice.
    QPointer<PopoverWindow> popover = std::exchange(genrePopover_, nullptr);
    genreContent_ = nullptr;
    if (!popover)
        return false;
    popover->hide();
    popover->deleteLater();
    return true;
}

// Gives up the genre popover as far as the player is concerned but leaves its window showing until
// hideClosedGenrePopover() or the timer removes it. No closing event is sent; the return value
// tells the caller whether there was one to close.
bool ModernPlayer::closeGenrePopoverLeavingItOnScreen()
{
    // There is room for one leftover window, so an earlier one is removed before the field is used
    // again.
    hideClosedGenrePopover();
    QPointer<PopoverWindow> popover = std::exchange(genrePopover_, nullptr);
    QPointer<GenrePopover> content = std::exchange(genreContent_, nullptr);
    if (!popover)
        return false;
    // Still on screen for a moment: it takes no more picks.
    if (content) {
        content->onEvent = nullptr;
        content->onDismiss = nullptr;
    }
    popover->onWillClose = nullptr;
    closedGenrePopover_ = popover;
    // Bounded, should the caller's moment never come.
    QTimer::singleShot(closedPopoverHideLimitMs, popover, [popover] {
        popover->hide();
        popover->deleteLater();
    });
    return true;
}

void ModernPlayer::hideClosedGenrePopover()
{
    if (QPointer<PopoverWindow> popover = std::exchange(closedGenrePopover_, nullptr)) {
        popover->hide();
        popover->deleteLater();
    }
}

void ModernPlayer::closeAppearancePopover()
{
    // Hides it but keeps both pointers; the window is deleted when the next appearance popover
    // replaces it. For that reason isAppearancePopoverShown() tests visibility as well as the
    // pointer.
    if (popover_ && popover_->isVisible())
        popover_->hide();
}

void ModernPlayer::showAppearancePopover()
{
    // This overload only opens. The one that takes an anchor also closes a popover that is
    // showing, as its button needs.
    if (isAppearancePopoverShown())
        return;
    showAppearancePopover(&root_->nowPlaying().appearanceButton());
}

void ModernPlayer::showAppearancePopover(QWidget* anchor)
{
    if (isAppearancePopoverShown()) {
        closeAppearancePopover();
        return;
    }
    // Makes room for the new popover, and reports the closing if a genre popover was open.
    closeGenrePopover();
    auto* content = new AppearancePopover(appearance_, tints_, state_.visualizer, state_.visualizerInterval,
                                          state_.artworkColors, state_.visualizerEffect);
    QPointer<ModernPlayer> self(this);
    content->onEvent = [self](const ModernEvent& event) {
        if (!self)
            return;
        // The popover is hidden before the owner hears of the switch.
        if (std::holds_alternative<ModernEvent::SwitchToClassic>(event))
            self->closeAppearancePopover();
        self->handle(event);
    };
    // Built first: the preferred size comes with the view.
    QWidget& view = content->view();
    PopoverWindow* popover = makePopoverWindow(view, content->preferredContentSize());
    // Ties the content's life to the popover window, so both go together.
    content->setParent(popover);
    connect(content, &AppearancePopover::preferredContentSizeChanged, popover, &PopoverWindow::setContentSize);
    // Replaces the hidden popover of an earlier opening. Its hook is removed first, so its
    // deletion calls nothing here.
    if (popover_) {
        popover_->onWillClose = nullptr;
        popover_->deleteLater();
    }
    popover_ = popover;
    appearanceContent_ = content;
    // Kept in the card's column, as the genre popover is.
    popover->popUp(anchor ? *anchor : static_cast<QWidget&>(root_->nowPlaying().appearanceButton()), !reduceMotion(),
                   globalFrame(root_->nowPlaying()));
}

bool ModernPlayer::isAppearancePopoverShown() const
{
    return popover_ && popover_->isVisible();
}

AppearancePopover* ModernPlayer::appearancePopover() const
{
    return popover_ ? appearanceContent_.data() : nullptr;
}

bool ModernPlayer::showGenrePopover(const GenreChoices& choices)
{
    // An open popover gets the new choices in place and is not built again.
    if (genrePopover_ && genreContent_) {
        genreContent_->update(choices);
        return true;
    }
    const QWidget& anchor = root_->nowPlaying().genreButton();
    // The popover needs a visible button to hang from. A false result tells the caller that
    // nothing was opened.
    if (!window_->isVisible() || window_->isMinimized() || !anchor.isVisible() || root_->isMini())
        return false;
    if (popover_)
        closeAppearancePopover();
    auto* content = new GenrePopover(choices, controlsTint());
    QPointer<ModernPlayer> self(this);
    content->onEvent = [self](const ModernEvent& event) {
        if (self)
            self->handle(event);
    };
    content->onDismiss = [self] {
        if (self && self->dismissGenrePopover())
            self->forward(ModernEvent::GenrePopoverClosed{});
    };
    // Built first: the preferred size comes with the view.
    QWidget& view = content->view();
    PopoverWindow* popover = makePopoverWindow(view, content->preferredContentSize());
    content->setParent(popover);
    connect(content, &GenrePopover::preferredContentSizeChanged, popover, &PopoverWindow::setContentSize);
    genrePopover_ = popover;
    genreContent_ = content;
    // Lined up with the card it covers, whose width it about has.
    popover->popUp(anchor, !reduceMotion(), globalFrame(root_->nowPlaying()));
    return true;
}

void ModernPlayer::updateGenrePopover(const GenreChoices& choices)
{
    if (genrePopover_ && genreContent_)
        genreContent_->update(choices);
}

bool ModernPlayer::pickInGenrePopover(const std::string& tag)
{
    // False when no popover is open; otherwise the content's own answer.
    return genrePopover_ && genreContent_ ? genreContent_->pick(tag) : false;
}

void ModernPlayer::closeGenrePopover()
{
    hideClosedGenrePopover();
    if (dismissGenrePopover())
        forward(ModernEvent::GenrePopoverClosed{});
}

bool ModernPlayer::isGenrePopoverShown() const
{
    // The pointer is enough here, unlike for the appearance popover, because each way of closing
    // clears it. A closed popover left on screen therefore counts as not shown.
    return !genrePopover_.isNull();
}

std::optional<GenreChoices> ModernPlayer::genrePopoverChoices() const
{
    if (!genrePopover_ || !genreContent_)
        return std::nullopt;
    return genreContent_->choices();
}

GenrePopover* ModernPlayer::genrePopover() const
{
    return genrePopover_ ? genreContent_.data() : nullptr;
}

QWidget* ModernPlayer::popoverWindow() const
{
    if (genrePopover_ && genrePopover_->isVisible())
        return genrePopover_;
    if (popover_ && popover_->isVisible())
        return popover_;
    return nullptr;
}

// --- Panels and mini mode.

void ModernPlayer::togglePanel(ModernPanel panel)
{
    std::set<ModernPanel> panels = root_->openPanels();
    bool mini = root_->isMini();
    // In mini mode a panel button always opens: the panel joins the kept set, even if it is
    // already there, and the window leaves mini mode. Pressing the button of a kept panel thus
    // shows that panel instead of removing it.
    if (mini) {
        panels.insert(panel);
        mini = false;
    } else if (panels.contains(panel)) {
        panels.erase(panel);
    } else {
        panels.insert(panel);
    }
    root_->setLayout(panels, mini, true);
    layoutChanged(false);
}

void ModernPlayer::setPanel(ModernPanel panel, bool open, bool animated)
{
    std::set<ModernPanel> panels = root_->openPanels();
    bool mini = root_->isMini();
    // Opening leaves mini mode, but closing does not: it only changes which panels come back
    // later.
    if (open) {
        panels.insert(panel);
        mini = false;
    } else {
        panels.erase(panel);
    }
    root_->setLayout(panels, mini, animated);
    layoutChanged(false);
}

void ModernPlayer::toggleMini()
{
    applyMini(!root_->isMini(), true);
}

void ModernPlayer::setMini(bool mini, bool animated)
{
    if (root_->isMini() == mini)
        return;
    applyMini(mini, animated);
}

void ModernPlayer::applyMini(bool mini, bool animated)
{
    // The popovers go before the layout changes under their buttons.
    if (mini) {
        closeAppearancePopover();
        closeGenrePopover();
    }
    // The open panels are passed on unchanged, so leaving mini mode brings the same ones back.
    root_->setLayout(root_->openPanels(), mini, animated);
    updateDisplayLink();
    layoutChanged(false);
}

void ModernPlayer::setAlwaysOnTop(bool on)
{
    setFloating(on);
    layoutChanged(false);
}

// --- Showing and hiding.

void ModernPlayer::show(bool activate)
{
    if (windowFade_)
        windowFade_->stop();
    if (window_->isMinimized())
        window_->showNormal();
    window_->setAttribute(Qt::WA_ShowWithoutActivating, !activate);
    // Decided before show() below, which makes the window visible and would turn this false.
    const bool fadesIn = !window_->isVisible() && !reduceMotion();
    if (!window_->isVisible()) {
        // Set before show(), so the window does not appear at full strength for a moment before
        // fading in.
        window_->setWindowOpacity(fadesIn ? 0 : 1);
        window_->show();
    }
    window_->raise();
    if (activate)
        window_->activateWindow();
    if (fadesIn) {
        QPropertyAnimation* fade = fadeWindowOpacity(*window_, 1, showFadeSeconds);
        QPointer<ModernPlayer> self(this);
        // Evaluated again once the fade has ended, besides the call at the end of this method.
        connect(fade, &QPropertyAnimation::finished, this, [self] {
            if (self)
                self->updateDisplayLink();
        });
        windowFade_ = fade;
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    updateDisplayLink();
}

void ModernPlayer::hide(bool animated, std::function<void()> completion)
{
    closeAppearancePopover();
    closeGenrePopover();
    if (windowFade_)
        windowFade_->stop();
    // With no animation, a hidden window or reduced motion, the work is done at once and
    // `completion` runs before this method returns. Otherwise it runs when the fade reaches its
    // end.
    if (animated && window_->isVisible() && !reduceMotion()) {
        QPropertyAnimation* fade = fadeWindowOpacity(*window_, 0, hideFadeSeconds);
        QPointer<ModernWindow> window(window_);
        connect(fade, &QPropertyAnimation::finished, this, [window, completion = std::move(completion)] {
            if (window) {
                window->hide();
                // Restored once the window is hidden, so a later show does not start from a
                // transparent window.
                window->setWindowOpacity(1);
            }
            if (completion)
                completion();
        });
        windowFade_ = fade;
        fade->start(QAbstractAnimation::DeleteWhenStopped);
        return;
    }
    window_->hide();
    window_->setWindowOpacity(1);
    if (completion)
        completion();
}

void ModernPlayer::close()
{
    // Saved first, while the window is still in place and before stopDriving() cancels the delayed
    // save.
    saveLayout();
    closeAppearancePopover();
    closeGenrePopover();
    // Ends the observers, the delayed save, the frame sources and the visibility timer, so none of
    // them works on the hidden window.
    stopDriving();
    root_->stopAnimations();
    if (windowFade_)
        windowFade_->stop();
    window_->hide();
    window_->setWindowOpacity(1);
}

void ModernPlayer::stopDriving()
{
    // The connections are cut before the objects below are released, so no observer runs in
    // between. The destructor calls this too, possibly after close(), so it has to work with the
    // list and pointers already empty.
    for (const QMetaObject::Connection& connection : observers_)
        QObject::disconnect(connection);
    observers_.clear();
    saveTask_->cancel();
    displayLink_.reset();
    directFrames_.reset();
    visibilityTimer_.reset();
}

void ModernPlayer::minimize()
{
    window_->showMinimized();
}

} // namespace modernui
