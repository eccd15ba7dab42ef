#include "Shell/App/AppDelegate.hpp"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include <QApplication>
#include <QFuture>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSpacerItem>
#include <QTimer>
#include <qcoro/qcorofuture.h>

#include "Core/RemoteCommand.hpp"
#include "Core/SignalWatcher.hpp"
#include "MPV/LibMPV.hpp"
#include "ModernUI/Components/Layers/SymbolImages.hpp"
#include "Shell/App/AppContext.hpp"
#include "Shell/App/AppPresence.hpp"
#include "Shell/App/FirstFrame.hpp"
#include "Shell/App/FontWarmUp.hpp"
#include "Shell/App/NowPlayingController.hpp"
#include "Shell/FrontEnd/PlainWindowController.hpp"
#include "Shell/FrontEnd/PlayerFrontEnd.hpp"
#include "Shell/Harness/AutomationRunner.hpp"
#include "Shell/Menus/AppMenus.hpp"
#include "Shell/Styles/PlayerStyleHost.hpp"
#include "Shell/Styles/SkinWarmUp.hpp"

namespace shell {

// Now Playing drives the composition root's commands and the controller's seek.
class DelegateNowPlayingHost final : public NowPlayingHost {
public:
    DelegateNowPlayingHost(AppContext& context, AppMenus* menus)
        : context_(&context)
        , menus_(menus)
    {
    }
    void perform(const core::RemoteCommand& command, std::string_view origin) override
    {
        if (context_)
            context_->perform(command, std::string(origin));
    }
    void seek(double seconds) override
    {
        if (context_)
            context_->controller().seekToSeconds(seconds);
    }
    void recordPublished(const playback::NowPlayingInfo& info) override
    {
        if (context_)
            context_->controller().recordPublishedNowPlaying(info);
    }
    void setVolume(double percent) override
    {
        if (!context_)
            return;
        // As the volume slider does: the player, the saved setting, then the window's slider.
        const double volume = std::isfinite(percent) ? std::clamp(percent, 0.0, 100.0) : 0.0;
        context_->controller().setVolume(volume);
        context_->editSettings([volume](playback::AppSettings& settings) { settings.volume = volume; });
        context_->scheduleSettingsSave();
        if (menus_ && menus_->onVolumeChanged())
            menus_->onVolumeChanged()();
    }

private:
    QPointer<AppContext> context_;
    QPointer<AppMenus> menus_;
};

namespace {

void writeError(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

} // namespace

AppDelegate::AppDelegate(core::LaunchArguments launch, ShellArguments shellArguments, core::Paths paths,
                         std::shared_ptr<core::InstanceLock> lock, std::optional<ShellAutomationScript> script)
    : launch_(std::move(launch))
    , shellArguments_(std::move(shellArguments))
    , paths_(std::move(paths))
    , lock_(std::move(lock))
    , script_(std::move(script))
    , requests_(launch_.urls)
    , log_(core::Log::logger("app"))
{
    QPointer<AppDelegate> self(this);
    QuitPath::Hooks hooks;
    hooks.recordQuitRequest = [self](const std::string& reason) {
        if (!self)
            return;
        // Before the menus close under its steps, so the step in progress ends naming the quit.
        if (self->runner_)
            self->runner_->stop(reason);
        if (!self->context_)
            return;
        if (const auto& metrics = self->context_->controller().metrics())
            metrics->record("app.quitRequested", {{"reason", reason}});
    };
    hooks.cancelMenuTracking = [self] {
        if (self && self->frontEnd_)
            self->frontEnd_->cancelMenuTracking();
    };
    hooks.job = [self]() -> QCoro::Task<> {
        if (self)
            co_await self->quitJob();
    };
    quitPath_ = std::make_unique<QuitPath>(std::move(hooks));
}

AppDelegate::~AppDelegate()
{
    // The front end and the presence talk to the menus and the root: they go first, after the
    // run that drives them.
    runner_.reset();
    presence_.reset();
    if (menus_)
        menus_->setFrontEnd(nullptr);
    nowPlaying_.reset();
    frontEnd_.reset();
    menus_.reset();
    context_.reset();
}

int AppDelegate::run(QApplication& application)
{
    quitPath_->install(application);
    applicationWillFinishLaunching();
    QTimer::singleShot(0, this, [this] { applicationDidFinishLaunching(); });
    const int status = application.exec();
    return automationStatus_.value_or(status);
}

void AppDelegate::applicationWillFinishLaunching()
{
    auto built = contextFactory_ ? contextFactory_() : AppContext::create(launch_, paths_, lock_, std::move(audio_));
    if (!built) {
        fail(built.error().description());
        return;
    }
    context_ = std::move(*built);
    connectContext();
    quitPath_->watchSignals();
    menus_ = std::make_unique<AppMenus>(*context_);
    presence_ = std::make_unique<AppPresence>(*context_, *menus_, automation());
    menus_->setPresence(presence_.get());
    context_->startInstanceServer();
}

void AppDelegate::connectContext()
{
    QPointer<AppDelegate> self(this);
    context_->onQuit = [self](const std::string& reason) {
        if (self)
            self->quit(reason);
    };
    context_->onShow = [self] {
        if (self && !self->automation() && self->frontEnd_)
            self->frontEnd_->show(true);
    };
    context_->onURLs = [self](const std::vector<std::string>& urls, const std::string& origin) {
        if (self)
            self->receive(urls, origin);
    };
    context_->onSkinFiles = [self](const std::vector<std::string>& paths, const std::string& origin) {
        if (self)
            self->receiveSkins(paths, origin);
    };
    context_->onOpenStreamURL = [self] {
        if (self && self->frontEnd_)
            self->frontEnd_->promptForStreamURL();
    };
    context_->onPickGenre = [self] {
        if (self && self->frontEnd_)
            self->frontEnd_->pickGenre();
    };
    context_->onShowPlaylist = [self] {
        if (self && self->frontEnd_)
            self->frontEnd_->showPlaylist();
    };
    requests_.setPerform([self](const core::RemoteCommand& command, const std::string& origin) {
        if (self && self->context_)
            self->context_->perform(command, origin);
    });
}

void AppDelegate::makeFrontEnd()
{
    if (frontEnd_ || !context_)
        return;
    AppContext& context = *context_;

    if (launch_.plain) {
        auto plain = std::make_unique<PlainWindowController>(context);
        QPointer<AppContext> weakContext(&context);
        if (menus_) {
            QPointer<PlainWindowController> window(plain.get());
            menus_->setOnVolumeChanged([window, weakContext] {
                if (window && weakContext)
                    window->setVolumeSlider(weakContext->settings().volume);
            });
        }
        frontEnd_ = std::move(plain);
    } else {
        auto host = std::make_unique<PlayerStyleHost>(context, shellArguments_, automation(), styleOverride());
        host->setAppMenus(menus_.get());
        styles_ = host.get();
        if (menus_)
            menus_->setStyles(styles_);
        frontEnd_ = std::move(host);
    }
    if (menus_)
        menus_->setFrontEnd(frontEnd_.get());
    if (!skinsForFrontEnd_.empty())
        frontEnd_->loadSkinFiles(std::exchange(skinsForFrontEnd_, {}), "launch");
}

void AppDelegate::loadSkinFiles(std::vector<std::string> paths, const std::string& origin)
{
    if (frontEnd_) {
        frontEnd_->loadSkinFiles(paths, origin);
        return;
    }
    // A launch that plays makes its window after the stream's load: the skins wait for it.
    skinsForFrontEnd_.insert(skinsForFrontEnd_.end(), paths.begin(), paths.end());
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (!context_)
        return;
    QPointer<AppDelegate> self(this);
    requests_.setLoadSkins([self](const std::vector<std::string>& paths, const std::string& origin) {
        if (self)
            self->loadSkinFiles(paths, origin);
    });

    // A launch that plays starts its stream before the window is made: the pick, the station's
    // checks and the load each wait for a thread or the next turn of the event loop, and the
    // window's making and first paint would come in between and hold the stream back by their
    // whole length. The window is made and shown once the load has been given.
    if (!launch_.plain && !automation() && OpenRequests::startsPlayback(requests_.pendingURLs())) {
        launchPlaying();
        return;
    }
    makeFrontEnd();

    // The skinned and modern windows go on screen first: the main menu (its symbols start the
    // font machinery), the tray, Now Playing and the controller's preparation follow once the
    // window has been drawn. An automation run and the plain window, whose menu bar is part of
    // its layout, keep the order of launch.
    if (styles_ && !automation()) {
        frontEnd_->publishDebugState();
        frontEnd_->show(true);
        FirstFrame::after(frontEnd_->mainWindow(), firstFrameLimit, this, [this] { afterFirstFrame(); });
        return;
    }
    installMenus();
    frontEnd_->publishDebugState();
    if (presence_)
        presence_->start();

    if (automation()) {
        requests_.markReady();
        runAutomation();
        return;
    }
    showAndLaunch();
}

void AppDelegate::installMenus()
{
    if (!menus_)
        return;
    // No update checker on Linux: the program comes from the install or a package manager.
    menus_->installMainMenu(styles_ != nullptr);
    // Without a global menu bar the plain window carries the main menu itself.
    if (!styles_)
        menus_->addMenuBarTo(frontEnd_->mainWindow());
}

void AppDelegate::preloadEngineIfPlaying()
{
    if (OpenRequests::startsPlayback(requests_.pendingURLs()))
        mpv::LibMPV::preload();
}

bool AppDelegate::launchGoesOn() const
{
    return context_ && !quitPath_->quitRequested();
}

void AppDelegate::afterFirstFrame()
{
    if (!launchGoesOn())
        return;
    installMenusAndPresence();
    startNowPlaying();
    launchJob(QPointer<AppDelegate>(this), context_.get());
}

void AppDelegate::launchPlaying()
{
    if (!launchGoesOn())
        return;
    // Making the main menu takes some 15 ms of the main thread, and the station's checks and load
    // run there too: a launch that plays makes the menu and the presence once its first audio
    // came (or the load failed), or after a moment.
    mpv::LibMPV::preload();
    startNowPlaying();
    QPointer<AppDelegate> self(this);
    auto pending = std::make_shared<bool>(true);
    auto install = [self, pending] {
        if (!self || !*pending)
            return;
        *pending = false;
        if (self->context_)
            self->context_->removeObserver(self->menusAfterLoad_);
        // The menus are made for the window, which a load that failed at once may not have
        // brought yet.
        self->showLaunchWindow();
        if (self->launchGoesOn())
            self->installMenusAndPresence();
    };
    menusAfterLoad_ = context_->observe([self, install](const playback::PlayerSnapshot& snapshot) {
        using picker::PlaybackPhase;
        const bool loading = snapshot.phase == PlaybackPhase::idle || snapshot.phase == PlaybackPhase::tuning
                             || snapshot.phase == PlaybackPhase::buffering;
        if (self && !loading)
            QTimer::singleShot(0, self, install);
    });
    QTimer::singleShot(menusWaitLimit, this, install);
    showAfterLoadGiven();
    launchJob(self, context_.get());
}

void AppDelegate::showAfterLoadGiven()
{
    QPointer<AppDelegate> self(this);
    auto show = [self] {
        if (self)
            self->showLaunchWindow();
    };
    context_->controller().afterNextLoadGiven([self, show] {
        if (self)
            QTimer::singleShot(0, self, show);
    });
    QTimer::singleShot(showAfterLoadLimit, this, show);
}

void AppDelegate::showLaunchWindow()
{
    if (frontEnd_ || !launchGoesOn())
        return;
    makeFrontEnd();
    frontEnd_->publishDebugState();
    frontEnd_->show(true);
}

void AppDelegate::installMenusAndPresence()
{
    installMenus();
    if (presence_)
        presence_->start();
}

void AppDelegate::showAndLaunch()
{
    if (!launchGoesOn())
        return;
    preloadEngineIfPlaying();
    startNowPlaying();
    frontEnd_->show(true);
    launchJob(QPointer<AppDelegate>(this), context_.get());
}

void AppDelegate::startNowPlaying()
{
    AppContext& context = *context_;
    // There is no move to Applications on Linux: launch goes on as "not moved".
    nowPlayingHost_ = std::make_unique<DelegateNowPlayingHost>(context, menus_.get());
    nowPlaying_ = bus_ ? std::make_unique<NowPlayingController>(*nowPlayingHost_, clock_, *bus_)
                       : std::make_unique<NowPlayingController>(*nowPlayingHost_, clock_);
    QPointer<NowPlayingController> bridge(nowPlaying_.get());
    context.observe([bridge](const playback::PlayerSnapshot& snapshot) {
        if (bridge)
            bridge->update(snapshot);
    });
}

QCoro::Task<> AppDelegate::launchJob(QPointer<AppDelegate> self, AppContext* context)
{
    // The root outlives the delegate's launch: it is only released with the delegate itself.
    QPointer<AppContext> root(context);
    co_await root->controller().prepare();
    if (!root)
        co_return;
    root->refreshAvailability();
    if (self)
        self->finishLaunch();
}

void AppDelegate::preparePlayerWhenSettled()
{
    QPointer<AppDelegate> self(this);
    QTimer::singleShot(engineSettleDelay, this, [self] {
        if (self && self->launchGoesOn())
            self->context_->controller().preparePlayerInBackground();
    });
}

void AppDelegate::finishLaunch()
{
    requests_.markReady();
    preparePlayerWhenSettled();
    if (auto skins = requests_.takePendingSkinFiles(); !skins.empty())
        loadSkinFiles(std::move(skins), "launch");
    auto urls = requests_.takePendingURLs();
    if (urls.empty()) {
        const bool firstLaunch = context_->isFirstLaunch();
        const auto plan = context_->autoResume();
        if (plan.asNone() && firstLaunch && frontEnd_)
            frontEnd_->openGenreMenuSoon();
        return;
    }
    requests_.perform(urls, "launch");
}

std::optional<SkinClass> AppDelegate::styleOverride() const
{
    // --style first, then the script's own "style".
    if (shellArguments_.style)
        return skinClassFromString(shellArguments_.style);
    return skinClassFromString(script_ ? script_->style : std::nullopt);
}

void AppDelegate::runAutomation()
{
    if (!context_ || !frontEnd_ || !script_)
        return;
    // The root and the front end are the delegate's; both outlive the run.
    runner_ = std::make_unique<AutomationRunner>(*script_, *context_, *frontEnd_);
    if (quitPath_->quitRequested())
        runner_->stop(quitPath_->reason());
    automationEnd_ = core::SharedTask<bool>(automationJob(QPointer<AppDelegate>(this), context_.get()));
}

QCoro::Task<bool> AppDelegate::automationJob(QPointer<AppDelegate> self, AppContext* context)
{
    QPointer<AppContext> root(context);
    if (!self || !root || !self->runner_)
        co_return false;
    // The run's steps find the player engine made, as a user's first pick does: each start it
    // reports is then the stream's own. A quit asked before or during the wait ends it at once.
    if (!self->runner_->stopped()) {
        auto preparing = self->runner_->waitUnlessStopped(root->controller().preparePlayer());
        (void)co_await std::move(preparing);
    }
    if (!self || !root || !self->runner_)
        co_return false;
    auto running = self->runner_->run();
    const AutomationRunner::Outcome outcome = co_await std::move(running);
    std::fwrite(outcome.output.data(), 1, outcome.output.size(), stdout);
    std::fflush(stdout);
    if (root) {
        auto shuttingDown = root->shutdown();
        co_await std::move(shuttingDown);
    }
    // A document that lost its report fails the run, whatever the steps did.
    const int status = outcome.ok && !outcome.fellBack ? 0 : 1;
    if (!self)
        co_return true;
    if (self->exit_) {
        self->exit_(status);
        co_return true;
    }
    // The loop ends and the process leaves from outside it (VardleApp), as after a quit: a quit
    // path that waited for this run then ends the loop too, and the run's status still holds.
    self->automationStatus_ = status;
    QCoreApplication::exit(status);
    co_return true;
}

bool AppDelegate::applicationShouldHandleReopen()
{
    if (!automation() && frontEnd_)
        frontEnd_->show(true);
    return true;
}

std::unique_ptr<QMenu> AppDelegate::applicationDockMenu()
{
    return menus_ ? menus_->dockMenu() : nullptr;
}

void AppDelegate::receive(const std::vector<std::string>& urls, const std::string& origin)
{
    requests_.receive(urls, origin);
}

void AppDelegate::receiveSkins(const std::vector<std::string>& paths, const std::string& origin)
{
    requests_.receiveSkins(paths, origin);
}

void AppDelegate::quit(const std::string& reason)
{
    quitPath_->quit(reason);
}

QuitPath::Reply AppDelegate::applicationShouldTerminate()
{
    return quitPath_->shouldTerminate();
}

QCoro::Task<> AppDelegate::quitJob()
{
    QPointer<AppDelegate> self(this);
    if (runner_) {
        // The run reports the steps that ran, writes its document and shuts the root down.
        runner_->stop(quitPath_->reason());
        co_await automationEnd_;
        co_return;
    }
    // The player's fade runs while the windows and the root save.
    if (context_)
        context_->controller().pauseForShutdown();
    if (nowPlaying_)
        nowPlaying_->shutdown();
    if (!self)
        co_return;
    if (styles_)
        styles_->closeActive();
    if (context_) {
        QPointer<AppContext> root(context_.get());
        co_await root->shutdown();
    }
}

void AppDelegate::fail(const std::string& message)
{
    log_.fault(core::Log::pub(message));
    // Watched before the line is written: a stop request after it closes the alert, and the
    // process ends as it does when the user presses Quit. The loop that reads it is the alert's.
    std::optional<core::SignalWatcher> stopRequests;
    const bool alert = !automation() && alertsShown_ && qobject_cast<QApplication*>(QCoreApplication::instance());
    if (alert)
        stopRequests.emplace(std::vector<int>{SIGINT, SIGTERM}, [](int) {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->done(0);
        });
    writeError("vardle: " + message + "\n");
    if (alert)
        showStartFailure(message);
    stopRequests.reset();
    if (exit_) {
        exit_(1);
        return;
    }
    // The warm-up threads read tables that the exit takes down.
    SkinWarmUp::wait();
    FontWarmUp::wait();
    modernui::SymbolImages::finishPreparing();
    std::exit(1);
}

namespace {

// The widest the reason's column gets before it wraps.
constexpr int startFailureReasonWidth = 420;

// A message box sizes its text column for short texts: a long reason (an audio driver's error
// chain) would stand in a narrow column of a word or two per line. Its column is widened to the
// reason's own width, up to a paragraph's, and never past the screen.
void widenForReason(QMessageBox& alert, const QString& reason)
{
    auto* grid = qobject_cast<QGridLayout*>(alert.layout());
    const auto* label = alert.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    if (!grid || !label)
        return;
    const int index = grid->indexOf(label);
    if (index < 0)
        return;
    int row = 0;
    int column = 0;
    int rowSpan = 0;
    int columnSpan = 0;
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    const QScreen* screen = alert.screen() ? alert.screen() : QGuiApplication::primaryScreen();
    const int room = screen ? screen->availableGeometry().width() - 160 : startFailureReasonWidth;
    const int natural = QFontMetrics(label->font()).horizontalAdvance(reason);
    const int width = std::max(0, std::min({natural, startFailureReasonWidth, room}));
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), column, 1,
                  columnSpan);
}

} // namespace

void AppDelegate::showStartFailure(const std::string& message)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    QMessageBox alert;
    alert.setWindowTitle(QStringLiteral("Quillbox"));
    alert.setIcon(QMessageBox::Critical);
    alert.setText(QStringLiteral("Quillbox can't start"));
    const QString reason = QString::fromStdString(message);
    alert.setInformativeText(reason);
    alert.addButton(QStringLiteral("Quit"), QMessageBox::AcceptRole);
    widenForReason(alert, reason);
    alert.exec();
}

} // namespace shell
