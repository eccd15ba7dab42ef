/*
 * Holds back the end of the event loop until one quit job has finished. Requests from quit(), the
 * session manager and filtered Quit events meet in requestTermination(), and shouldTerminate()
 * answers them from two flags: quitting_ says the job has started, mayTerminate_ that it has
 * finished. runJob() awaits the job, sets the second flag and ends the loop. Neither flag is ever
 * reset, so one object serves one quit.
 */
#include "Shell/App/QuitPath.hpp"

#include <csignal>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#ifndef QT_NO_SESSIONMANAGER
#include <QSessionManager>
#endif

#include "Core/SignalWatcher.hpp"

namespace shell {

QuitPath::QuitPath(Hooks hooks, std::unique_ptr<QuitWatchdog> watchdog, QObject* parent)
    : QObject(parent)
    , hooks_(std::move(hooks))
    , watchdog_(std::move(watchdog))
    , log_(core::Log::logger("app"))
{
}

QuitPath::~QuitPath()
{
    if (application_)
        application_->removeEventFilter(this);
}

std::string QuitPath::signalReason(int signalNumber)
{
    return signalNumber == SIGTERM ? "SIGTERM" : "SIGINT";
}

void QuitPath::quit(const std::string& reason)
{
    if (quitRequested_ || quitting_)
        return;
    // Set before the hooks run, so that a quit() made from inside one of them returns at once.
    quitRequested_ = true;
    reason_ = reason;
    log_.info("quit: " + core::Log::pub(reason));
    if (hooks_.recordQuitRequest)
        hooks_.recordQuitRequest(reason);
    if (hooks_.cancelMenuTracking)
        hooks_.cancelMenuTracking();
    closeOpenMenus();
    QTimer::singleShot(0, this, [this] { requestTermination(); });
}

void QuitPath::closeOpenMenus()
{
    // Pop-up widgets exist only under a QApplication; with any other application there is nothing
    // to close.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // Each close ends one menu's loop; a pop-up that refuses to close must not spin us.
    for (int guard = 0; guard < 32; ++guard) {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup)
            break;
        popup->close();
    }
}

QuitPath::Reply QuitPath::shouldTerminate()
{
    // Asked before quitting_, which stays true after the job: the other way round, a finished quit
    // would still be answered with "cancel".
    if (mayTerminate_)
        return Reply::terminateNow;
    if (quitting_)
        return Reply::terminateCancel;
    quitting_ = true;
    log_.info("quit path: terminate requested");
    // Armed before the job starts, because the job's first stretch runs inside the runJob() call
    // and could already block.
    watchdog_->arm();
    runJob(QPointer<QuitPath>(this));
    return Reply::terminateLater;
}

void QuitPath::requestTermination()
{
    if (shouldTerminate() == Reply::terminateNow)
        terminateNow();
}

// Static, with a guarded pointer in the coroutine's own frame: the QuitPath may be destroyed while
// the job is suspended, so `self` is tested again after the await.
QCoro::Task<> QuitPath::runJob(QPointer<QuitPath> self)
{
    if (!self)
        co_return;
    if (self->hooks_.job)
        co_await self->hooks_.job();
    if (!self)
        co_return;
    self->log_.info("quit path: done");
    // Must precede terminateNow(): a hook that calls QCoreApplication::quit() sends a Quit event,
    // which eventFilter() would otherwise swallow.
    self->mayTerminate_ = true;
    self->terminateNow();
}

void QuitPath::terminateNow()
{
    if (hooks_.terminate)
        hooks_.terminate();
    else
        QCoreApplication::exit(0);
}

void QuitPath::install(QCoreApplication& application)
{
    if (application_)
        application_->removeEventFilter(this);
    application_ = &application;
    application.installEventFilter(this);
    if (auto* gui = qobject_cast<QGuiApplication*>(&application)) {
        gui->setQuitOnLastWindowClosed(false);
#ifndef QT_NO_SESSIONMANAGER
        // Logout: the full quit path, without a quit request of our own.
        connect(gui, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { requestTermination(); });
#endif
    }
}

void QuitPath::watchSignals()
{
    if (signals_)
        return;
    QPointer<QuitPath> self(this);
    signals_ = std::make_unique<core::SignalWatcher>(
        std::vector<int>{SIGINT, SIGTERM},
        [self](int signalNumber) {
            if (self)
                self->quit(signalReason(signalNumber));
        },
        this);
}

bool QuitPath::eventFilter(QObject* watched, QEvent* event)
{
    // QCoreApplication::quit() and the platform's quit arrive as a Quit event on the application.
    if (watched == application_ && event->type() == QEvent::Quit && !mayTerminate_) {
        requestTermination();
        // Swallowed, since Qt's own handling of the event would end the loop before the job is
        // done.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace shell
