/*
 * Runs the loop that takes events from libmpv and turns each into shared state, finished commands
 * and notifications. run() copies an event and passes it to deliver(), which drops warm-up
 * remains, updates the snapshot, errors or pending commands, then calls the handler and yields to
 * the stream. Snapshot, errors, pending commands, handler and finished flag each have their own
 * mutex, so other threads can use them while the loop runs. When the loop ends, finishLoop() fails
 * the commands still waiting, closes the stream and wakes the waiters.
 */
#include "EventPump.hpp"

#include "MPV/MPVError.hpp"
#include "MPV/WarmUp.hpp"

namespace mpv {

EventPump::EventPump(std::shared_ptr<HandleGuard> handle, core::AsyncStream<MPVEvent>::Continuation continuation,
                     Handler handler)
    : handle_(std::move(handle))
    , continuation_(std::move(continuation))
{
    if (handler)
        handler_ = std::make_shared<const Handler>(std::move(handler));
}

void EventPump::run()
{
    mpv_handle* raw = handle_->raw();
    const auto waitEvent = handle_->api().waitEvent;
    while (!stopping_.load(std::memory_order_acquire)) {
        // Waits without a time limit, so requestStop() takes effect only once this call returns. A
        // wakeup comes back as MPV_EVENT_NONE, and the continue below leads to the stop flag.
        mpv_event* event = waitEvent(raw, -1);
        if (!event || event->event_id == MPV_EVENT_NONE)
            continue;
        const bool isShutdown = event->event_id == MPV_EVENT_SHUTDOWN;
        // Copied before the next wait: libmpv reuses the event's memory.
        MPVEvent copy = MPVEvent::fromC(*event);
        // The shutdown event is delivered like the others before the loop ends.
        deliver(copy);
        if (isShutdown)
            break;
    }
    finishLoop();
}

// Sets finished_ and empties pending_ under one hold of pendingMutex_. A concurrent
// registerRequest() therefore either gets in before and is drained here, or sees finished_ and
// completes at once; no command is left waiting. The lock order is pendingMutex_, then
// finishedMutex_, as in registerRequest().
void EventPump::finishLoop()
{
    std::map<uint64_t, core::Completion<MPVReply>> drained;
    {
        std::lock_guard lock(pendingMutex_);
        {
            std::lock_guard finishedLock(finishedMutex_);
            finished_ = true;
        }
        drained.swap(pending_);
    }
    // Completed after the locks are released, so code run by a completion can call back into the
    // pump.
    for (auto& [id, completion] : drained)
        completion.complete(MPVReply{uninitialized, {}});
    continuation_.finish();
    finishedSignal_.release();
}

void EventPump::registerRequest(uint64_t requestID, core::Completion<MPVReply> completion)
{
    bool refused = false;
    {
        std::lock_guard lock(pendingMutex_);
        {
            std::lock_guard finishedLock(finishedMutex_);
            refused = finished_;
        }
        if (!refused)
            pending_.insert_or_assign(requestID, completion);
    }
    if (refused)
        completion.complete(MPVReply{uninitialized, {}});
}

// Takes the entry out under the lock and completes it outside, so a second reply with the same id
// finds nothing.
void EventPump::resolve(uint64_t requestID, MPVReply reply)
{
    std::optional<core::Completion<MPVReply>> completion;
    {
        std::lock_guard lock(pendingMutex_);
        auto it = pending_.find(requestID);
        if (it == pending_.end())
            return;
        completion = std::move(it->second);
        pending_.erase(it);
    }
    completion->complete(std::move(reply));
}

void EventPump::skipWarmUp(int64_t entry, bool playing)
{
    warmUpEntry_ = entry;
    inWarmUp_ = playing;
}

// Decides by playlist entry. With warmUpEntry_ 7, StartFile 7 opens the window, loads, log lines
// and restarts inside it are dropped, and EndFile 7 closes it for good; StartFile 8 is passed on.
// Property changes are not dropped even inside the window.
bool EventPump::isWarmUpLeftover(const MPVEvent& event)
{
    // Tested before warmUpEntry_, since these replies are dropped even when no entry is being
    // skipped.
    if (const auto* reply = event.as<MPVEvent::CommandReply>())
        return reply->requestID == WarmUp::loadRequest || reply->requestID == WarmUp::stopRequest;
    if (!warmUpEntry_)
        return false;
    if (const auto* start = event.as<MPVEvent::StartFile>()) {
        inWarmUp_ = start->playlistEntryID == *warmUpEntry_;
        return inWarmUp_;
    }
    if (const auto* end = event.as<MPVEvent::EndFile>()) {
        if (end->endFile.playlistEntryID != *warmUpEntry_)
            return false;
        warmUpEntry_.reset();
        inWarmUp_ = false;
        return true;
    }
    return inWarmUp_
           && (event.is<MPVEvent::FileLoaded>() || event.is<MPVEvent::Log>() || event.is<MPVEvent::PlaybackRestart>());
}

// State is updated before the handler and the stream see the event, so a handler that calls
// snapshot() finds the event already counted. The state locks are released by then, which is what
// lets it make that call.
void EventPump::deliver(const MPVEvent& event)
{
    if (isWarmUpLeftover(event))
        return;
    if (const auto* log = event.as<MPVEvent::Log>()) {
        if (log->message.level == "error" || log->message.level == "fatal")
            noteError(log->message.prefix + ": " + log->message.text);
    } else if (const auto* change = event.as<MPVEvent::PropertyChange>()) {
        {
            std::lock_guard lock(stateMutex_);
            state_.apply(change->name, change->value);
            if (change->name == "audio-params")
                ++audioParamsGeneration_;
        }
        // A position with a value is taken as a sign of playback. This comes often, but
        // askForAudioParams() returns at once when the parameters are known or a read is out.
        if (change->name == "time-pos" && !change->value.isNone())
            askForAudioParams();
    } else if (const auto* read = event.as<MPVEvent::GetPropertyReply>();
               read && read->requestID == audioParamsRequest) {
        takeAudioParams(*read);
    } else if (event.is<MPVEvent::StartFile>()) {
        // The parameters of the file before are no longer the ones playing.
        std::lock_guard lock(stateMutex_);
        state_.audioParams.reset();
        // Makes a read still out stale: asked at generation 4, its reply meets generation 5 and is
        // ignored.
        ++audioParamsGeneration_;
    } else if (const auto* end = event.as<MPVEvent::EndFile>()) {
        {
            std::lock_guard lock(stateMutex_);
            state_.lastEndFile = end->endFile;
        }
        if (end->endFile.reason == MPVEndFile::Reason::error)
            noteError("end-file: " + errorString(end->endFile.error));
    } else if (const auto* reply = event.as<MPVEvent::CommandReply>()) {
        resolve(reply->requestID, MPVReply{reply->error, reply->result});
    } else if (event.is<MPVEvent::FileLoaded>()) {
        std::lock_guard lock(stateMutex_);
        ++state_.filesLoaded;
    } else if (event.is<MPVEvent::PlaybackRestart>()) {
        {
            std::lock_guard lock(stateMutex_);
            ++state_.playbackRestarts;
        }
        askForAudioParams();
    }

    // The shared pointer is copied under the lock and called outside it, so a handler may call
    // setHandler() and still stays alive until it returns.
    std::shared_ptr<const Handler> handler;
    {
        std::lock_guard lock(handlerMutex_);
        handler = handler_;
    }
    if (handler && *handler)
        (*handler)(event);

    continuation_.yield(event);
}

// libmpv announces audio-params when it makes the audio output: a file that plays through an output
// already open (every load after the first) never reports them. While sound plays without them,
// the pump reads them itself, from its own thread, which may use the handle without the lock.
void EventPump::askForAudioParams()
{
    {
        std::lock_guard lock(stateMutex_);
        if (state_.audioParams || audioParamsAsked_)
            return;
        // Marked under the same lock as the test above, before the request goes out, so two
        // callers cannot both send one.
        audioParamsAsked_ = audioParamsGeneration_;
    }
    mpv_handle* raw = handle_->raw();
    const auto getPropertyAsync = handle_->api().getPropertyAsync;
    if (!raw || !getPropertyAsync || getPropertyAsync(raw, audioParamsRequest, "audio-params", MPV_FORMAT_NODE) < 0) {
        // No reply will come for a request that was not accepted; a mark left in place would block
        // every later read.
        std::lock_guard lock(stateMutex_);
        audioParamsAsked_.reset();
    }
}

void EventPump::takeAudioParams(const MPVEvent::GetPropertyReply& reply)
{
    std::lock_guard lock(stateMutex_);
    // An empty mark equals no generation, so a reply nobody is waiting for is ignored too.
    const bool current = audioParamsAsked_ == audioParamsGeneration_;
    // Cleared even for a stale or failed reply, so that the next position or restart can ask
    // again.
    audioParamsAsked_.reset();
    if (current && reply.error >= 0 && !state_.audioParams)
        state_.audioParams = AudioParams::fromNode(reply.value);
}

void EventPump::noteError(std::string line)
{
    std::lock_guard lock(errorsMutex_);
    errors_.push_back(std::move(line));
    // Keeps the newest lines: with a limit of 50, the 51st pushes out the oldest one.
    if (errors_.size() > maxErrorLines)
        errors_.erase(errors_.begin(), errors_.begin() + static_cast<std::ptrdiff_t>(errors_.size() - maxErrorLines));
}

PlaybackSnapshot EventPump::snapshot() const
{
    std::lock_guard lock(stateMutex_);
    return state_;
}

std::vector<std::string> EventPump::recentErrors() const
{
    std::lock_guard lock(errorsMutex_);
    return errors_;
}

void EventPump::setHandler(Handler handler)
{
    std::shared_ptr<const Handler> boxed;
    if (handler)
        boxed = std::make_shared<const Handler>(std::move(handler));
    std::lock_guard lock(handlerMutex_);
    handler_ = std::move(boxed);
}

std::size_t EventPump::pendingCount() const
{
    std::lock_guard lock(pendingMutex_);
    return pending_.size();
}

bool EventPump::isFinished() const
{
    std::lock_guard lock(finishedMutex_);
    return finished_;
}

void EventPump::waitUntilFinished()
{
    // Once finished is set the loop no longer touches the handle.
    if (isFinished())
        return;
    // finishLoop() releases a single permit, so each waiter hands it back for the next.
    finishedSignal_.acquire();
    finishedSignal_.release();
}

} // namespace mpv
