// SignalWatcher: turns process signals into handler calls on a Qt event loop, outside signal context.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QObject;

namespace core {

// While active, the watched signals lose their default effect and only call the handler; cancel()
// (or destruction) restores the default dispositions. Signals of one kind that arrive before the
// pending call has run are merged into that call.
//
// A catching handler writes the signal number to a pipe that a QSocketNotifier reads, so the
// signal mask is never touched: any thread may take the signal, and children started with exec
// get default dispositions back by themselves.
class SignalWatcher {
public:
    using Handler = std::function<void(int signalNumber)>;

    // The handler runs on the event loop of `context`'s thread, or of the calling thread when null.
    SignalWatcher(std::vector<int> signalNumbers, Handler handler, QObject* context = nullptr);
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    // Idempotent and callable from any thread; a second call touches nothing.
    void cancel();

    // The signal numbers given at creation, in their order.
    const std::vector<int>& watchedSignals() const { return signals_; }

private:
    struct Shared;
    class Reader;

    std::vector<int> signals_;
    std::mutex mutex_;
    std::vector<int> sources_; // signals this watcher installed and has not released
    std::shared_ptr<Shared> shared_;
    Reader* reader_ = nullptr;
    int writeFd_ = -1;
};

} // namespace core
