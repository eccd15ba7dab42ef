// The application delegate: builds the running player when the application is about to finish
// launching, puts the front end, menus, presence and Now Playing on screen when it has, routes
// forwarded commands and skin files, and takes the player apart on quit. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include "Core/InstanceLock.hpp"
#include "Core/LaunchArguments.hpp"
#include "Core/Log.hpp"
#include "Core/Paths.hpp"
#include "Core/SharedTask.hpp"
#include "Core/TimeSource.hpp"
#include "Playback/PlayerAudioStart.hpp"
#include "Shell/App/OpenRequests.hpp"
#include "Shell/App/QuitPath.hpp"
#include "Shell/App/ShellArguments.hpp"
#include "Shell/Harness/ShellAutomationScript.hpp"

class QApplication;
class QMenu;

namespace shell {

class AppContext;
struct AppContextError;
class AppMenus;
class AppPresence;
class AutomationRunner;
class NowPlayingController;
class PlayerFrontEnd;
class PlayerStyleHost;
enum class SkinClass;
class DelegateNowPlayingHost;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    using ContextFactory = std::function<std::expected<std::unique_ptr<AppContext>, AppContextError>()>;
    // How the start failure ends the process (tests keep it alive).
    using Exit = std::function<void(int status)>;

    AppDelegate(core::LaunchArguments launch, ShellArguments shellArguments, core::Paths paths,
                std::shared_ptr<core::InstanceLock> lock, std::optional<ShellAutomationScript> script);
    ~AppDelegate() override;

    // The composition root is AppContext::create over the launch values unless a test sets its own.
    void setContextFactory(ContextFactory factory) { contextFactory_ = std::move(factory); }
    // The player engine's audio when the launch started it early (AppContext::startAudio).
    void setAudio(std::shared_ptr<playback::PlayerAudioStart> audio) { audio_ = std::move(audio); }
    void setExit(Exit exit) { exit_ = std::move(exit); }
    // Whether the start failure shows its alert (never under automation).
    void setAlertsShown(bool shown) { alertsShown_ = shown; }
    // The bus Now Playing is exported on (the session bus by default).
    void setNowPlayingBus(QDBusConnection bus) { bus_ = std::move(bus); }
    // How the quit path ends the event loop (QCoreApplication::exit(0) by default).
    void setTerminate(std::function<void()> terminate) { quitPath_->setTerminate(std::move(terminate)); }
    void setQuitWatchdog(std::unique_ptr<QuitWatchdog> watchdog) { quitPath_->setWatchdog(std::move(watchdog)); }

    // Will-finish-launching before the loop, did-finish from a zero-delay timer, then the loop;
    // returns its status once the quit path has ended it, or the automation run's.
    int run(QApplication& application);

    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    // The taskbar entry activated again: shows the front end unless an automation script runs.
    bool applicationShouldHandleReopen();
    // The menus' taskbar menu, or none while they do not exist.
    std::unique_ptr<QMenu> applicationDockMenu();
    static constexpr bool applicationShouldTerminateAfterLastWindowClosed() { return false; }

    // Forwarded commands and skin files; they wait until launch has finished.
    void receive(const std::vector<std::string>& urls, const std::string& origin);
    void receiveSkins(const std::vector<std::string>& paths, const std::string& origin);
    void quit(const std::string& reason);
    QuitPath::Reply applicationShouldTerminate();

    // Logs, writes "vardle: <message>", shows "Quillbox can't start" unless automation, exits 1.
    void fail(const std::string& message);
    // The modal start-failure alert.
    static void showStartFailure(const std::string& message);

    AppContext* context() const { return context_.get(); }
    PlayerFrontEnd* frontEnd() const { return frontEnd_.get(); }
    PlayerStyleHost* styles() const { return styles_; }
    AppMenus* menus() const { return menus_.get(); }
    AppPresence* presence() const { return presence_.get(); }
    NowPlayingController* nowPlaying() const { return nowPlaying_.get(); }
    const QuitPath& quitPath() const { return *quitPath_; }
    const OpenRequests& requests() const { return requests_; }
    bool ready() const { return requests_.ready(); }
    bool automation() const { return script_.has_value(); }

    // The longest the main menu, the presence and the launch job wait for the window's first frame.
    static constexpr std::chrono::milliseconds firstFrameLimit{500};
    // The longest the main menu and the presence of a launch that plays wait for its first audio.
    static constexpr std::chrono::milliseconds menusWaitLimit{500};
    // The longest the window of a launch that plays waits to be made for its stream's load.
    static constexpr std::chrono::milliseconds showAfterLoadLimit{50};
    // How long after the launch job the player engine is readied in the background for the
    // first pick: the window's first frames and the launch's own work come first.
    static constexpr std::chrono::milliseconds engineSettleDelay{1000};

private:
    void connectContext();
    void installMenus();
    // Whether launch goes on: the composition root and the front end exist and no quit came.
    bool launchGoesOn() const;
    // After the first frame of the shown window: the main menu, the presence, Now Playing and
    // the launch job.
    void afterFirstFrame();
    // A launch that plays: Now Playing and the launch job, the window once the load is given,
    // then the main menu and the presence after its first audio.
    void launchPlaying();
    // Makes and shows the window once the launch's stream load has been given to the player, or
    // after showAfterLoadLimit.
    void showAfterLoadGiven();
    void showLaunchWindow();
    // The plain window or the style host, with the menus and the skins that waited for it.
    void makeFrontEnd();
    // To the front end, or kept for it while it is not made yet.
    void loadSkinFiles(std::vector<std::string> paths, const std::string& origin);
    void installMenusAndPresence();
    // libmpv and its client readied at a low priority once the launch has settled.
    void preparePlayerWhenSettled();
    // The plain window's order: Now Playing, the front end shown, the launch job.
    void showAndLaunch();
    void startNowPlaying();
    // The plain window's launch that plays at once opens libmpv in the background (once), while
    // Now Playing and the launch start.
    void preloadEngineIfPlaying();
    void finishLaunch();
    // The style host's override: --style, else the script's style, else none.
    std::optional<SkinClass> styleOverride() const;
    void runAutomation();
    static QCoro::Task<> launchJob(QPointer<AppDelegate> self, AppContext* context);
    // Runs the script, writes the document, shuts the root down and ends the loop with the run's status.
    static QCoro::Task<bool> automationJob(QPointer<AppDelegate> self, AppContext* context);
    QCoro::Task<> quitJob();

    core::LaunchArguments launch_;
    ShellArguments shellArguments_;
    core::Paths paths_;
    std::shared_ptr<core::InstanceLock> lock_;
    std::optional<ShellAutomationScript> script_;

    std::unique_ptr<AppContext> context_;
    std::unique_ptr<AppMenus> menus_;
    std::unique_ptr<PlayerFrontEnd> frontEnd_;
    PlayerStyleHost* styles_ = nullptr; // frontEnd_ when it is the style host
    std::unique_ptr<AppPresence> presence_;
    std::unique_ptr<DelegateNowPlayingHost> nowPlayingHost_;
    // An automation run ends through its runner, whatever asks to quit.
    std::unique_ptr<AutomationRunner> runner_;
    core::SharedTask<bool> automationEnd_;
    std::unique_ptr<NowPlayingController> nowPlaying_;
    core::SystemTimeSource clock_;
    OpenRequests requests_;
    std::unique_ptr<QuitPath> quitPath_;
    core::Logger log_;
    ContextFactory contextFactory_;
    std::shared_ptr<playback::PlayerAudioStart> audio_;
    Exit exit_;
    std::optional<int> automationStatus_; // the finished automation run's exit status
    bool alertsShown_ = true;
    std::int64_t menusAfterLoad_ = 0; // the context's observer token
    std::vector<std::string> skinsForFrontEnd_;
    std::optional<QDBusConnection> bus_;
};

} // namespace shell
