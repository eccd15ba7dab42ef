/*
 * Plays a tiny silent file through a client's handle and reports how far it got. run() sends its
 * commands asynchronously and takes events off the handle itself, passing each through one
 * function that updates the outcome. attach() and detach() publish and withdraw the handle under
 * lock_, so abort() on another thread can wake it only between the two. The abort flag is atomic
 * and apart from the lock, so the waiting loop can poll it cheaply.
 */
#include "MPV/WarmUp.hpp"

#include <chrono>

#include "MPV/MPVEvent.hpp"

namespace mpv {

namespace {

// 44.1 kHz mono silence at 32 kb/s, three frames after an Info header: 495 bytes.
constexpr const char* silentMP3Hex =
    "fffb40c00000000000000000000000000000000000496e666f0000000f00000003000001ef0093939393939393939393"
    "9393939393939393939393939393939393939393939393cacacacacacacacacacacacacacacacacacacacacacacacaca"
    "cacacacacacacacaffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff000000004c6176"
    "66206c616d650000000000000000000000002402a300000000000001ef306cee150000000000fffb10c40003c00001a4"
    "00000020000034800000044c414d45332e31303055555555555555555555555555555555555555555555555555555555"
    "55555555555555555555555555555555555555555555555555555555555555555555555555555555555555555555fffb"
    "12c42983c00001a400000020000034800000045555555555555555555555555555555555555555555555555555555555"
    "555555555555555555555555555555555555555555555555555555555555555555555555555555555555555555555555"
    "55555555555555fffb10c45383c00001a400000020000034800000045555555555555555555555555555555555555555"
    "555555555555555555555555555555555555555555555555555555555555555555555555555555555555555555555555"
    "555555555555555555555555555555";

using Clock = std::chrono::steady_clock;

// The steady clock keeps the timeout right when the system time is changed. The cast is needed
// because seconds in a double do not convert to clock ticks implicitly.
Clock::time_point deadlineFromNow()
{
    return Clock::now()
           + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(WarmUp::stepTimeout));
}

double secondsUntil(Clock::time_point deadline)
{
    return std::chrono::duration<double>(deadline - Clock::now()).count();
}

} // namespace

std::string WarmUp::url()
{
    // libmpv's hex protocol takes the bytes as digits in the URL itself, so no file is needed on
    // disk.
    return std::string("hex://") + silentMP3Hex;
}

MPVNode WarmUp::loadCommand()
{
    return MPVNode::fromMap({
        {"name", MPVNode::fromString("loadfile")},
        {"url", MPVNode::fromString(url())},
        {"flags", MPVNode::fromString("replace")},
        // Per file: both go back to the client's settings when it ends.
        {"options", MPVNode::fromMap({{"pause", MPVNode::fromString("yes")}, {"ao", MPVNode::fromString("null")}})},
    });
}

bool WarmUp::attach(mpv_handle* raw, const LibMPV::Functions& api)
{
    std::lock_guard guard(lock_);
    // Checked under the lock, as the counterpart to the order in abort().
    if (isAborted())
        return false;
    raw_ = raw;
    api_ = &api;
    return true;
}

void WarmUp::detach()
{
    // Waits out a wakeup in progress; once this returns, abort() no longer touches the handle.
    std::lock_guard guard(lock_);
    raw_ = nullptr;
    api_ = nullptr;
}

bool WarmUp::isWaiting() const
{
    std::lock_guard guard(lock_);
    return raw_ != nullptr;
}

void WarmUp::abort()
{
    // The flag is set before the lock is taken. Either attach() sees it and gives up, or the
    // handle is already published when the lock is gained here and gets woken; no abort falls
    // between.
    aborted_.store(true, std::memory_order_release);
    std::lock_guard guard(lock_);
    if (raw_)
        api_->wakeup(raw_);
}

WarmUp::Outcome WarmUp::run(mpv_handle* raw, const LibMPV::Functions& api)
{
    Outcome outcome;
    if (!attach(raw, api)) {
        outcome.aborted = true;
        return outcome;
    }
    bool loadReplied = false;
    auto note = [&](const MPVEvent& event) {
        if (const auto* reply = event.as<MPVEvent::CommandReply>(); reply && reply->requestID == loadRequest) {
            loadReplied = true;
            const MPVNode* entry = reply->result.subscript("playlist_entry_id");
            if (entry && entry->kind() == MPVNode::Kind::int64)
                outcome.entry = *entry->intValue();
            // No end event follows a refused load, so it is marked as ended here and the waits
            // finish.
            if (reply->error < 0)
                outcome.ended = true; // never started
        } else if (const auto* start = event.as<MPVEvent::StartFile>()) {
            // The start event names the entry too, so it may be known before the load's reply
            // arrives.
            outcome.entry = start->playlistEntryID;
            outcome.playing = true;
        } else if (event.is<MPVEvent::FileLoaded>()) {
            outcome.loaded = true;
        } else if (const auto* end = event.as<MPVEvent::EndFile>();
                   end && outcome.entry && end->endFile.playlistEntryID == *outcome.entry) {
            outcome.playing = false;
            outcome.ended = true;
        }
    };
    // Waits until `done`, the deadline or (when `abortable`) an abort.
    auto waitFor = [&](auto done, bool abortable) {
        // One deadline covers the whole wait, so a stream of unrelated events cannot stretch it.
        const auto deadline = deadlineFromNow();
        while (!done() && !(abortable && isAborted())) {
            const double left = secondsUntil(deadline);
            if (left <= 0)
                return;
            // Comes back with MPV_EVENT_NONE on a timeout and also when abort() wakes the handle;
            // the loop's condition then decides.
            mpv_event* event = api.waitEvent(raw, left);
            if (event && event->event_id != MPV_EVENT_NONE)
                note(MPVEvent::fromC(*event));
        }
    };

    int code = 0;
    {
        // The block keeps the arena alive through the call that reads the nodes it built.
        CNodeArena arena;
        code = api.commandNodeAsync(raw, loadRequest, arena.build(loadCommand()));
    }
    if (code < 0) {
        // The command was never queued, so there is no entry and no reply to wait for.
        detach();
        outcome.ended = true;
        outcome.aborted = isAborted();
        return outcome;
    }
    waitFor([&] { return outcome.loaded || outcome.ended; }, true);
    // Also taken when the first wait ran out without a load, so a slow file is stopped too.
    if (!outcome.ended && !isAborted()) {
        CNodeArena arena;
        if (api.commandNodeAsync(raw, stopRequest, arena.build(MPVNode::fromStrings({"stop"}))) >= 0)
            waitFor([&] { return outcome.ended; }, true);
    }
    // What is left behind is told apart by its entry, which the load's reply names at once.
    if (!outcome.ended && !loadReplied)
        waitFor([&] { return loadReplied; }, false);
    detach();
    outcome.aborted = isAborted();
    // Drops what is already queued: nothing of a later command can be among it.
    for (;;) {
        // A timeout of 0 returns at once, with MPV_EVENT_NONE when the queue is empty. Events
        // still go through note(), so an end that arrived late is counted.
        mpv_event* event = api.waitEvent(raw, 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            break;
        note(MPVEvent::fromC(*event));
    }
    return outcome;
}

} // namespace mpv
