/*
 * Runs a make-believe player behind the skinned windows: one state_ value is changed by the timer
 * tick, by window events in handle and by menu actions, and pushState hands it whole to the window
 * manager. The visualizer goes the other way, with the manager calling fakeVisualizer when it
 * wants data. The manager exists only from applicationDidFinishLaunching on, so menu actions do
 * nothing before that. The quit actions and the main window's close event leave through
 * QCoreApplication::exit, while the timed exit goes through finish and exitPreview, which ends the
 * process itself.
 */
#include "Shell/Harness/PreviewController.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <utility>

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QRandomGenerator>
#include <QScreen>
#include <QSocketNotifier>
#include <QWindow>

#include <sys/timerfd.h>
#include <unistd.h>

#include "Core/Numbers.hpp"
#include "Core/ScreenFlip.hpp"
#include "Core/UnicodeText.hpp"
#include "SkinUI/SkinScale.hpp"
#include "SkinUI/SkinWindow.hpp"

namespace shell {

using skinui::SkinControlEvent;
using skinui::SkinPlayerState;
using skinui::SkinWindowRole;
using skinui::VisualizerSnapshot;
using PreviewRow = SkinPlayerState::PlaylistRow;
using PreviewTag = SkinPlayerState::SourceTag;
using PreviewPlayState = SkinPlayerState::PlayState;
using PreviewMode = skinkit::VisualizerFrame::Mode;

// Positions matter here: genreMenu stores the index as an item's tag, and pickGenre passes that
// tag to select as a playlist row. select labels a row with genres[row % 3], so rows 0 to 2 carry
// the genre that was picked. The literal 3 in select and pickGenre has to match this size.
const std::array<std::string, 3> PreviewController::genres{"Deep House", "Techno", "Lo-fi"};

namespace {

// A steady clock, so a change to the time of day cannot make tick's difference jump or turn
// negative. The value counts from an arbitrary start and has meaning only as a difference or as an
// animation phase.
double previewHostSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void writePreviewMessage(std::string_view text)
{
    // The length is passed on because a string_view need not end in a null character.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// A point on a circle, turned by a fixed step: sin and cos of base + i × step for i = 0, 1, ...
// with one pair of library calls instead of one per value.
struct PreviewRotor {
    // The sine and cosine of the turning angle, computed once and shared by any number of rotors.
    struct Step {
        double sine;
        double cosine;
        explicit Step(double angle)
            : sine(std::sin(angle))
            , cosine(std::cos(angle))
        {
        }
    };

    double sine;
    double cosine;
    // Held by reference, so the step must outlive the rotor; fakeVisualizer keeps its steps in
    // static variables.
    const Step& step;

    PreviewRotor(double base, const Step& turn)
        : sine(std::sin(base))
        , cosine(std::cos(base))
        , step(turn)
    {
    }

    // Applies the angle-addition formulas. From angle 0 (sine 0, cosine 1) with a quarter-turn
    // step (sine 1, cosine 0), the new sine is 0 × 0 + 1 × 1 = 1 and the new cosine is 1 × 0 - 0 ×
    // 1 = 0.
    void advance()
    {
        // Kept in a local because the cosine line still needs the old sine.
        const double nextSine = sine * step.cosine + cosine * step.sine;
        cosine = cosine * step.cosine - sine * step.sine;
        sine = nextSine;
    }
};

} // namespace

// The timed exit on CLOCK_BOOTTIME, so time spent suspended counts.
struct PreviewController::ExitAlarm {
    // Stays -1 unless a timerfd was both created and armed; from then on this struct closes it.
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    // Started only when the timerfd could not be created or armed.
    QTimer fallback;

    ~ExitAlarm()
    {
        // The notifier goes before the descriptor is closed, or Qt would still be watching a
        // number that the system may hand out again.
        notifier.reset();
        if (fd >= 0)
            ::close(fd);
    }
};

// A row without a duration stands for an endless stream: once selected, seek events leave it alone
// and tick never wraps its elapsed time.
const std::vector<PreviewRow>& PreviewController::stations()
{
    // Built on the first call and then shared; initialState copies it into the state.
    static const std::vector<PreviewRow> rows{
        {PreviewTag::radio, "Deep House Radio", std::nullopt},
        {PreviewTag::youtube, "Solar Crew - Sunset Sessions", 3720},
        {PreviewTag::soundcloud, "Nightdrive (Extended Mix)", 461},
        {PreviewTag::mixcloud, "Warehouse Session 004", 3492},
        {PreviewTag::youtube, "Lo-fi Beats 24/7", std::nullopt},
        {PreviewTag::radio, "Techno Live FM", std::nullopt},
        {PreviewTag::soundcloud, "Afterhours Tape", 2711},
        {PreviewTag::youtube, "Rainy Window Lo-fi Mix", 5400},
        {PreviewTag::mixcloud, "Berlin Basement 12", 4210},
        {PreviewTag::radio, "Chillout Lounge FM", std::nullopt},
        {PreviewTag::youtube, "Analog Dreams - Live Set", 3305},
        {PreviewTag::soundcloud, "Midnight Garage", 389},
        {PreviewTag::youtube, "Deep Focus Radio", std::nullopt},
        {PreviewTag::mixcloud, "Sunday Morning Selections", 3600},
        {PreviewTag::radio, "Minimal Waves", std::nullopt},
        {PreviewTag::youtube, "Coastal Drive - House Mix", 2980},
    };
    return rows;
}

SkinPlayerState PreviewController::initialState()
{
    SkinPlayerState state;
    // Written out by hand, not composed by select, which would label row 1 "[TECHNO]" because 1 %
    // 3 = 1.
    state.title = "[DEEP HOUSE] SOLAR CREW - SUNSET SESSIONS (SKIN PREVIEW)";
    state.playState = PreviewPlayState::playing;
    state.elapsed = 83;
    // Repeats the duration of row 1, the current row set below; the two have to agree.
    state.duration = 3720;
    state.kbps = 128;
    state.khz = 48;
    state.stereo = true;
    state.volume = 0.75;
    state.equalizer.preamp = 1.5;
    // Ten values, the same count that eqSetAll and flatPreset assign.
    state.equalizer.bands = {3, 4.5, 2, 0, -1.5, -2, 0, 2.5, 4, 5};
    state.playlist = stations();
    state.currentRow = 1;
    return state;
}

// Prepares the timer and the two shared actions but shows nothing and starts nothing. lastTick_ is
// initialized by calling hostClock_, which works because hostClock_ is declared before it in the
// class.
PreviewController::PreviewController(skinkit::Skin skin, SkinPreview::Options options, Clock hostClock, Writer writer)
    : skin_(std::move(skin))
    , options_(std::move(options))
    , hostClock_(hostClock ? std::move(hostClock) : Clock(previewHostSeconds))
    , writer_(writer ? std::move(writer) : Writer(writePreviewMessage))
    , state_(initialState())
    , lastTick_(hostClock_())
{
    // 0.25 s becomes 250 ms. The interval only sets how often tick runs; tick measures the time
    // that really passed.
    timer_.setInterval(std::chrono::milliseconds(static_cast<int>(tickInterval * 1000)));
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });

    // One action object serves both the application menu and the windows, and belongs to this
    // controller.
    quitAction_ = new QAction(QStringLiteral("Quit Skin Preview"), this);
    quitAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // exit, not quit: quit first asks every window to close, and the skinned windows refuse (their
    // close is their manager's).
    connect(quitAction_, &QAction::triggered, this, [] { QCoreApplication::exit(0); });

    // A hidden menu item fires no shortcut, so Double Size lives on the windows.
    doubleSizeAction_ = new QAction(QStringLiteral("Double Size"), this);
    doubleSizeAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    connect(doubleSizeAction_, &QAction::triggered, this, [this] { toggleScale(doubleSizeAction_); });
}

PreviewController::~PreviewController()
{
    // The tick and the alarm stop first, so neither can start work on a controller that is being
    // taken apart.
    timer_.stop();
    exitAlarm_.reset();
    if (manager_) {
        // Both callbacks are cut before close, so that closing the windows cannot call back in
        // here. Their QPointer guards would not help yet, because a QPointer turns null only in
        // the QObject destructor, which runs after this body.
        manager_->onEvent = nullptr;
        manager_->setVisualizerProvider(nullptr);
        manager_->close();
    }
}

void PreviewController::write(const std::string& message) const
{
    writer_(message);
}

void PreviewController::setState(const SkinPlayerState& state)
{
    state_ = state;
    pushState();
}

void PreviewController::pushState()
{
    // Before launch there is nobody to tell; the state is kept and applicationDidFinishLaunching
    // hands it over.
    if (manager_)
        manager_->setPlayerState(state_);
}

// Launch.

void PreviewController::applicationDidFinishLaunching()
{
    // A second call changes nothing. This also holds after applicationWillTerminate, which closes
    // the manager but keeps the object.
    if (manager_)
        return;
    // Can be built before the manager, because the View menu gets its items when it is about to
    // open.
    mainMenu_ = buildMainMenu();

    skinui::WindowManager::Configuration configuration;
    configuration.scale = options_.scale;
    configuration.initialOpen = {SkinWindowRole::main, SkinWindowRole::equalizer, SkinWindowRole::playlist};
    manager_ = std::make_unique<skinui::WindowManager>(skin_, configuration);
    // Given before show, so the windows have their content when they appear.
    manager_->setPlayerState(state_);

    // Both callbacks live in the manager and hold this guarded pointer, so a call after the
    // controller is gone does nothing.
    const QPointer<PreviewController> self(this);
    manager_->setVisualizerProvider(
        [self]() -> std::optional<VisualizerSnapshot> { return self ? self->fakeVisualizer() : std::nullopt; });
    manager_->onEvent = [self](const SkinControlEvent& event, SkinWindowRole from) {
        if (self)
            self->handle(event, from);
    };
    manager_->setPausesWhenOccluded(!options_.ignoreOcclusion);
    addWindowActions();

    manager_->show();
    if (auto* main = manager_->window(SkinWindowRole::main))
        main->activateWindow();
    logWindowsCreated();

    timer_.start();
    if (options_.exercise)
        write("skin preview: --exercise needs a debug build\n");
    if (options_.exitAfter)
        startExitAlarm(*options_.exitAfter);
}

void PreviewController::addWindowActions()
{
    // Qt fires an action's shortcut through a widget that carries the action, so each window gets
    // both. Only windows that exist at this call are covered.
    for (const auto& [role, window] : manager_->windows()) {
        window->addAction(quitAction_);
        window->addAction(doubleSizeAction_);
    }
}

void PreviewController::logWindowsCreated()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the log shows a backing of 0.
    const double backing = screen ? screen->devicePixelRatio() : 0.0;
    write("skin preview: windows created (scale " + skinui::SkinScale::label(manager_->scale()) + ", display backing "
          + core::Numbers::decimal(backing) + "x):\n" + manager_->describeFrames() + "\n");
}

// Arms one of two timers, a timerfd if the system gives one and otherwise a QTimer; both end in
// the same expire function, which starts finish.
void PreviewController::startExitAlarm(double seconds)
{
    // The cap also keeps the fallback in range: 1,000,000 s is 1,000,000,000 ms, which still fits
    // a 32-bit int.
    const double wait = std::min(seconds, longestExitWait);
    exitAlarm_ = std::make_unique<ExitAlarm>();
    const QPointer<PreviewController> self(this);
    auto expire = [self] {
        if (!self)
            return;
        // finish may suspend, so the notifier is silenced to keep it from starting a second run.
        // It is disabled rather than deleted because this code runs inside the notifier's own
        // signal.
        if (self->exitAlarm_ && self->exitAlarm_->notifier)
            self->exitAlarm_->notifier->setEnabled(false);
        // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
        // its handle.
        finish(self);
    };

    // Non-blocking, so the read in the handler cannot stall the main thread, and close-on-exec, so
    // child processes do not inherit it.
    const int fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd >= 0) {
        itimerspec spec{};
        const double whole = std::floor(wait);
        spec.it_value.tv_sec = static_cast<time_t>(whole);
        // A wait of 2.5 s gives 2 s and 500,000,000 ns. The clamp matters when rounding goes up: a
        // fraction of 0.9999999999 would give 1,000,000,000 ns, which timerfd_settime rejects.
        spec.it_value.tv_nsec = std::clamp(static_cast<long>(std::llround((wait - whole) * 1e9)), 0L, 999'999'999L);
        // An all-zero value would disarm the timer.
        if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0)
            spec.it_value.tv_nsec = 1;
        if (::timerfd_settime(fd, 0, &spec, nullptr) == 0) {
            // Ownership passes to the alarm only once the timer is armed; on failure the close
            // below deals with the descriptor.
            exitAlarm_->fd = fd;
            exitAlarm_->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
            connect(exitAlarm_->notifier.get(), &QSocketNotifier::activated, this, [fd, expire] {
                // A timerfd delivers an 8-byte expiration count, and reading it makes the
                // descriptor unreadable again. The count itself does not matter.
                std::uint64_t expirations = 0;
                [[maybe_unused]] const auto got = ::read(fd, &expirations, sizeof expirations);
                expire();
            });
            return;
        }
        ::close(fd);
    }
    // Without a timerfd the monotonic clock has to do.
    exitAlarm_->fallback.setSingleShot(true);
    // Qt's default coarse timer may be off by about 5 percent of the interval, which adds up on a
    // long wait.
    exitAlarm_->fallback.setTimerType(Qt::PreciseTimer);
    connect(&exitAlarm_->fallback, &QTimer::timeout, this, expire);
    // Rounded up so the wait is not cut short: 0.0004 s becomes 1 ms, not 0.
    exitAlarm_->fallback.start(std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(wait * 1000))));
}

void PreviewController::applicationWillTerminate()
{
    timer_.stop();
    if (manager_)
        manager_->close();
}

// Callbacks.

std::optional<VisualizerSnapshot> PreviewController::fakeVisualizer() const
{
    // Paused and stopped both show silence, not a frozen picture.
    if (state_.playState != PreviewPlayState::playing)
        return VisualizerSnapshot::silent();
    const double t = hostClock_();
    const double volume = state_.volume;
    VisualizerSnapshot snapshot;

    constexpr double turn = 2 * std::numbers::pi;
    constexpr double n = static_cast<double>(VisualizerSnapshot::scopeCount);
    // The steps depend on constants alone, so they are computed on the first call and reused for
    // each later frame.
    static const PreviewRotor::Step waveStep(0.7);
    static const PreviewRotor::Step swellStep(-0.2);
    // Three whole cycles across the scope, and eleven for the ripple below, whatever scopeCount
    // is.
    static const PreviewRotor::Step carrierStep(turn * 3 / n);
    static const PreviewRotor::Step rippleStep(turn * 11 / n);

    snapshot.bars.resize(VisualizerSnapshot::barCount);
    PreviewRotor wave(3.6 * t, waveStep);
    PreviewRotor swell(1.3 * t, swellStep);
    for (std::size_t i = 0; i < snapshot.bars.size(); ++i) {
        // Before scaling, bar 0 moves between 0.55 - 0.35 = 0.2 and 0.55 + 0.35 = 0.9, and each
        // further bar sits 0.012 lower. At volume 0.75 the factor is 0.975, giving about 0.195 to
        // 0.878; at full volume the peak would be 1.17, hence the clamp.
        const double bar = (0.35 * wave.sine * swell.cosine + 0.55 - 0.012 * static_cast<double>(i)) * volume * 1.3;
        snapshot.bars[i] = static_cast<float>(std::clamp(bar, 0.0, 1.0));
        wave.advance();
        swell.advance();
    }

    snapshot.scope.resize(VisualizerSnapshot::scopeCount);
    // The carrier's phase moves forward 0.9 cycles a second and the ripple's moves back 2.3, so
    // the two travel in opposite directions.
    PreviewRotor carrier(turn * 0.9 * t, carrierStep);
    PreviewRotor ripple(-turn * 2.3 * t, rippleStep);
    for (float& sample : snapshot.scope) {
        // The amplitudes add up to 0.85, so no clamp is needed. Volume has no effect on the scope,
        // only on the bars.
        sample = static_cast<float>(0.6 * carrier.sine + 0.25 * ripple.sine);
        carrier.advance();
        ripple.advance();
    }
    return snapshot;
}

void PreviewController::tick()
{
    const double now = hostClock_();
    const double dt = now - lastTick_;
    // Updated in each play state, so time spent paused is not added to elapsed when playback
    // resumes.
    lastTick_ = now;
    if (state_.playState == PreviewPlayState::playing) {
        state_.elapsed += dt;
        // Wraps at the end of the track: 3719.9 s plus 0.25 s passes 3720 and becomes 0. Without a
        // duration elapsed just keeps growing.
        if (state_.duration && state_.elapsed >= *state_.duration)
            state_.elapsed = 0;
    }
    pushState();
}

// Counts and echoes each event first, even one that changes nothing, then applies it to state_ and
// pushes once at the end. That last push also covers select, which does not push by itself.
void PreviewController::handle(const SkinControlEvent& event, SkinWindowRole from)
{
    using Kind = SkinControlEvent::Kind;
    ++eventCount_;
    write("event: " + event.description() + " [" + std::string(skinui::toString(from)) + "]\n");

    auto& eq = state_.equalizer;
    // Signed, because the wrap-around arithmetic for next and previous passes through negative
    // numbers.
    const auto rows = static_cast<std::int64_t>(state_.playlist.size());
    switch (event.kind) {
    case Kind::seek:
        // The value is taken as a fraction of the track: 0.5 of 3720 s is 1860 s. Without a
        // duration there is nothing to scale, so the event is ignored.
        if (state_.duration)
            state_.elapsed = *state_.duration * event.value;
        break;
    case Kind::volume:
        state_.volume = event.value;
        break;
    case Kind::balance:
        state_.balance = event.value;
        break;
    case Kind::eqBand:
        // A band outside the ten is not ours to invent.
        if (event.index >= 0 && event.index < static_cast<std::int64_t>(eq.bands.size()))
            eq.bands[static_cast<std::size_t>(event.index)] = event.value;
        break;
    case Kind::preamp:
        eq.preamp = event.value;
        break;
    case Kind::eqSetAll:
        eq.bands.assign(10, event.value);
        break;
    case Kind::presetsMenu: {
        // popUp returns when the menu has closed, so the local pointer keeps the menu alive just
        // long enough. Meanwhile a nested event loop runs, in which tick and the chosen action may
        // change state_.
        auto menu = presetsMenu();
        popUp(*menu, event.screenPoint);
        break;
    }
    case Kind::clutter:
        if (event.clutterButton == skinui::ClutterButton::options) {
            auto menu = genreMenu();
            popUp(*menu, event.screenPoint);
        }
        break;
    case Kind::marqueeClick:
    case Kind::optionsMenu: {
        auto menu = genreMenu();
        popUp(*menu, event.screenPoint);
        break;
    }
    case Kind::contextMenu: {
        auto menu = contextMenu();
        popUp(*menu, event.screenPoint);
        break;
    }
    case Kind::close:
        // Closing the main window ends the application; a close event from another role is only
        // logged.
        if (event.role == SkinWindowRole::main)
            QCoreApplication::exit(0);
        break;
    case Kind::playlistRowActivated:
        select(event.index);
        break;
    case Kind::play:
        // A seek can move elapsed while stopped, so play starts again from 0. From pause it
        // carries on where it was.
        if (state_.playState == PreviewPlayState::stopped)
            state_.elapsed = 0;
        state_.playState = PreviewPlayState::playing;
        break;
    case Kind::pause:
        // Works as a toggle between playing and paused; a stopped player stays stopped.
        if (state_.playState == PreviewPlayState::playing)
            state_.playState = PreviewPlayState::paused;
        else if (state_.playState == PreviewPlayState::paused)
            state_.playState = PreviewPlayState::playing;
        break;
    case Kind::stop:
        state_.playState = PreviewPlayState::stopped;
        state_.elapsed = 0;
        break;
    case Kind::next:
        // With 16 rows, row 15 leads to 16 % 16 = 0. Without a current row the start value -1
        // leads to row 0.
        if (rows > 0)
            select(((state_.currentRow.value_or(-1) + 1) % rows + rows) % rows);
        break;
    case Kind::previous:
        // The added rows matter at the top: from row 0, -1 % 16 is -1 in C++, and (-1 + 16) % 16 =
        // 15. Without a current row the start value 1 leads to row 0.
        if (rows > 0)
            select(((state_.currentRow.value_or(1) - 1) % rows + rows) % rows);
        break;
    case Kind::eqToggle:
        eq.enabled = !eq.enabled;
        break;
    case Kind::eqAuto:
        eq.autoOn = !eq.autoOn;
        break;
    case Kind::shuffle:
        state_.shuffle = !state_.shuffle;
        break;
    case Kind::repeat:
        state_.repeat = !state_.repeat;
        break;
    case Kind::timeModeToggle:
        state_.timeDisplay = state_.timeDisplay == SkinPlayerState::TimeDisplay::elapsed
                                 ? SkinPlayerState::TimeDisplay::remaining
                                 : SkinPlayerState::TimeDisplay::elapsed;
        break;
    case Kind::visualizerModeToggle:
        // Cycles from spectrum to oscilloscope to off and back to spectrum.
        state_.visualizerMode = state_.visualizerMode == PreviewMode::spectrum       ? PreviewMode::oscilloscope
                                : state_.visualizerMode == PreviewMode::oscilloscope ? PreviewMode::off
                                                                                     : PreviewMode::spectrum;
        break;
    // The manager's own, or nothing to do here.
    case Kind::playlistMenu:
    case Kind::shade:
    case Kind::playlistRowSelected:
    case Kind::playlistScroll:
    case Kind::eject:
    case Kind::plToggle:
    case Kind::eqWindowToggle:
    case Kind::about:
    case Kind::minimize:
        break;
    }
    pushState();
}

// Blocks until the menu closes. QMenu::exec wants Qt's y-down global coordinates, so y is
// converted with the primary screen's height, while x is just rounded.
void PreviewController::popUp(QMenu& menu, skinui::Point screenPoint)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double height = screen ? static_cast<double>(screen->geometry().height()) : 0.0;
    const QPoint at(static_cast<int>(std::lround(screenPoint.x)),
                    static_cast<int>(std::lround(core::ScreenFlip::yDown(screenPoint.y, height))));
    menu.exec(at);
}

void PreviewController::select(std::int64_t row)
{
    if (row < 0 || row >= static_cast<std::int64_t>(state_.playlist.size()))
        return;
    const auto& entry = state_.playlist[static_cast<std::size_t>(row)];
    state_.currentRow = row;
    // Copies a missing duration too, so an endless stream clears the previous track's length.
    state_.duration = entry.duration;
    state_.elapsed = 0;
    state_.playState = PreviewPlayState::playing;
    // Row 4 gives 4 % 3 = 1 and so "[TECHNO] LO-FI BEATS 24/7".
    state_.title = "[" + core::UnicodeText::upper(genres[static_cast<std::size_t>(row % 3)]) + "] "
                   + core::UnicodeText::upper(entry.title);
    // Rows 0 to 6 ask for offset 0, and later rows for an offset six less than their own: row 9
    // asks for 3.
    if (manager_)
        manager_->scrollPlaylist(row < 6 ? 0 : row - 6);
}

// Menus.

std::unique_ptr<QMenuBar> PreviewController::buildMainMenu()
{
    auto bar = std::make_unique<QMenuBar>();
    QMenu* application = bar->addMenu(QString());
    application->addAction(quitAction_);
    QMenu* view = bar->addMenu(QStringLiteral("View"));
    // Refilled at each opening, so the check marks show the manager's current settings.
    connect(view, &QMenu::aboutToShow, this, [this, view] { menuNeedsUpdate(view); });
    return bar;
}

void PreviewController::menuNeedsUpdate(QMenu* menu)
{
    // clear deletes the previous items, because they belong to this menu; without it each opening
    // would add another set.
    menu->clear();
    for (QAction* item : viewItems(menu))
        menu->addAction(item);
}

// Makes a fresh set of actions owned by parent, for both the View menu and the context menu. The
// list is empty before launch.
std::vector<QAction*> PreviewController::viewItems(QObject* parent)
{
    std::vector<QAction*> items;
    if (!manager_)
        return items;
    // A checked value of nullopt makes a plain command; true or false makes a checkable item with
    // that mark.
    auto add = [&](const QString& title, void (PreviewController::*action)(const QAction*),
                   std::optional<bool> checked) {
        auto* item = new QAction(title, parent);
        // An int placeholder; setScale accepts data of type double only, so just the scale items
        // below get through its check.
        item->setData(0);
        if (checked) {
            item->setCheckable(true);
            item->setChecked(*checked);
        }
        connect(item, &QAction::triggered, this, [this, item, action] { (this->*action)(item); });
        items.push_back(item);
        return item;
    };

    auto* doubleSize = add(QStringLiteral("Double Size"), &PreviewController::toggleScale, std::nullopt);
    doubleSize->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    doubleSize->setVisible(false);
    for (const double scale : skinui::SkinScale::allowed) {
        auto* item = add(QString::fromStdString("Scale " + skinui::SkinScale::label(scale)),
                         &PreviewController::setScale, manager_->scale() == scale);
        item->setData(scale);
    }
    add(QStringLiteral("Always on Top"), &PreviewController::toggleOnTop, manager_->alwaysOnTop());
    add(QStringLiteral("Window Shade"), &PreviewController::toggleShade, manager_->isShaded(SkinWindowRole::main));
    add(QStringLiteral("Equalizer"), &PreviewController::toggleEqualizer, manager_->isOpen(SkinWindowRole::equalizer));
    add(QStringLiteral("Playlist"), &PreviewController::togglePlaylist, manager_->isOpen(SkinWindowRole::playlist));
    add(QStringLiteral("Region Shaping"), &PreviewController::toggleRegion, manager_->regionEnabled());
    add(QStringLiteral("Regroup Windows"), &PreviewController::regroup, std::nullopt);
    return items;
}

std::unique_ptr<QMenu> PreviewController::contextMenu()
{
    auto menu = std::make_unique<QMenu>(QStringLiteral("Quillbox"));
    // Ownership leaves the unique_ptr here and is taken over by the parent set on the next
    // statement.
    QMenu* genre = genreMenu().release();
    // The menu owns its submenu; a popup keeps its window flags.
    genre->setParent(menu.get(), genre->windowFlags());
    menu->addMenu(genre);
    menu->addSeparator();
    for (QAction* item : viewItems(menu.get()))
        menu->addAction(item);
    menu->addSeparator();
    auto* quit = menu->addAction(QStringLiteral("Quit"));
    connect(quit, &QAction::triggered, this, [] { QCoreApplication::exit(0); });
    return menu;
}

std::unique_ptr<QMenu> PreviewController::genreMenu()
{
    auto menu = std::make_unique<QMenu>(QStringLiteral("Genre"));
    // The tag travels as the action's data: 0 to 2 name a genre, and -1 asks pickGenre for a
    // random one.
    auto add = [&](const QString& title, int tag) {
        auto* item = menu->addAction(title);
        item->setData(tag);
        connect(item, &QAction::triggered, this, [this, item] { pickGenre(item); });
    };
    for (std::size_t index = 0; index < genres.size(); ++index)
        add(QString::fromStdString(genres[index]), static_cast<int>(index));
    menu->addSeparator();
    add(QStringLiteral("Surprise Me"), -1);
    return menu;
}

std::unique_ptr<QMenu> PreviewController::presetsMenu()
{
    auto menu = std::make_unique<QMenu>(QStringLiteral("Presets"));
    auto* flat = menu->addAction(QStringLiteral("Flat"));
    flat->setData(0);
    connect(flat, &QAction::triggered, this, [this, flat] { flatPreset(flat); });
    return menu;
}

// Menu actions.

void PreviewController::pickGenre(const QAction* item)
{
    if (!manager_ || !item)
        return;
    const int tag = item->data().toInt();
    // A negative tag draws a random index from 0 to 2, since bounded excludes its upper limit.
    const int index = tag >= 0 ? tag : static_cast<int>(QRandomGenerator::system()->bounded(3));
    if (index >= static_cast<int>(genres.size()))
        return;
    write("menu: genre " + genres[static_cast<std::size_t>(index)] + "\n");
    // The genre index doubles as a playlist row: Techno, index 1, starts "Solar Crew - Sunset
    // Sessions".
    select(index);
    pushState();
}

void PreviewController::flatPreset(const QAction*)
{
    if (!manager_)
        return;
    state_.equalizer.preamp = 0;
    state_.equalizer.bands.assign(10, 0.0);
    pushState();
}

void PreviewController::toggleScale(const QAction*)
{
    if (!manager_)
        return;
    // At 2 or more it goes back to 1; any smaller scale, such as 1.5, goes up to 2.
    manager_->setScale(manager_->scale() >= 2 ? 1.0 : 2.0);
    logFrames();
}

void PreviewController::setScale(const QAction* item)
{
    if (!manager_ || !item || item->data().typeId() != QMetaType::Double)
        return;
    manager_->setScale(item->data().toDouble());
    logFrames();
}

void PreviewController::toggleOnTop(const QAction*)
{
    if (manager_)
        manager_->setAlwaysOnTop(!manager_->alwaysOnTop());
}

void PreviewController::toggleShade(const QAction*)
{
    if (manager_)
        manager_->toggleShade(SkinWindowRole::main);
}

void PreviewController::toggleEqualizer(const QAction*)
{
    if (manager_)
        manager_->toggleOpen(SkinWindowRole::equalizer);
}

void PreviewController::togglePlaylist(const QAction*)
{
    if (manager_)
        manager_->toggleOpen(SkinWindowRole::playlist);
}

void PreviewController::toggleRegion(const QAction*)
{
    if (manager_)
        manager_->setRegionEnabled(!manager_->regionEnabled());
}

void PreviewController::regroup(const QAction*)
{
    if (!manager_)
        return;
    manager_->regroup();
    logFrames();
}

void PreviewController::logFrames()
{
    if (manager_)
        write("frames:\n" + manager_->describeFrames() + "\n");
}

// The end.

bool PreviewController::isOccluded(const skinui::SkinWindow& window)
{
    // A widget has no window handle until its native window exists, so that case counts as
    // occluded too.
    const QWindow* handle = window.windowHandle();
    return window.isHidden() || !handle || !handle->isExposed();
}

// Lists the roles in the order of allSkinWindowRoles. A role without a window shows "?", as in
// "main=12 equalizer=9 (occluded) playlist=?".
std::string PreviewController::summary() const
{
    std::string ticks;
    for (const SkinWindowRole role : skinui::allSkinWindowRoles) {
        if (!ticks.empty())
            ticks += ' ';
        ticks += std::string(skinui::toString(role)) + "=";
        const skinui::SkinWindow* window = manager_ ? manager_->window(role) : nullptr;
        if (!window) {
            ticks += "?";
            continue;
        }
        ticks += core::Numbers::format(window->skinView().displayTicks());
        if (isOccluded(*window))
            ticks += " (occluded)";
    }
    return core::Numbers::format(eventCount_) + " events; display-link ticks " + ticks + "; final frames:\n"
           + (manager_ ? manager_->describeFrames() : std::string());
}

// Static, with the pointer passed by value, so the coroutine owns its copy and can notice that the
// controller has gone while it was suspended.
QCoro::Task<> PreviewController::finish(QPointer<PreviewController> self)
{
    if (!self || !self->manager_)
        co_return;
    bool ok = true;
    if (self->exerciseTask) {
        // Moved out and cleared before waiting, so a second call to finish cannot await the same
        // task.
        auto task = std::move(*self->exerciseTask);
        self->exerciseTask.reset();
        ok = co_await std::move(task);
        // The controller may have been destroyed during the wait, so the earlier check no longer
        // counts.
        if (!self || !self->manager_)
            co_return;
    }
    self->write("skin preview: " + self->summary() + "\n");
    if (self->options_.verifyCapture)
        self->write("skin preview: --verify-capture needs a debug build\n");
    self->exitPreview(ok);
}

void PreviewController::exitPreview(bool ok)
{
    write(std::string("skin preview: exiting (") + (ok ? "ok" : "a check FAILED") + ")\n");
    // Closed by hand because std::exit does not unwind the stack: a controller held in a local
    // variable never gets its destructor run.
    if (manager_)
        manager_->close();
    std::fflush(stdout);
    std::fflush(stderr);
    // The exit status tells a calling script the result: 0 for success, 1 for a failed check.
    std::exit(ok ? 0 : 1);
}

} // namespace shell
