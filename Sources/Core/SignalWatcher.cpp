/*
 * Delivers Unix signals as ordinary calls on a chosen Qt thread. The signal handler only writes
 * the signal's number to a pipe; a notifier on that thread wakes the reader, which empties the
 * pipe and calls the handler. A global table maps each signal to the pipe of the watcher that
 * registered it last. Cancelling detaches the signals first, waits for running signal handlers,
 * and only then closes the write end.
 */
#include "Core/SignalWatcher.hpp"

#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace core {

namespace {

// A signal handler may interrupt a thread that holds a lock, so the atomics it uses must work
// without one.
static_assert(std::atomic<int>::is_always_lock_free);

// Write end (+1, so 0 means none) of the pipe that owns each signal, read by the signal handler.
std::atomic<int> gPipeForSignal[NSIG];
// Handlers between reading a pipe and writing to it; a canceller waits for zero before closing.
std::atomic<int> gInFlight{0};

extern "C" void onWatchedSignal(int signalNumber)
{
    // write may change errno, which the interrupted code could be about to read.
    const int savedErrno = errno;
    // Counting comes before the table is read. A canceller that has cleared its entry and then
    // sees zero knows that no handler still holds its descriptor.
    gInFlight.fetch_add(1);
    if (signalNumber > 0 && signalNumber < NSIG) {
        const int fd = gPipeForSignal[signalNumber].load() - 1;
        if (fd >= 0) {
            const auto byte = static_cast<unsigned char>(signalNumber);
            // A full pipe already holds a pending call for it: dropping merges.
            [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
        }
    }
    gInFlight.fetch_sub(1);
    errno = savedErrno;
}

void restoreDefault(int signalNumber)
{
    struct sigaction action { };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

// Held by both the watcher and the reader, since a reader deleted later from the event loop can
// outlive its watcher.
struct SignalWatcher::Shared {
    Handler handler;
    std::atomic<bool> cancelled{false};
};

// Owns the read end and its notifier; lives on the handler's thread.
class SignalWatcher::Reader : public QObject {
public:
    Reader(int readFd, std::shared_ptr<Shared> shared)
        : fd_(readFd)
        , shared_(std::move(shared))
    {
    }

    ~Reader() override
    {
        // The notifier goes first, so that it never watches a descriptor that is already closed.
        delete notifier_;
        ::close(fd_);
    }

    void start()
    {
        // Must run on the reader's own thread, because a socket notifier belongs to the event loop
        // of the thread that enables it.
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
    }

    // Deletes now when that is safe, else from the event loop.
    void dispose()
    {
        // A handler may cancel its own watcher while drain is still on the stack; deleting at once
        // would destroy the object under it.
        if (thread() == QThread::currentThread() && !dispatching_)
            delete this;
        else
            deleteLater();
    }

private:
    void drain()
    {
        // Repeats within one drain are merged in order of first arrival: 1, 15, 1 calls the
        // handler for 1, then 15.
        std::vector<int> pending;
        unsigned char buffer[64];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0) {
                notifier_->setEnabled(false); // write end closed by cancel()
                break;
            }
            // The pipe is non-blocking, so an empty one ends the loop with an error instead of
            // stalling the thread.
            if (n < 0)
                break;
            for (ssize_t i = 0; i < n; ++i) {
                const int signalNumber = buffer[i];
                if (std::find(pending.begin(), pending.end(), signalNumber) == pending.end())
                    pending.push_back(signalNumber);
            }
        }
        dispatching_ = true;
        for (const int signalNumber : pending) {
            // Tested before each call, so a handler that cancels gets none of the remaining
            // signals.
            if (shared_->cancelled.load())
                break;
            shared_->handler(signalNumber);
        }
        dispatching_ = false;
    }

    int fd_;
    std::shared_ptr<Shared> shared_;
    QSocketNotifier* notifier_ = nullptr;
    bool dispatching_ = false;
};

SignalWatcher::SignalWatcher(std::vector<int> signalNumbers, Handler handler, QObject* context)
    : signals_(std::move(signalNumbers))
{
    if (signals_.empty())
        return;
    int fds[2];
    // Non-blocking writes keep a full pipe from stalling the signal handler. If no pipe can be
    // made, the watcher stays inactive and cancel has nothing to undo.
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        return;
    writeFd_ = fds[1];
    shared_ = std::make_shared<Shared>();
    shared_->handler = std::move(handler);
    reader_ = new Reader(fds[0], shared_);

    QThread* target = context ? context->thread() : QThread::currentThread();
    if (target == QThread::currentThread()) {
        reader_->start();
    } else {
        // The move comes before the queued call, so start runs in the target thread's event loop.
        reader_->moveToThread(target);
        Reader* reader = reader_;
        QMetaObject::invokeMethod(
            reader, [reader] { reader->start(); }, Qt::QueuedConnection);
    }

    std::lock_guard lock(mutex_);
    for (const int signalNumber : signals_) {
        if (signalNumber <= 0 || signalNumber >= NSIG)
            continue;
        if (std::find(sources_.begin(), sources_.end(), signalNumber) != sources_.end())
            continue;
        // The entry is stored before the handler is installed, so the very first signal already
        // finds its pipe.
        gPipeForSignal[signalNumber].store(writeFd_ + 1);
        struct sigaction action { };
        action.sa_handler = onWatchedSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        if (::sigaction(signalNumber, &action, nullptr) != 0) {
            int mine = writeFd_ + 1;
            // Clears the entry only if it still names this pipe; another watcher may have replaced
            // it meanwhile.
            gPipeForSignal[signalNumber].compare_exchange_strong(mine, 0);
            continue;
        }
        sources_.push_back(signalNumber);
    }
}

SignalWatcher::~SignalWatcher()
{
    cancel();
}

void SignalWatcher::cancel()
{
    // Everything is moved out under the lock, so a second call, such as the destructor's after an
    // explicit cancel, finds nothing left to release.
    std::vector<int> taken;
    Reader* reader = nullptr;
    int writeFd = -1;
    {
        std::lock_guard lock(mutex_);
        taken.swap(sources_);
        std::swap(reader, reader_);
        std::swap(writeFd, writeFd_);
    }
    if (shared_)
        shared_->cancelled.store(true);
    for (const int signalNumber : taken) {
        // Leave a signal alone that a later watcher has taken over.
        int mine = writeFd + 1;
        if (gPipeForSignal[signalNumber].compare_exchange_strong(mine, 0))
            restoreDefault(signalNumber);
    }
    if (writeFd >= 0) {
        // Closing earlier could let the descriptor number be reused while a handler still writes
        // to it, sending the byte to an unrelated file.
        while (gInFlight.load() != 0)
            std::this_thread::yield();
        ::close(writeFd);
    }
    if (reader)
        reader->dispose();
}

} // namespace core
