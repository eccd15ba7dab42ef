/*
 * Chooses libpulse or SDL for the process's audio once, and runs a sound server connection on
 * libpulse's own thread. start() connects and waits for a first outcome; after that the callbacks
 * carry the work. A ready context subscribes and asks for the server info and the sink list, the
 * answers replace the cache, and the last one marks the connection as reported. A lost context
 * empties the cache and arms a timer that connects again. Functions ending in Locked need the
 * loop's lock, which callbacks already hold; cacheMutex_ and waitMutex_ serve readers and waiters
 * that do not hold it.
 */
#include "Audio/PulseServer.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include <sys/time.h>

#include <fmt/format.h>

#include "Audio/SDLAudioOutput.hpp"

namespace audio {

namespace {

// SDL_AUDIODRIVER names one of SDL's own drivers (dummy, disk, alsa, ...): SDL plays. Its names
// for the sound server leave the choice to us.
bool asksForSDL(const char* driver)
{
    if (!driver || !*driver)
        return false;
    // The match is exact and case-sensitive: "pulse" leaves the choice open, while "dummy" or
    // "Pulse" counts as a request for SDL.
    return std::strcmp(driver, "pulseaudio") != 0 && std::strcmp(driver, "pulse") != 0
           && std::strcmp(driver, "pipewire") != 0;
}

// The one decision's result: server is non-null exactly when choice.pulse is true.
struct Chosen {
    AudioLayerChoice choice;
    PulseServer* server = nullptr; // kept to the exit: streams and listeners use it until then
};

const Chosen& chosen()
{
    // A function-local static is built once even when several threads arrive together; the others
    // block until the lambda ends, which includes the wait for the server's first answer.
    static const Chosen made = [] {
        Chosen result;
        const char* driver = std::getenv("SDL_AUDIODRIVER");
        // Tested first, so that a request for an SDL driver is settled without asking for libpulse
        // at all.
        if (asksForSDL(driver)) {
            result.choice = {false, fmt::format("SDL_AUDIODRIVER={} asks for SDL's driver", driver)};
        } else if (const auto& library = PulseLibrary::shared(); !library) {
            result.choice = {false, library.error()};
        } else {
            std::string why;
            // release() gives up ownership, so no destructor ever closes this connection and the
            // raw pointer stays usable while other statics are torn down.
            result.server = PulseServer::open(why).release();
            if (result.server)
                SDLAudioSystem::withdrawPreset();
            // start() fills why on success too (how the server answered), so only the failure text
            // gets a prefix.
            result.choice = {result.server != nullptr,
                             result.server ? why : fmt::format("no sound server answered ({})", why)};
        }
        core::Log::logger("audio").info(
            fmt::format("audio output through {}: {}", result.choice.pulse ? "libpulse" : "SDL", result.choice.reason));
        return result;
    }();
    return made;
}

} // namespace

const AudioLayerChoice& PulseServer::choice()
{
    return chosen().choice;
}

PulseServer* PulseServer::shared()
{
    return chosen().server;
}

PulseServer::PulseServer(const PulseLibrary::Functions& pa, std::string client)
    : pa_(pa)
    , client_(std::move(client))
{
}

std::unique_ptr<PulseServer> PulseServer::open(std::string& why, std::string client)
{
    const auto& library = PulseLibrary::shared();
    if (!library) {
        why = library.error();
        return nullptr;
    }
    return open(why, std::move(client), *library);
}

std::unique_ptr<PulseServer> PulseServer::open(std::string& why, std::string client, const PulseLibrary::Functions& pa)
{
    // Plain new, because std::make_unique cannot reach the private constructor.
    std::unique_ptr<PulseServer> server(new PulseServer(pa, std::move(client)));
    // A failed start() has already freed the loop and nulled loop_, so the destructor that runs
    // here returns at once.
    if (!server->start(why))
        return nullptr;
    return server;
}

PulseServer::~PulseServer()
{
    if (!loop_)
        return;
    // Stopping joins the loop's thread, so it must be called without the lock and never from a
    // callback. No callback can run afterwards, which is why the rest is freed without locking.
    pa_.threadedMainloopStop(loop_);
    // The timer belongs to the loop's API and has to go before the loop does.
    if (reconnect_) {
        pa_mainloop_api* api = pa_.threadedMainloopGetAPI(loop_);
        api->time_free(reconnect_);
        reconnect_ = nullptr;
    }
    if (context_) {
        // Callbacks come off before the disconnect, since disconnecting changes the state and
        // would call onContextState, which would arm a new timer on a loop about to be freed.
        pa_.contextSetStateCallback(context_, nullptr, nullptr);
        pa_.contextSetSubscribeCallback(context_, nullptr, nullptr);
        pa_.contextDisconnect(context_);
        pa_.contextUnref(context_);
    }
    pa_.threadedMainloopFree(loop_);
}

void PulseServer::lock() const
{
    pa_.threadedMainloopLock(loop_);
}

void PulseServer::unlock() const
{
    pa_.threadedMainloopUnlock(loop_);
}

pa_context* PulseServer::readyContextLocked() const
{
    // A context that is still connecting or has failed counts as none. The pointer holds only
    // while the lock is kept: a reconnect releases the old context.
    if (!context_ || pa_.contextGetState(context_) != PA_CONTEXT_READY)
        return nullptr;
    return context_;
}

std::string PulseServer::notConnectedText() const
{
    // lastError_ is 0 once a context has been ready, hence the fallback code.
    const char* text = pa_.strerror(lastError_ != 0 ? lastError_ : PA_ERR_CONNECTIONTERMINATED);
    return text ? text : "not connected";
}

void PulseServer::noteFirstOutcomeLocked(FirstOutcome outcome)
{
    // Once start() has stopped waiting nobody reads the first outcome, so later ones are dropped.
    if (!starting_)
        return;
    {
        // waitMutex_ is taken here with the loop's lock held, so no code may take the loop's lock
        // while holding waitMutex_.
        std::lock_guard wait(waitMutex_);
        firstOutcome_ = outcome;
    }
    waitChanged_.notify_all();
}

bool PulseServer::start(std::string& why)
{
    loop_ = pa_.threadedMainloopNew();
    if (!loop_) {
        why = "pa_threaded_mainloop_new failed";
        return false;
    }
    pa_.threadedMainloopSetName(loop_, "vardle.audio.pa");
    const auto began = std::chrono::steady_clock::now();
    // Held from before the connect until the thread runs, so that no callback on the loop's thread
    // sees a half-made state: starting_ and context_ are both set first.
    lock();
    starting_ = true;
    connectLocked();
    const bool running = pa_.threadedMainloopStart(loop_) >= 0;
    unlock();
    FirstOutcome outcome = FirstOutcome::failed;
    if (running) {
        std::unique_lock wait(waitMutex_);
        // Ready once its sinks and default sink are read, so that the first menu lists them.
        waitChanged_.wait_for(wait, std::chrono::milliseconds(connectTimeoutMilliseconds),
                              [this] { return firstOutcome_ != FirstOutcome::pending; });
        // Still pending after a timeout, which is kept apart from failed.
        outcome = firstOutcome_;
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    // A slow server counts as success: the connection stays open, and clearing starting_ makes a
    // later ready state reach the listeners instead of firstOutcome_.
    if (running && outcome != FirstOutcome::failed) {
        lock();
        starting_ = false;
        unlock();
        why = outcome == FirstOutcome::ready
                  ? fmt::format("a sound server answered in {} ms", ms)
                  : fmt::format("a sound server took the connection but has not answered in {} ms", ms);
        return true;
    }
    why = running ? notConnectedText() : "pa_threaded_mainloop_start failed";
    if (running)
        pa_.threadedMainloopStop(loop_);
    // Nulling context_ and loop_ leaves the destructor nothing to free. There is no timer to
    // release either, as failures are not scheduled for a retry while starting_ is true.
    if (context_) {
        pa_.contextSetStateCallback(context_, nullptr, nullptr);
        pa_.contextSetSubscribeCallback(context_, nullptr, nullptr);
        pa_.contextDisconnect(context_);
        pa_.contextUnref(context_);
        context_ = nullptr;
    }
    pa_.threadedMainloopFree(loop_);
    loop_ = nullptr;
    return false;
}

void PulseServer::connectLocked()
{
    // The ended context is released here rather than in its own state callback. Its callbacks are
    // cleared first, or the disconnect would re-enter onContextState and schedule another attempt.
    if (context_) {
        pa_.contextSetStateCallback(context_, nullptr, nullptr);
        pa_.contextSetSubscribeCallback(context_, nullptr, nullptr);
        pa_.contextDisconnect(context_);
        pa_.contextUnref(context_);
        context_ = nullptr;
    }
    everReady_ = false;
    context_ = pa_.contextNew(pa_.threadedMainloopGetAPI(loop_), client_.c_str());
    if (!context_) {
        lastError_ = PA_ERR_INTERNAL;
        // The first attempt reports its failure to start(), which gives up; later ones try again
        // on the timer.
        if (starting_)
            noteFirstOutcomeLocked(FirstOutcome::failed);
        else
            scheduleReconnectLocked();
        return;
    }
    // Set before the connect so that no state change is missed; context_ is already assigned,
    // which onContextState compares against.
    pa_.contextSetStateCallback(context_, &PulseServer::onContextState, this);
    // The null server name takes libpulse's default server, and NOAUTOSPAWN keeps libpulse from
    // launching a daemon when none runs.
    if (pa_.contextConnect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        lastError_ = pa_.contextErrno(context_);
        if (starting_)
            noteFirstOutcomeLocked(FirstOutcome::failed);
        else
            scheduleReconnectLocked();
    }
}

void PulseServer::scheduleReconnectLocked()
{
    // At most one timer: a failing connect can arrive twice, through the state callback and
    // through contextConnect's result.
    if (reconnect_)
        return;
    timeval when{};
    ::gettimeofday(&when, nullptr);
    // Carries into the seconds, as tv_usec must stay below 1,000,000: 900,000 + 200 * 1000 =
    // 1,100,000 becomes one more second and 100,000 microseconds.
    const long micros = static_cast<long>(when.tv_usec) + reconnectMilliseconds * 1000L;
    when.tv_sec += micros / 1'000'000;
    when.tv_usec = static_cast<suseconds_t>(micros % 1'000'000);
    pa_mainloop_api* api = pa_.threadedMainloopGetAPI(loop_);
    reconnect_ = api->time_new(api, &when, &PulseServer::onReconnectTimer, this);
}

void PulseServer::onReconnectTimer(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* userdata)
{
    auto* self = static_cast<PulseServer*>(userdata);
    // The event is freed and reconnect_ cleared before connecting, because a new failure schedules
    // the next timer and scheduleReconnectLocked returns early while reconnect_ is set.
    api->time_free(event);
    self->reconnect_ = nullptr;
    self->connectLocked();
}

void PulseServer::onContextState(pa_context* context, void* userdata)
{
    auto* self = static_cast<PulseServer*>(userdata);
    // A late call from a replaced context must not touch the current one's state.
    if (context != self->context_)
        return;
    const PulseLibrary::Functions& pa = self->pa_;
    const pa_context_state_t state = pa.contextGetState(context);
    if (state == PA_CONTEXT_READY) {
        self->everReady_ = true;
        self->lastError_ = 0;
        self->ready_.store(true, std::memory_order_release);
        pa.contextSetSubscribeCallback(context, &PulseServer::onSubscription, self);
        // Subscribing comes before the first reads, so a change made between the two still brings
        // an event. Unreferencing an operation drops only this reference; the request goes on.
        if (pa_operation* op = pa.contextSubscribe(
                context, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK),
                nullptr, nullptr))
            pa.operationUnref(op);
        self->readServerLocked();
        return;
    }
    // Connecting, authorizing and setting the name are steps on the way; only failed and
    // terminated go past this line.
    if (PA_CONTEXT_IS_GOOD(state))
        return;
    self->lastError_ = pa.contextErrno(context);
    if (self->lastError_ == 0)
        self->lastError_ = PA_ERR_CONNECTIONTERMINATED;
    self->ready_.store(false, std::memory_order_release);
    // The ended context's outstanding answers will not be counted, so the next connection starts
    // from zero.
    self->pendingReads_ = 0;
    {
        std::lock_guard cache(self->cacheMutex_);
        self->sinks_.clear();
        self->defaultSink_.clear();
        // The next default sink name is then a first sighting and not a change; listeners hear
        // connectionChanged instead.
        self->seenServer_ = false;
    }
    if (self->starting_) {
        self->noteFirstOutcomeLocked(FirstOutcome::failed);
        return;
    }
    // A connection that was ready has ended even when its first reads had not come back (a
    // server slow to answer at launch): a stream may have been made on it.
    if (self->reported_ || self->everReady_) {
        self->reported_ = false;
        self->lost_ = true;
        self->log_.info(fmt::format("sound server connection lost ({}); trying again every {} ms",
                                    self->notConnectedText(), reconnectMilliseconds));
        self->notifyLocked([](const Listener& l) { return l.connectionChanged; });
    }
    // A retry that never became ready comes straight here, so a server that stays away is logged
    // and announced once, not every 200 ms.
    self->scheduleReconnectLocked();
}

void PulseServer::readServerLocked()
{
    pa_context* context = readyContextLocked();
    if (!context)
        return;
    // Drops sinks gathered from a list that an ended connection cut short.
    reading_.clear();
    if (pa_operation* op = pa_.contextGetServerInfo(context, &PulseServer::onServerInfo, this)) {
        // Counted only when the request was really made, since a null operation brings no callback
        // that would count it down.
        pendingReads_ += 1;
        pa_.operationUnref(op);
    }
    if (pa_operation* op = pa_.contextGetSinkInfoList(context, &PulseServer::onSinkInfo, this)) {
        pendingReads_ += 1;
        pa_.operationUnref(op);
    }
}

void PulseServer::onSubscription(pa_context* context, pa_subscription_event_type_t type, uint32_t, void* userdata)
{
    auto* self = static_cast<PulseServer*>(userdata);
    if (context != self->context_)
        return;
    const PulseLibrary::Functions& pa = self->pa_;
    // The type packs the facility together with the kind of event (new, change, remove), so it is
    // masked before comparing.
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
        if (pa_operation* op = pa.contextGetServerInfo(context, &PulseServer::onServerInfo, self)) {
            self->pendingReads_ += 1;
            pa.operationUnref(op);
        }
    } else if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
        // A change event comes with every volume step too: the list is read again and compared,
        // and only a different list is news.
        if (pa_operation* op = pa.contextGetSinkInfoList(context, &PulseServer::onSinkInfo, self)) {
            self->pendingReads_ += 1;
            pa.operationUnref(op);
        }
    }
}

void PulseServer::finishReadLocked()
{
    pendingReads_ = std::max(0, pendingReads_ - 1);
    // After a connect the count is 2: the first answer leaves 1 and returns, the second leaves 0
    // and reports. Later rereads find reported_ set and stop here.
    if (pendingReads_ != 0 || reported_ || !everReady_)
        return;
    reported_ = true;
    if (starting_) {
        noteFirstOutcomeLocked(FirstOutcome::ready);
        return;
    }
    // False when the first connection merely came in after start() stopped waiting: that skips the
    // log line but still notifies.
    if (lost_) {
        lost_ = false;
        log_.info("sound server back");
    }
    notifyLocked([](const Listener& l) { return l.connectionChanged; });
}

void PulseServer::onServerInfo(pa_context* context, const pa_server_info* info, void* userdata)
{
    auto* self = static_cast<PulseServer*>(userdata);
    if (context != self->context_)
        return;
    // Missing info or a missing name becomes an empty string, which defaultSinkName() gives out as
    // nullopt.
    const std::string name = info && info->default_sink_name ? info->default_sink_name : "";
    bool changed = false;
    {
        std::lock_guard cache(self->cacheMutex_);
        changed = self->seenServer_ && name != self->defaultSink_;
        self->defaultSink_ = name;
        self->seenServer_ = true;
    }
    // Called after cacheMutex_ is released, because a listener may well call defaultSinkName() and
    // that mutex is not recursive.
    if (changed && self->reported_)
        self->notifyLocked([](const Listener& l) { return l.defaultChanged; });
    self->finishReadLocked();
}

void PulseServer::onSinkInfo(pa_context* context, const pa_sink_info* info, int eol, void* userdata)
{
    auto* self = static_cast<PulseServer*>(userdata);
    if (context != self->context_)
        return;
    // Runs once per sink with eol 0, gathering into reading_, then once more with a nonzero eol,
    // which publishes the gathered list.
    if (eol == 0 && info) {
        Sink sink;
        sink.name = info->name ? info->name : "";
        // A sink without a description shows its name, so a description is empty only when the
        // name is too.
        sink.description = info->description && *info->description ? info->description : sink.name;
        sink.channels = info->sample_spec.channels;
        sink.rate = info->sample_spec.rate;
        self->reading_.push_back(std::move(sink));
        return;
    }
    bool changed = false;
    {
        std::lock_guard cache(self->cacheMutex_);
        // Compares every field and the order, and must come before the move empties reading_.
        // Volume is not among the fields, so a volume step gives an equal list.
        changed = self->reading_ != self->sinks_;
        self->sinks_ = std::move(self->reading_);
    }
    // A moved-from vector has an unspecified content; the next list must start empty.
    self->reading_.clear();
    if (changed && self->reported_)
        self->notifyLocked([](const Listener& l) { return l.sinksChanged; });
    self->finishReadLocked();
}

void PulseServer::notifyLocked(std::function<void()> (*pick)(const Listener&))
{
    // A listener may add or remove listeners.
    const auto listeners = listeners_;
    for (const auto& [owner, listener] : listeners) {
        // An empty function is skipped, so a listener may fill in only the hooks it wants.
        if (auto call = pick(listener))
            call();
    }
}

std::vector<PulseServer::Sink> PulseServer::sinks() const
{
    std::lock_guard cache(cacheMutex_);
    return sinks_;
}

std::optional<std::string> PulseServer::defaultSinkName() const
{
    std::lock_guard cache(cacheMutex_);
    if (defaultSink_.empty())
        return std::nullopt;
    return defaultSink_;
}

std::optional<std::string> PulseServer::sinkNameForDescription(const std::string& description) const
{
    std::lock_guard cache(cacheMutex_);
    // With two sinks of the same description the first one listed wins.
    for (const Sink& sink : sinks_) {
        if (sink.description == description)
            return sink.name;
    }
    return std::nullopt;
}

std::optional<std::string> PulseServer::descriptionForSinkName(const std::string& name) const
{
    std::lock_guard cache(cacheMutex_);
    for (const Sink& sink : sinks_) {
        if (sink.name == name)
            return sink.description;
    }
    return std::nullopt;
}

namespace {

// Shared by setDefaultSink and its callback, which may come after the wait gave up.
struct DefaultSinkAnswer {
    // Points at the server's waitMutex_, which guards done and success; changed is its condition
    // variable.
    std::mutex* mutex = nullptr;
    std::condition_variable* changed = nullptr;
    bool done = false;
    int success = 0;
};

void onDefaultSinkSet(pa_context*, int success, void* userdata)
{
    // The heap-allocated shared_ptr is the callback's own share, so the answer outlives a caller
    // that timed out.
    auto* holder = static_cast<std::shared_ptr<DefaultSinkAnswer>*>(userdata);
    {
        std::lock_guard lock(*(*holder)->mutex);
        (*holder)->done = true;
        (*holder)->success = success;
    }
    (*holder)->changed->notify_all();
    delete holder;
}

} // namespace

std::expected<void, int> PulseServer::setDefaultSink(const std::string& name)
{
    auto answer = std::make_shared<DefaultSinkAnswer>();
    answer->mutex = &waitMutex_;
    answer->changed = &waitChanged_;
    lock();
    pa_context* context = readyContextLocked();
    if (!context) {
        const int error = lastError_ != 0 ? lastError_ : PA_ERR_CONNECTIONTERMINATED;
        unlock();
        return std::unexpected(error);
    }
    // Freed by the callback; a request that the connection's end cancels leaves it behind.
    auto* holder = new std::shared_ptr<DefaultSinkAnswer>(answer);
    pa_operation* op = pa_.contextSetDefaultSink(context, name.c_str(), &onDefaultSinkSet, holder);
    if (!op) {
        // Without an operation the callback never comes, so the holder is freed here; the error is
        // read before unlocking, while the context is still ours.
        delete holder;
        const int error = pa_.contextErrno(context);
        unlock();
        return std::unexpected(error != 0 ? error : PA_ERR_UNKNOWN);
    }
    pa_.operationUnref(op);
    // Must come before the wait: the callback runs under the loop's lock. For the same reason a
    // listener must not call this, as it would block the thread that delivers the answer until the
    // timeout.
    unlock();
    std::unique_lock wait(waitMutex_);
    // waitChanged_ is shared with start() and other callers, so the predicate looks at this call's
    // own answer. A timeout does not cancel the request: the server may still switch afterwards.
    if (!waitChanged_.wait_for(wait, std::chrono::milliseconds(connectTimeoutMilliseconds),
                               [&] { return answer->done; }))
        return std::unexpected(PA_ERR_TIMEOUT);
    // The callback carries only a success flag, so every refusal becomes this one code.
    if (!answer->success)
        return std::unexpected(PA_ERR_NOENTITY);
    return {};
}

void PulseServer::addListener(const void* owner, Listener listener)
{
    lock();
    // A second call for the same owner replaces its listener.
    listeners_[owner] = std::move(listener);
    unlock();
}

void PulseServer::removeListener(const void* owner)
{
    // Listeners run with this lock held, so on another thread the erase waits for a running one to
    // finish. An unknown owner is ignored.
    lock();
    listeners_.erase(owner);
    unlock();
}

} // namespace audio
