// The quit path: every termination request (a quit, SIGINT or SIGTERM, QCoreApplication::quit(), the
// session manager at logout) runs one quit job, and the event loop ends only when it has finished.
// A watchdog armed by the first request cuts off a job that hangs.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include "Core/Log.hpp"
#include "Shell/App/QuitWatchdog.hpp"

class QCoreApplication;

namespace core {
class SignalWatcher;
}

namespace shell {

class QuitPath : public QObject {
    Q_OBJECT
public:
    enum class Reply { terminateNow, terminateCancel, terminateLater };

    struct Hooks {
        // Records "app.quitRequested" with the reason.
        std::function<void(const std::string& reason)> recordQuitRequest;
        // The front end's menus and pop-ups; open QMenus are closed by the path itself.
        std::function<void()> cancelMenuTracking;
        // Takes the player apart; the loop may end once it has finished.
        std::function<QCoro::Task<>()> job;
        // Ends the event loop; QCoreApplication::exit(0) when empty.
        std::function<void()> terminate;
    };

    explicit QuitPath(Hooks hooks, std::unique_ptr<QuitWatchdog> watchdog = std::make_unique<QuitWatchdog>(),
                      QObject* parent = nullptr);
    ~QuitPath() override;

    // Asks to quit once: logs, records, closes menus, then asks to terminate on the next pass of
    // the event loop (a zero-delay timer, which also fires inside a menu's loop).
    void quit(const std::string& reason);
    // The termination answer; the first request starts the quit job and arms the watchdog.
    Reply shouldTerminate();
    // A termination request from anywhere: asks, and ends the loop when the answer is "now".
    void requestTermination();

    // Routes QCoreApplication::quit() and the session manager's commit request into the path,
    // and SIGINT/SIGTERM into quit(). Closing the last window never quits.
    void install(QCoreApplication& application);
    void watchSignals();
    void setTerminate(std::function<void()> terminate) { hooks_.terminate = std::move(terminate); }
    // Before the first termination request only.
    void setWatchdog(std::unique_ptr<QuitWatchdog> watchdog) { watchdog_ = std::move(watchdog); }

    bool quitRequested() const { return quitRequested_; }
    // The first quit request's reason ("SIGTERM", "automation quit"); empty without one.
    const std::string& reason() const { return reason_; }
    bool quitting() const { return quitting_; }
    bool mayTerminate() const { return mayTerminate_; }
    const QuitWatchdog& watchdog() const { return *watchdog_; }

    // The reason text of a signal: "SIGTERM" for 15, "SIGINT" for any other.
    static std::string signalReason(int signalNumber);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static QCoro::Task<> runJob(QPointer<QuitPath> self);
    void terminateNow();
    static void closeOpenMenus();

    Hooks hooks_;
    std::unique_ptr<QuitWatchdog> watchdog_;
    std::unique_ptr<core::SignalWatcher> signals_;
    core::Logger log_;
    QCoreApplication* application_ = nullptr;
    std::string reason_;
    bool quitRequested_ = false;
    bool quitting_ = false;
    bool mayTerminate_ = false;
};

} // namespace shell
