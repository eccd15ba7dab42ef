/*
 * Runs the plain player window: widget signals become calls on AppContext, and the snapshots
 * AppContext publishes are drawn by render(). A picked genre stays on the pop-up only once a
 * snapshot carries it, because syncSelection() follows lastGenre_ and not the pick. The menu is
 * refilled only while it is closed; while open its rows change in place and menuStale_ asks for a
 * refill after closing. Hover waits and scheduled openings are kept in hoverJob_ and openings_ so
 * they can be cancelled, and both reach the controller through a QPointer.
 */
#include "Shell/FrontEnd/PlainWindowController.hpp"

#include <cmath>

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <fmt/format.h>

#include "Core/Log.hpp"
#include "Core/RemoteCommand.hpp"
#include "Playback/GenreMenuModel.hpp"
#include "Shell/App/StreamURLPrompt.hpp"
#include "Shell/Menus/GenreMenuBuilder.hpp"
#include "Shell/Menus/GenreMenuChoice.hpp"
#include "Shell/Menus/MenuItem.hpp"

namespace shell {

namespace {

// The logger is made on the first call and then reused, so it does not depend on the order in
// which global objects are built.
const core::Logger& appLog()
{
    static const core::Logger logger = core::Log::logger("app");
    return logger;
}

} // namespace

// The menu has to be built before the observers are registered: render() can end in
// syncSelection(), which dereferences placeholder_, and that is null until rebuildGenreMenu() has
// run.
PlainWindowController::PlainWindowController(AppContext& context, Clocks clocks)
    : context_(context)
    , clocks_(std::move(clocks))
    , window_(new PlainWindow)
    , view_(new PlainWindowView)
{
    // Either clock may be left null by the caller; later code uses both without checking.
    if (!clocks_.sleeper)
        clocks_.sleeper = std::make_shared<core::TimerSleeper>();
    if (!clocks_.scheduler)
        clocks_.scheduler = std::make_shared<playback::TaskScheduler>();

    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the view to the layout makes it a child of window_, so deleting the window deletes
    // the view, its buttons and the menu.
    layout->addWidget(view_);
    window_->resize(PlainWindowView::contentWidth, PlainWindowView::initialHeight);
    window_->setWindowTitle("Quillbox");
    // The callbacks below are stored outside this object, so they hold a QPointer, which turns
    // null once the controller is gone.
    QPointer<PlainWindowController> self(this);
    window_->setOnClose([self] {
        // Closing the window is quitting, unless the player lives on behind the tray.
        if (self && self->closingQuits_ && self->context_.onQuit)
            self->context_.onQuit("window closed");
    });

    buildContent();
    rebuildGenreMenu();

    snapshotToken_ = context_.observe([self](const playback::PlayerSnapshot& snapshot) {
        if (self)
            self->render(snapshot);
    });
    availabilityToken_ = context_.observeAvailability([self] {
        if (self)
            self->rebuildGenreMenu();
    });
}

PlainWindowController::~PlainWindowController()
{
    // Pending work and observers go first, so nothing calls back into a controller whose widgets
    // are already deleted. The window has no parent and must be deleted by hand.
    cancelHover();
    cancelScheduledOpenings();
    if (snapshotToken_)
        context_.removeObserver(*snapshotToken_);
    if (availabilityToken_)
        context_.removeObserver(*availabilityToken_);
    delete window_;
}

// ---- content ----

void PlainWindowController::buildContent()
{
    QMenu* menu = view_->menu();
    connect(menu, &QMenu::aboutToShow, this, &PlainWindowController::menuWillOpen);
    connect(menu, &QMenu::aboutToHide, this, &PlainWindowController::menuDidClose);
    connect(menu, &QMenu::hovered, this, &PlainWindowController::menuWillHighlight);
    connect(menu, &QMenu::triggered, this, [this](QAction* item) {
        if (item == placeholder_ || !item->isEnabled())
            return;
        // select() comes first because genrePicked() acts on selected_, not on the action that was
        // triggered.
        select(item);
        genrePicked();
    });

    connect(view_->previousButton(), &QPushButton::clicked, this, &PlainWindowController::previousPressed);
    connect(view_->playPauseButton(), &QPushButton::clicked, this, &PlainWindowController::playPausePressed);
    connect(view_->nextButton(), &QPushButton::clicked, this, &PlainWindowController::nextPressed);
    connect(view_->retryButton(), &QPushButton::clicked, this, &PlainWindowController::retryPressed);

    // Shows the stored volume before valueChanged is connected, so starting up neither sends a
    // volume to the player nor schedules a save.
    setVolumeSlider(context_.settings().volume);
    connect(view_->volumeSlider(), &QSlider::valueChanged, this,
            [this](int value) { volumeChanged(static_cast<double>(value)); });

    resizeToFit();
}

// Has two modes. With the menu closed it makes all entries anew; with the menu open it only
// refreshes the enabled state and subtitle of existing ones, since replacing actions would pull
// them from under the pointer.
void PlainWindowController::rebuildGenreMenu()
{
    playback::PlaybackController& controller = context_.controller();
    const playback::PlayerSnapshot& snapshot = controller.snapshot();
    // In favourites mode no genre counts as current, even if the snapshot names one.
    const std::optional<catalog::GenreID> current = snapshot.favouritesMode ? std::nullopt : snapshot.genre;
    const std::vector<playback::GenreMenuItem> rows =
        playback::GenreMenuModel::items(controller.genres(), context_.availability(), current, false);

    QMenu* menu = view_->menu();
    if (!menuOpen_) {
        // clear() deletes the actions the menu owns, the old placeholder among them. placeholder_
        // is therefore made again, and syncSelection() replaces selected_ before it is used.
        menu->clear();
        placeholder_ = new QAction(menu);
        MenuItem::setTitle(*placeholder_, "Pick a genre\u2026");
        placeholder_->setEnabled(false);
        menu->addAction(placeholder_);
        // No target: a chosen entry goes through the pop-up's own action.
        for (QAction* item : GenreMenuBuilder::items(rows, menu, GenreMenuBuilder::Target{}, false, false))
            menu->addAction(item);
        syncSelection();
        return;
    }

    // Tracking menus are left in place: only the state of genre and Surprise Me rows follows.
    for (QAction* item : menu->actions()) {
        const auto choice = GenreMenuChoice::fromAction(item);
        // Skips actions without a choice, and choices that are neither a genre nor Surprise Me.
        if (!choice || !(choice->genreID() || choice->isSurprise()))
            continue;
        for (const auto& row : rows) {
            // A choice that is not Surprise Me has a genre here, so a row without one cannot match
            // it by both being empty.
            const bool matches = choice->isSurprise() ? row.isSurpriseMe() : row.genre() == choice->genreID();
            if (!matches)
                continue;
            item->setEnabled(row.isEnabled);
            MenuItem::setSubtitle(*item, row.subtitle);
            break;
        }
    }
    // Rows added, removed or reordered are not followed above; menuDidClose() sees this flag and
    // queues the full rebuild.
    menuStale_ = true;
}

// Changes only what the pop-up shows and what selected_ points to; playback starts in pick(). A
// null item empties the button's text.
void PlainWindowController::select(QAction* item)
{
    selected_ = item;
    view_->popup()->setText(item ? item->text() : QString());
}

// Puts the pop-up on the entry of lastGenre_, the genre of the last rendered snapshot. With no
// genre, or one the menu has no entry for, the placeholder comes back and is selected.
void PlainWindowController::syncSelection()
{
    if (lastGenre_) {
        for (QAction* item : view_->menu()->actions()) {
            const auto choice = GenreMenuChoice::fromAction(item);
            if (choice && choice->genreID() == lastGenre_) {
                placeholder_->setVisible(false);
                select(item);
                return;
            }
        }
    }
    placeholder_->setVisible(true);
    select(placeholder_);
}

void PlainWindowController::resizeToFit()
{
    // Activating the layout makes the size hint count rows that were just shown or hidden. The
    // fixed size also keeps the user from resizing the window.
    if (QLayout* layout = window_->layout())
        layout->activate();
    // Grows or shrinks from the top-left corner, which Qt keeps in place.
    window_->setFixedSize(window_->sizeHint());
}

// ---- rendering ----

void PlainWindowController::render(const playback::PlayerSnapshot& snapshot)
{
    // The remembered genre's name is looked up only when idle with no genre. If nothing is
    // remembered, or the catalog no longer has that genre, the name stays empty.
    std::optional<std::string> lastGenreName;
    if (!snapshot.genre && snapshot.phase == picker::PlaybackPhase::idle) {
        if (const auto remembered = context_.rememberedGenre())
            if (const catalog::Genre* genre = context_.controller().catalog().genre(*remembered))
                lastGenreName = genre->name;
    }
    playback::PlainDisplay display(snapshot, context_.muted(), lastGenreName);
    // A display equal to the last one leaves the widgets alone. The window is refitted only when
    // view_->render() reports that the engine line appeared or went.
    if (!lastDisplay_ || *lastDisplay_ != display) {
        if (view_->render(display, snapshot.engine))
            resizeToFit();
        lastDisplay_ = std::move(display);
    }

    if (snapshot.genre != lastGenre_) {
        // Stored before syncSelection() below, which reads it to find the entry.
        lastGenre_ = snapshot.genre;
        window_->setWindowTitle(PlainWindowView::titleFor(snapshot.genre ? snapshot.genreName : std::nullopt));
        // A genre change takes down an open menu. Scheduled openings are dropped first, so none of
        // them brings it back; hiding the menu then runs menuDidClose().
        if (menuOpen_) {
            cancelScheduledOpenings();
            stopMenuTracking();
        }
        syncSelection();
    }
}

// ---- the genre menu ----

void PlainWindowController::menuWillOpen()
{
    // Set before the refresh, so that an availability notice arriving from here on updates rows in
    // place instead of clearing a menu about to be shown.
    menuOpen_ = true;
    context_.refreshAvailability();
}

void PlainWindowController::menuDidClose()
{
    menuOpen_ = false;
    cancelHover();
    if (menuStale_) {
        menuStale_ = false;
        // Clearing the menu inside its own hide signal could delete an action whose triggered
        // signal is still to come, so the rebuild waits for the next pass of the event loop. If
        // the menu is open again by then, the rebuild works in place and marks it stale once more.
        QTimer::singleShot(0, this, [this] { rebuildGenreMenu(); });
    }
}

void PlainWindowController::menuWillHighlight(QAction* item)
{
    // Moving to another entry ends the previous wait. Crossing three genres at 0.1 s each and
    // resting on the third pre-resolves only the third, 0.3 s after it was reached.
    cancelHover();
    if (!item || !item->isEnabled())
        return;
    const auto choice = GenreMenuChoice::fromAction(item);
    const auto genre = choice ? choice->genreID() : std::nullopt;
    if (!genre)
        return;
    hoverJob_ = std::make_shared<core::CancellationSource>();
    // The task is not awaited; it carries on by itself, and hoverJob_ is the handle for stopping
    // it.
    runHover(QPointer<PlainWindowController>(this), clocks_.sleeper, hoverJob_, *genre);
}

// Static, with its arguments taken by value, so the coroutine keeps its own sleeper and job and
// does not depend on the controller outliving the wait.
QCoro::Task<> PlainWindowController::runHover(QPointer<PlainWindowController> self,
                                              std::shared_ptr<core::Sleeper> sleeper,
                                              std::shared_ptr<core::CancellationSource> job, catalog::GenreID genre)
{
    const auto slept = co_await sleeper->sleep(hoverDelay, job->token());
    // During the wait the job may have been cancelled or the controller destroyed, so self is
    // tested before its first use.
    if (!slept || job->isCancelled() || !self)
        co_return;
    // Clears the handle only if it is still this job's, so a newer wait is not lost.
    if (self->hoverJob_ == job)
        self->hoverJob_.reset();
    self->context_.controller().preresolve(genre);
}

// The coroutine shares the job, so cancelling reaches it even after the handle is dropped here.
void PlainWindowController::cancelHover()
{
    if (hoverJob_) {
        hoverJob_->cancel();
        hoverJob_.reset();
    }
}

void PlainWindowController::openGenreMenuNow()
{
    // Checked when the delay is over, not when the opening was scheduled: the window may have been
    // hidden or the app shut down in between.
    if (!window_->isVisible() || context_.isShutDown())
        return;
    // Records that the menu has been shown. openGenreMenu(), used by the Play button, opens it
    // without recording this.
    context_.editSettings([](playback::AppSettings& settings) { settings.genreMenuShown = true; });
    context_.scheduleSettingsSave();
    popUp();
}

void PlainWindowController::openGenreMenu()
{
    if (!window_->isVisible() || context_.isShutDown())
        return;
    popUp();
}

void PlainWindowController::popUp()
{
    // The menu is placed so that the selected entry, not necessarily the first, lies at the
    // button's lower left corner.
    QToolButton* button = view_->popup();
    // popup(), not the button's own exec(): the caller's event loop keeps running.
    view_->menu()->popup(button->mapToGlobal(QPoint(0, button->height())), selected_);
}

void PlainWindowController::scheduleOpenGenreMenuNow()
{
    QPointer<PlainWindowController> self(this);
    // Each call adds an opening of its own, so two calls schedule two; the list lets
    // cancelScheduledOpenings() stop them together.
    openings_.push_back(clocks_.scheduler->schedule(menuOpenDelay, [self] {
        if (self)
            self->openGenreMenuNow();
    }));
}

void PlainWindowController::cancelScheduledOpenings()
{
    for (const auto& work : openings_)
        work->cancel();
    openings_.clear();
}

std::size_t PlainWindowController::pendingMenuOpenings() const
{
    std::size_t count = 0;
    for (const auto& work : openings_)
        if (!work->isCancelled())
            ++count;
    return count;
}

void PlainWindowController::stopMenuTracking()
{
    // Hiding emits aboutToHide, so menuDidClose() resets menuOpen_ and ends the hover wait.
    if (view_->menu()->isVisible())
        view_->menu()->hide();
}

// Acts as a click on the matching entry would. Returns false if that entry is disabled or no entry
// carries the choice; an action without a choice never matches.
bool PlainWindowController::selectInDropdown(const GenreMenuChoice& choice)
{
    for (QAction* item : view_->menu()->actions()) {
        if (GenreMenuChoice::fromAction(item) != choice)
            continue;
        if (!item->isEnabled())
            return false;
        select(item);
        genrePicked();
        return true;
    }
    return false;
}

// ---- actions ----

void PlainWindowController::genrePicked()
{
    if (selected_)
        pick(selected_, "dropdown");
}

void PlainWindowController::pick(QAction* item, const std::string& origin)
{
    // An entry without a choice performs nothing, but the pop-up is still put back on lastGenre_.
    // The delay of one event loop pass lets a snapshot rendered during perform() count.
    if (const auto choice = GenreMenuChoice::fromAction(item))
        context_.perform(*choice, origin);
    // The pop-up shows the genre of the last rendered snapshot, not the row chosen.
    QTimer::singleShot(0, this, [this] { syncSelection(); });
}

void PlainWindowController::previousPressed()
{
    context_.perform(core::RemoteCommand(core::RemoteCommand::Kind::previous), "button");
}

void PlainWindowController::playPausePressed()
{
    const playback::PlayerSnapshot& snapshot = context_.controller().snapshot();
    // With nothing playing and no remembered genre there is nothing to toggle, so Play asks for a
    // genre. The menu opens after the click has been handled; with a hidden window the toggle is
    // sent regardless.
    if (!snapshot.genre && snapshot.phase == picker::PlaybackPhase::idle && !context_.rememberedGenre()
        && window_->isVisible()) {
        QTimer::singleShot(0, this, [this] { openGenreMenu(); });
        return;
    }
    context_.perform(core::RemoteCommand(core::RemoteCommand::Kind::toggle), "button");
}

void PlainWindowController::nextPressed()
{
    context_.perform(core::RemoteCommand(core::RemoteCommand::Kind::next), "button");
}

void PlainWindowController::retryPressed()
{
    context_.retry();
}

void PlainWindowController::volumeChanged(double value)
{
    // Player and settings get the same clamped value, so what is saved is what is heard.
    const double volume = PlainWindowView::clampedVolume(value);
    context_.controller().setVolume(volume);
    context_.editSettings([volume](playback::AppSettings& settings) { settings.volume = volume; });
    context_.scheduleSettingsSave();
}

void PlainWindowController::setVolumeSlider(double percent)
{
    // Blocking the signal keeps a programmatic move from coming back through volumeChanged() with
    // the rounded value. For example 62.5 shows as 63, 130 as 100 and a value that is not finite
    // as 0.
    const QSignalBlocker quiet(view_->volumeSlider());
    view_->volumeSlider()->setValue(static_cast<int>(std::lround(PlainWindowView::clampedVolume(percent))));
}

// ---- PlayerFrontEnd ----

QWidget* PlainWindowController::mainWindow() const
{
    return window_;
}

void PlainWindowController::show(bool activate)
{
    // The order matters. The window is centred first as a fallback, then setFrameAutosave()
    // restores a saved frame over it, and the refit corrects a saved size that no longer suits the
    // content. saveFrame() ignores a hidden window, so the centring does not overwrite the saved
    // frame.
    if (!window_->isVisible()) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = window_->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window_->move(frame.topLeft());
        }
        window_->setFrameAutosave();
        resizeToFit();
    }
    window_->show();
    window_->raise();
    if (activate)
        window_->activateWindow();
}

void PlainWindowController::openGenreMenuSoon()
{
    scheduleOpenGenreMenuNow();
}

void PlainWindowController::pickGenre()
{
    scheduleOpenGenreMenuNow();
}

void PlainWindowController::showPlaylist() { }

void PlainWindowController::cancelMenuTracking()
{
    // Openings are cancelled before the menu is hidden, so none is left to show it again.
    cancelScheduledOpenings();
    stopMenuTracking();
}

void PlainWindowController::loadSkinFiles(const std::vector<std::string>& paths, const std::string&)
{
    // Only the number of files is logged; the paths are not read.
    appLog().notice(
        fmt::format("skins need the skinned player (started without --plain); ignored {} file(s)", paths.size()));
}

void PlainWindowController::promptForStreamURL()
{
    StreamURLPrompt::run(context_, window_, false, std::nullopt);
}

void PlainWindowController::publishDebugState()
{
    playback::AppUIDebugInfo ui;
    ui.mode = "plain";
    ui.menuAutoOpened = false;
    ui.sheetOpen = false;
    context_.controller().setShellState(std::nullopt, ui);
}

QCoro::Task<PlayerFrontEnd::StepResult> PlainWindowController::automationSelect(GenreMenuChoice choice)
{
    // Success means the entry was found, enabled and picked; it does not wait for playback to
    // begin.
    if (selectInDropdown(choice))
        co_return StepResult{true, std::nullopt};
    co_return StepResult{false, "genre disabled in the dropdown"};
}

void PlainWindowController::automationPress(core::AutomationScript::Control control)
{
    using Control = core::AutomationScript::Control;
    using Kind = core::RemoteCommand::Kind;
    // Play, pause and stop have no button of their own and go straight to the context. The others
    // click the real button and so run the same slots as a user's press; click() also works on a
    // hidden Retry.
    switch (control) {
    case Control::play:
        context_.perform(core::RemoteCommand(Kind::play), "automation");
        return;
    case Control::pause:
        context_.perform(core::RemoteCommand(Kind::pause), "automation");
        return;
    case Control::stop:
        context_.perform(core::RemoteCommand(Kind::stop), "automation");
        return;
    case Control::playPause:
        view_->playPauseButton()->click();
        return;
    case Control::next:
        view_->nextButton()->click();
        return;
    case Control::previous:
        view_->previousButton()->click();
        return;
    case Control::retry:
        view_->retryButton()->click();
        return;
    }
}

void PlainWindowController::automationSetVolume(double percent)
{
    // As a drag would: the slider moves, then its action runs with the value given.
    setVolumeSlider(percent);
    // Called directly because setVolumeSlider() blocks the slider's signal. The player gets the
    // unrounded value: 62.5 is sent although the slider stands at 63.
    volumeChanged(percent);
}

std::expected<void, std::string> PlainWindowController::snapshot(const std::filesystem::path& file)
{
    // Applies pending layout changes, so the picture shows the rows as they are now. It covers the
    // content only, without the window's title bar.
    if (QLayout* layout = view_->layout())
        layout->activate();
    return PlainWindowView::writePNG(view_, file);
}

QCoro::Task<PlayerFrontEnd::StepResult> PlainWindowController::perform(ShellAutomationScript::SkinStep step)
{
    // Opening a stream URL is the one step this front end can do; other steps fail with a text
    // naming the step.
    if (const auto* open = step.as<ShellAutomationScript::SkinStep::OpenStreamURL>()) {
        auto opened = context_.openStream(open->url, "automation");
        if (opened)
            co_return StepResult{true, std::nullopt};
        co_return StepResult{false, opened.error().description()};
    }
    co_return StepResult{false, step.description() + " needs the skinned player (run without --plain)"};
}

nlohmann::json PlainWindowController::automationReport() const
{
    return nlohmann::json::object();
}

void PlainWindowController::automationWillStart(bool) { }

void PlainWindowController::automationDidFinish()
{
    cancelScheduledOpenings();
    stopMenuTracking();
}

} // namespace shell
