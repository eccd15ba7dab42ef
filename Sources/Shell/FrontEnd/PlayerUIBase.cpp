/*
 * Runs the pop-up menus of a player UI and keeps the record of which one is open. A request passes
 * from popUp through a zero timer to track, which blocks in QMenu::exec; the open menu, its kind
 * and its anchor are shared state that closing clears. Session snapshots, a watchdog in automation
 * runs and a hover delay act on that state from outside the menu's own loop. Nested event loops
 * mean almost anything can happen during exec, so pointers are guarded and state is set before
 * blocking and checked again afterwards.
 */
#include "Shell/FrontEnd/PlayerUIBase.hpp"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include "Core/Monotonic.hpp"
#include "Shell/App/AppContext.hpp"
#include "Shell/Menus/AppMenus.hpp"
#include "Shell/Menus/GenreMenuBuilder.hpp"
#include "Shell/Menus/MenuDump.hpp"
#include "Shell/Menus/MenuItem.hpp"
#include "Shell/Menus/PlayerMenu.hpp"

namespace shell {

namespace {

// Set on a menu once this object listens to its aboutToShow, aboutToHide and hovered.
constexpr const char* delegateProperty = "vardleMenuDelegate";

// The fallback differs by caller: recordOpened passes the menu's kind, recordSelection passes "-".
std::string anchorName(const std::optional<GenreMenuAnchor>& anchor, std::string_view none)
{
    return anchor ? std::string(toString(*anchor)) : std::string(none);
}

} // namespace

PlayerUIBase::PlayerUIBase(AppContext& context, bool automation, std::shared_ptr<core::Sleeper> sleeper)
    : context_(context)
    , isAutomation_(automation)
    , log_(core::Log::logger("ui"))
    , sleeper_(sleeper ? std::move(sleeper) : std::make_shared<core::TimerSleeper>())
    , popUpTimer_(new QTimer(this))
    , autoOpenTimer_(new QTimer(this))
{
    popUpTimer_->setSingleShot(true);
    connect(popUpTimer_, &QTimer::timeout, this, [this] { popUpPending(); });
    autoOpenTimer_->setSingleShot(true);
    connect(autoOpenTimer_, &QTimer::timeout, this, [this] { autoOpenGenreMenu(); });
    QPointer<PlayerUIBase> self(this);
    // At once, even ahead of a pick's load: a genre started elsewhere closes the picker in the
    // same turn as its command.
    sessionObserver_ = context_.observe(
        [self](const playback::PlayerSnapshot& snapshot) {
            if (self)
                self->followSession(snapshot);
        },
        AppContext::Delivery::atOnce);
}

// Cancelling the tokens ends a sleeping hover or watchdog coroutine when it wakes; both also hold
// a QPointer, so neither touches the destroyed object.
PlayerUIBase::~PlayerUIBase()
{
    if (sessionObserver_)
        context_.removeObserver(*sessionObserver_);
    if (hoverTask_)
        hoverTask_->cancel();
    if (menuWatchdog_)
        menuWatchdog_->cancel();
}

// ---- what the UIs override ----

QWidget* PlayerUIBase::sheetWindow() const
{
    return nullptr;
}

// A default QPoint is 0, 0 in global coordinates, so a UI with a real anchor must override this.
QPoint PlayerUIBase::genreMenuAnchorPoint() const
{
    return {};
}

QPoint PlayerUIBase::presetsMenuAnchorPoint() const
{
    return {};
}

void PlayerUIBase::render(const std::optional<playback::PlayerSnapshot>&) { }

void PlayerUIBase::publishDebugState() { }

std::optional<SkinEntry> PlayerUIBase::aboutSkin() const
{
    return std::nullopt;
}

// openMenu_ is a QPointer, so a menu deleted by other means counts as closed too. A picker that is
// not a QMenu never sets it; a UI with one has to override this.
bool PlayerUIBase::menuIsOpen() const
{
    return openMenu_ != nullptr;
}

// ---- pop-ups ----

void PlayerUIBase::openGenreMenu(GenreMenuAnchor anchor, std::optional<QPoint> point)
{
    auto menu = genreMenu();
    popUp(std::move(menu), point ? *point : genreMenuAnchorPoint(), "genre", anchor);
}

void PlayerUIBase::popUp(std::unique_ptr<QMenu> menu, QPoint point, std::string kind,
                         std::optional<GenreMenuAnchor> anchor)
{
    // Returning here destroys the passed menu and leaves one that is already open alone.
    if (context_.isShutDown() || !menu)
        return;
    // Must come before the assignment below, because cancelMenuTracking also drops pendingPopUp_
    // and stops the timer.
    if (menuIsOpen() || pendingPopUp_)
        cancelMenuTracking();
    pendingPopUp_ = PendingPopUp{std::move(menu), point, std::move(kind), anchor};
    popUpTimer_->start(0);
}

void PlayerUIBase::popUpPending()
{
    if (!pendingPopUp_)
        return;
    // cancelMenuTracking clears openMenu_ at once, but exec has not returned yet. The depth is
    // what shows that, so the pop-up waits and looks again every 20 ms.
    if (trackingDepth_ > 0) {
        // The last menu's loop is still unwinding.
        popUpTimer_->start(popUpRecheckMs);
        return;
    }
    // The slot is emptied before tracking, since track blocks and a popUp made from inside the
    // menu's loop needs it for the next request.
    PendingPopUp pending = std::move(*pendingPopUp_);
    pendingPopUp_.reset();
    track(std::move(pending.menu), pending.point, pending.kind, pending.anchor);
}

void PlayerUIBase::track(std::unique_ptr<QMenu> menu, QPoint point, const std::string& kind,
                         std::optional<GenreMenuAnchor> anchor)
{
    // Checked again because the event loop has run since popUp accepted the menu. On return the
    // menu is destroyed unseen.
    if (context_.isShutDown() || menuIsOpen() || trackingDepth_ != 0)
        return;
    trackingDepth_ = 1;
    QMenu* raw = menu.get();
    openMenu_ = raw;
    openMenuKind_ = kind;
    openMenuAnchor_ = anchor;
    becomeDelegate(*raw);
    if (anchor == GenreMenuAnchor::autoAnchor) {
        menuAutoOpened_ = true;
        publishDebugState();
    }
    // Recording, publishing and arming the watchdog all come before exec, which returns only once
    // the menu has closed.
    if (isAutomation_)
        recordOpened(*raw, kind, anchor);
    publishDebugState();
    armMenuWatchdog();

    // This object may be destroyed while exec runs its nested loop. After it, no member may be
    // touched until self has been checked; the menu is a local and can be released first.
    QPointer<PlayerUIBase> self(this);
    raw->exec(point);
    // Items of the menu may still be in use by the code that closed it.
    menu.release()->deleteLater();
    if (!self)
        return;
    // Still equal after an ordinary closing whose deferred menuDidClose has not run. After
    // cancelMenuTracking it is already null, and menuClosed is not called a second time.
    if (openMenu_ == raw)
        menuClosed();
    trackingDepth_ -= 1;
}

void PlayerUIBase::recordOpened(QMenu& menu, const std::string& kind, std::optional<GenreMenuAnchor> anchor)
{
    nlohmann::json record = {{"kind", kind}, {"anchor", anchorName(anchor, kind)}};
    if (kind == "genre") {
        record["genreMenu"] = json(MenuDump::genreNodes(menu));
    } else {
        // For other kinds, only the first top-level entry titled "Genre" is looked at, and it adds
        // nodes only if it has a submenu.
        for (QAction* item : menu.actions()) {
            if (MenuItem::title(*item) == "Genre") {
                if (item->menu())
                    record["genreMenu"] = json(MenuDump::genreNodes(*item->menu()));
                break;
            }
        }
    }
    openedMenus_.push_back(std::move(record));
}

// ---- the first-launch opening ----

void PlayerUIBase::openGenreMenuSoon()
{
    scheduleAutoOpen();
}

void PlayerUIBase::scheduleAutoOpen()
{
    // Starting a running timer restarts it: two calls 200 ms apart give one opening, 700 ms after
    // the first call.
    autoOpenTimer_->start(autoOpenDelayMs);
}

void PlayerUIBase::autoOpenGenreMenu()
{
    // An opening skipped here leaves genreMenuShown unchanged. Past this point the flag is set
    // even if the pop-up is cancelled before it appears.
    if (context_.isShutDown() || menuIsOpen())
        return;
    context_.editSettings([](playback::AppSettings& settings) { settings.genreMenuShown = true; });
    context_.scheduleSettingsSave();
    openGenreMenu(GenreMenuAnchor::autoAnchor, std::nullopt);
}

void PlayerUIBase::followSession(const playback::PlayerSnapshot& snapshot)
{
    // Only a change counts as a start: from genre A to B, from none to A, or favourites mode going
    // on. A repeated snapshot of A, or a genre ending, does not.
    const bool started =
        (snapshot.genre && snapshot.genre != sessionGenre_) || (snapshot.favouritesMode && !sessionFavourites_);
    // Stored even when nothing started, so that a genre that ends and then comes back counts as a
    // new start.
    sessionGenre_ = snapshot.genre;
    sessionFavourites_ = snapshot.favouritesMode;
    if (!started)
        return;
    // Playback that starts elsewhere (a forwarded command, the tray, a media key) makes the
    // picker's choice moot: it closes, as a choice made in it does, and a first-launch opening
    // still to come does not happen.
    const bool genrePicker =
        openMenuKind_ == "genre" || (pendingPopUp_ && pendingPopUp_->kind == "genre") || autoOpenTimer_->isActive();
    if (genrePicker)
        closeGenrePickerForPlaybackElsewhere();
}

void PlayerUIBase::closeGenrePickerForPlaybackElsewhere()
{
    cancelMenuTracking();
}

// Does track's bookkeeping without a menu or a loop: openMenu_ and trackingDepth_ stay untouched.
// Availability is refreshed here because menuWillOpen, which does it for a QMenu, is not involved.
void PlayerUIBase::genrePickerOpened(GenreMenuAnchor anchor, const std::vector<MenuNode>& nodes)
{
    openMenuKind_ = "genre";
    openMenuAnchor_ = anchor;
    if (anchor == GenreMenuAnchor::autoAnchor) {
        menuAutoOpened_ = true;
        publishDebugState();
    }
    if (isAutomation_)
        openedMenus_.push_back({{"kind", "genre"}, {"anchor", toString(anchor)}, {"genreMenu", json(nodes)}});
    context_.refreshAvailability();
    publishDebugState();
    armMenuWatchdog();
}

void PlayerUIBase::pickGenre()
{
    openGenreMenu(GenreMenuAnchor::marquee, std::nullopt);
}

void PlayerUIBase::showPlaylist() { }

void PlayerUIBase::cancelMenuTracking()
{
    autoOpenTimer_->stop();
    popUpTimer_->stop();
    pendingPopUp_.reset();
    // The state is cleared here rather than left to menuDidClose, which acts a turn later, so
    // callers find no open menu on return. openMenu_ can be null when an override of menuIsOpen
    // reports another kind of picker.
    if (menuIsOpen()) {
        if (QMenu* menu = openMenu_)
            menu->close();
        menuClosed();
    }
}

void PlayerUIBase::armMenuWatchdog()
{
    if (menuWatchdog_)
        menuWatchdog_->cancel();
    if (!isAutomation_)
        return;
    // A new source for each opening: the previous coroutine holds the old, cancelled token and
    // cannot close the menu that follows.
    menuWatchdog_.emplace();
    // Everything is passed as a parameter because parameters are copied into the coroutine frame,
    // while captures would die with the temporary lambda at the first suspension.
    [](QPointer<PlayerUIBase> self, std::shared_ptr<core::Sleeper> sleeper,
       core::CancellationToken token) -> QCoro::Task<> {
        const auto slept = co_await sleeper->sleep(menuWatchdogSeconds, token);
        if (!slept || token.isCancelled() || !self || !self->menuIsOpen())
            co_return;
        self->log_.notice("automation: closing a menu left open for 15 s");
        self->cancelMenuTracking();
    }(QPointer<PlayerUIBase>(this), sleeper_, menuWatchdog_->token());
}

void PlayerUIBase::menuClosed()
{
    forgetOpenMenu();
    publishDebugState();
}

void PlayerUIBase::forgetOpenMenu()
{
    openMenu_ = nullptr;
    openMenuKind_.reset();
    openMenuAnchor_.reset();
    // Stops a hover still being timed, so no genre is resolved ahead once the menu is gone.
    if (hoverTask_)
        hoverTask_->cancel();
    if (menuWatchdog_)
        menuWatchdog_->cancel();
}

void PlayerUIBase::markMenuAutoOpened()
{
    menuAutoOpened_ = true;
}

// ---- the menu delegate ----

void PlayerUIBase::becomeDelegate(QMenu& menu)
{
    // genreMenu connects its menu and track asks again for the same one; without this mark each
    // signal would be handled twice.
    if (menu.property(delegateProperty).isValid())
        return;
    menu.setProperty(delegateProperty, true);
    QMenu* raw = &menu;
    connect(raw, &QMenu::aboutToShow, this, [this, raw] { menuWillOpen(raw); });
    connect(raw, &QMenu::aboutToHide, this, [this, raw] { menuDidClose(raw); });
    connect(raw, &QMenu::hovered, this, [this, raw](QAction* item) { menuWillHighlight(raw, item); });
}

void PlayerUIBase::menuWillOpen(QMenu* menu)
{
    if (menu && menu->title() == "Genre")
        context_.refreshAvailability();
}

void PlayerUIBase::menuDidClose(QMenu* menu)
{
    // Ignores menus other than the tracked one, and a menu cancelMenuTracking is closing after the
    // state was already cleared.
    if (!menu || menu != openMenu_)
        return;
    // Qt hides a menu before it triggers the chosen action. Clearing the state now would lose
    // openMenuAnchor_, which genreChosen still reads, so it waits a turn.
    QPointer<QMenu> closing(menu);
    QTimer::singleShot(0, this, [this, closing] {
        // closing is tested first because two null pointers would compare equal.
        if (closing && closing == openMenu_)
            menuClosed();
    });
}

void PlayerUIBase::menuWillHighlight(QMenu*, QAction* item)
{
    std::optional<GenreMenuChoice> choice;
    // A disabled entry leaves the choice empty, which still ends the hover on the previous entry.
    if (item && item->isEnabled())
        choice = GenreMenuChoice::fromAction(item);
    startHover(choice);
}

void PlayerUIBase::genreHighlighted(const std::optional<GenreMenuChoice>& choice)
{
    startHover(choice);
}

void PlayerUIBase::startHover(const std::optional<GenreMenuChoice>& choice)
{
    // Cancelled before the genre is looked at, so moving to an entry without one also stops the
    // wait. With 0.2 s on A and then a rest on B, only B is resolved, 0.3 s after it was reached.
    if (hoverTask_)
        hoverTask_->cancel();
    const std::optional<catalog::GenreID> genre = choice ? choice->genreID() : std::nullopt;
    if (!genre)
        return;
    hoverTask_.emplace();
    [](QPointer<PlayerUIBase> self, std::shared_ptr<core::Sleeper> sleeper, core::CancellationToken token,
       catalog::GenreID genre) -> QCoro::Task<> {
        const auto slept = co_await sleeper->sleep(hoverSeconds, token);
        if (!slept || token.isCancelled() || !self)
            co_return;
        self->preresolve(genre);
    }(QPointer<PlayerUIBase>(this), sleeper_, hoverTask_->token(), *genre);
}

void PlayerUIBase::preresolve(const catalog::GenreID& genre)
{
    context_.controller().preresolve(genre);
}

void PlayerUIBase::fillDebugInfo(playback::AppUIDebugInfo& ui) const
{
    const playback::AppSettings& settings = context_.settings();
    // Stays true after the menu closes; nothing in these methods sets it back.
    ui.menuAutoOpened = menuAutoOpened_;
    ui.openMenu = openMenuKind_;
    // The live values come from the controller, the auto flag and the preset from the settings.
    const audio::EQSettings& equalizer = context_.controller().equalizer();
    ui.equalizer = playback::AppUIDebugInfo::Equalizer{
        equalizer.enabled, settings.eqAuto, equalizer.preamp,
        std::vector<double>(equalizer.bands.begin(), equalizer.bands.end()), settings.eqPreset};
    ui.timeDisplay = settings.timeRemaining ? "remaining" : "elapsed";
    ui.lastSheet = lastSheet_;
    ui.sheetOpen = sheetOpen_;
}

std::optional<audio::VisualiserFrame> PlayerUIBase::analyseVisualiser()
{
    // Tried again on each call until a bridge exists; after that the same analyser is kept, tied
    // to the bridge it was made with.
    if (!analyser_) {
        if (const audio::RenderBridge* bridge = context_.controller().renderBridge())
            analyser_ = std::make_unique<audio::VisualiserAnalyser>(bridge, audio::VisualiserAnalyser::Settings{});
    }
    if (!analyser_)
        return std::nullopt;
    return analyser_->analyse(core::monotonicNanos());
}

// ---- the Genre menu ----

std::unique_ptr<QMenu> PlayerUIBase::genreMenu()
{
    auto menu = std::make_unique<PlayerMenu>("Genre");
    becomeDelegate(*menu);
    const GenreMenuBuilder::Target target{this, [this](QAction& item) { genreChosen(item); }};
    for (QAction* item : GenreMenuBuilder::items(context_.genreMenuContent(false), menu.get(), target, false))
        menu->addAction(item);
    return menu;
}

void PlayerUIBase::genreChosen(QAction& item)
{
    const std::optional<GenreMenuChoice> choice = GenreMenuChoice::fromAction(&item);
    if (!choice)
        return;
    // Recording and building the origin come before perform: playback it starts can reach
    // followSession at once, which closes the picker and clears openMenuAnchor_. With no anchor
    // the origin is "skin.menu".
    recordSelection("genre", MenuItem::title(item), choice);
    const std::string origin = openMenuAnchor_ ? "skin." + std::string(toString(*openMenuAnchor_)) : "skin.menu";
    context_.perform(*choice, origin);
}

void PlayerUIBase::recordSelection(const std::string& menu, const std::string& item,
                                   const std::optional<GenreMenuChoice>& choice)
{
    Selection record{{"menu", menu}, {"item", item}, {"anchor", anchorName(openMenuAnchor_, "-")}};
    if (choice) {
        // The genre key is left out for a choice that names no genre, while its tag is still
        // recorded.
        if (const std::optional<catalog::GenreID> genre = choice->genreID())
            record["genre"] = genre->rawValue();
        record["choice"] = choice->tag();
    }
    menuSelections_.push_back(std::move(record));
}

} // namespace shell
