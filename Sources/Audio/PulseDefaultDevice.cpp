#include "Audio/PulseDefaultDevice.hpp"

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include <pulse/pulseaudio.h>

#include "Audio/PulseLibrary.hpp"
#include "Core/Log.hpp"

namespace audio {

namespace {

using Clock = std::chrono::steady_clock;

// libpulse's functions, or null when it cannot be loaded; the reason is logged once.
const PulseLibrary::Functions* pulseLibrary()
{
    const auto& library = PulseLibrary::shared();
    if (!library) {
        static std::once_flag reported;
        std::call_once(reported, [&] { core::Log::logger("audio").error(library.error()); });
        return nullptr;
    }
    return &*library;
}

// One blocking client session on a private main loop.
class Session {
public:
    Session()
        : pa_(pulseLibrary())
    {
        if (!pa_)
            return;
        loop_ = pa_->mainloopNew();
        if (!loop_)
            return;
        context_ = pa_->contextNew(pa_->mainloopGetAPI(loop_), "Quillbox");
    }
    ~Session()
    {
        if (context_) {
            pa_->contextDisconnect(context_);
            pa_->contextUnref(context_);
        }
        if (loop_)
            pa_->mainloopFree(loop_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // 0 when ready, else a PA_ERR_* code.
    int connect()
    {
        if (!pa_)
            return PA_ERR_NOTSUPPORTED;
        if (!context_)
            return PA_ERR_INTERNAL;
        deadline_ = Clock::now() + std::chrono::milliseconds(PulseDefaultDevice::connectTimeoutMs);
        if (pa_->contextConnect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return errorOr(PA_ERR_CONNECTIONREFUSED);
        const bool ready = iterateUntil([&] {
            const pa_context_state_t state = pa_->contextGetState(context_);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        if (!ready)
            return PA_ERR_TIMEOUT;
        if (pa_->contextGetState(context_) != PA_CONTEXT_READY)
            return errorOr(PA_ERR_CONNECTIONREFUSED);
        return 0;
    }

    // Runs the operation to its end; false on a failure or the deadline.
    bool wait(pa_operation* operation)
    {
        if (!operation)
            return false;
        const bool done = iterateUntil([&] { return pa_->operationGetState(operation) != PA_OPERATION_RUNNING; });
        if (!done)
            pa_->operationCancel(operation);
        pa_->operationUnref(operation);
        return done && PA_CONTEXT_IS_GOOD(pa_->contextGetState(context_));
    }

    int errorOr(int fallback) const
    {
        const int code = context_ ? pa_->contextErrno(context_) : 0;
        return code != 0 ? code : fallback;
    }

    pa_context* context() const { return context_; }
    const PulseLibrary::Functions& pa() const { return *pa_; }

private:
    template <typename Pred>
    bool iterateUntil(Pred done)
    {
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - Clock::now());
            if (left.count() <= 0)
                return false;
            if (pa_->mainloopPrepare(loop_, static_cast<int>(left.count())) < 0 || pa_->mainloopPoll(loop_) < 0
                || pa_->mainloopDispatch(loop_) < 0)
                return false;
        }
        return true;
    }

    const PulseLibrary::Functions* pa_;
    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    Clock::time_point deadline_{};
};

struct SinkQuery {
    std::string wantedName;
    std::string wantedDescription;
    std::optional<std::string> name;
    std::optional<std::string> description;
};

void onSink(pa_context*, const pa_sink_info* info, int eol, void* userdata)
{
    auto* query = static_cast<SinkQuery*>(userdata);
    if (eol || !info || query->name)
        return;
    const std::string name = info->name ? info->name : "";
    const std::string description = info->description ? info->description : name;
    if ((!query->wantedName.empty() && name == query->wantedName)
        || (!query->wantedDescription.empty() && description == query->wantedDescription)) {
        query->name = name;
        query->description = description;
    }
}

void onServerInfo(pa_context*, const pa_server_info* info, void* userdata)
{
    auto* name = static_cast<std::optional<std::string>*>(userdata);
    if (info && info->default_sink_name)
        *name = info->default_sink_name;
}

void onSuccess(pa_context*, int success, void* userdata)
{
    *static_cast<int*>(userdata) = success;
}

} // namespace

std::expected<std::string, int> PulseDefaultDevice::defaultSinkDescription()
{
    Session session;
    if (const int error = session.connect())
        return std::unexpected(error);
    std::optional<std::string> sinkName;
    if (!session.wait(session.pa().contextGetServerInfo(session.context(), onServerInfo, &sinkName)))
        return std::unexpected(session.errorOr(PA_ERR_TIMEOUT));
    if (!sinkName || sinkName->empty())
        return std::unexpected(PA_ERR_NOENTITY);
    SinkQuery query{.wantedName = *sinkName, .wantedDescription = {}, .name = {}, .description = {}};
    if (!session.wait(session.pa().contextGetSinkInfoByName(session.context(), sinkName->c_str(), onSink, &query)))
        return std::unexpected(session.errorOr(PA_ERR_NOENTITY));
    if (!query.description)
        return std::unexpected(PA_ERR_NOENTITY);
    return *query.description;
}

std::expected<void, int> PulseDefaultDevice::setDefaultSinkByDescription(const std::string& description)
{
    Session session;
    if (const int error = session.connect())
        return std::unexpected(error);
    SinkQuery query{.wantedName = {}, .wantedDescription = description, .name = {}, .description = {}};
    if (description.empty() || !session.wait(session.pa().contextGetSinkInfoList(session.context(), onSink, &query)))
        return std::unexpected(PA_ERR_NOENTITY);
    if (!query.name)
        return std::unexpected(PA_ERR_NOENTITY);
    int success = 0;
    if (!session.wait(session.pa().contextSetDefaultSink(session.context(), query.name->c_str(), onSuccess, &success))
        || !success)
        return std::unexpected(session.errorOr(PA_ERR_UNKNOWN));
    return {};
}

std::string PulseDefaultDevice::errorText(int code)
{
    const auto& library = PulseLibrary::shared();
    if (!library)
        return library.error();
    const char* text = library->strerror(code);
    return text ? text : "unknown error";
}

struct PulseServerWatcher::Impl {
    explicit Impl(const PulseLibrary::Functions& library)
        : pa(library)
    {
    }

    const PulseLibrary::Functions& pa;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    Events events;
    std::string defaultSink;

    static void onState(pa_context* context, void* userdata)
    {
        auto* self = static_cast<Impl*>(userdata);
        const PulseLibrary::Functions& pa = self->pa;
        if (self->connected && !PA_CONTEXT_IS_GOOD(pa.contextGetState(context))) {
            self->connected = false; // once: a server that went away (or restarted)
            if (self->events.lost)
                self->events.lost();
        }
        pa.threadedMainloopSignal(self->loop, 0);
    }

    static void onServer(pa_context*, const pa_server_info* info, void* userdata)
    {
        auto* self = static_cast<Impl*>(userdata);
        const std::string name = info && info->default_sink_name ? info->default_sink_name : "";
        if (name != self->defaultSink) {
            const bool first = self->defaultSink.empty() && !self->seenServer;
            self->defaultSink = name;
            if (!first && self->events.defaultChanged)
                self->events.defaultChanged();
        }
        self->seenServer = true;
    }

    static void onEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t, void* userdata)
    {
        auto* self = static_cast<Impl*>(userdata);
        const PulseLibrary::Functions& pa = self->pa;
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
            if (pa_operation* op = pa.contextGetServerInfo(context, onServer, self))
                pa.operationUnref(op);
        } else if (facility == PA_SUBSCRIPTION_EVENT_SINK && kind != PA_SUBSCRIPTION_EVENT_CHANGE) {
            if (self->events.sinksChanged)
                self->events.sinksChanged();
        }
    }

    bool seenServer = false;
    bool connected = false; // set once start() has succeeded; under the main loop's lock
};

PulseServerWatcher::PulseServerWatcher() = default;

PulseServerWatcher::~PulseServerWatcher()
{
    stop();
}

bool PulseServerWatcher::isRunning() const
{
    return impl_ != nullptr;
}

bool PulseServerWatcher::start(Events events)
{
    if (impl_)
        return true;
    const PulseLibrary::Functions* library = pulseLibrary();
    if (!library)
        return false;
    const PulseLibrary::Functions& pa = *library;
    auto impl = std::make_unique<Impl>(pa);
    impl->events = std::move(events);
    impl->loop = pa.threadedMainloopNew();
    if (!impl->loop)
        return false;
    impl->context = pa.contextNew(pa.threadedMainloopGetAPI(impl->loop), "Quillbox watcher");
    if (!impl->context) {
        pa.threadedMainloopFree(impl->loop);
        return false;
    }
    pa.contextSetStateCallback(impl->context, Impl::onState, impl.get());
    bool ready = false;
    if (pa.contextConnect(impl->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0
        && pa.threadedMainloopStart(impl->loop) >= 0) {
        pa.threadedMainloopLock(impl->loop);
        const auto deadline = Clock::now() + std::chrono::milliseconds(PulseDefaultDevice::connectTimeoutMs);
        for (;;) {
            const pa_context_state_t state = pa.contextGetState(impl->context);
            if (state == PA_CONTEXT_READY) {
                ready = true;
                break;
            }
            if (!PA_CONTEXT_IS_GOOD(state) || Clock::now() >= deadline)
                break;
            pa.threadedMainloopUnlock(impl->loop);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            pa.threadedMainloopLock(impl->loop);
        }
        if (ready) {
            pa.contextSetSubscribeCallback(impl->context, Impl::onEvent, impl.get());
            if (pa_operation* op = pa.contextSubscribe(
                    impl->context,
                    static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK),
                    nullptr, nullptr))
                pa.operationUnref(op);
            if (pa_operation* op = pa.contextGetServerInfo(impl->context, Impl::onServer, impl.get()))
                pa.operationUnref(op);
            impl->connected = true;
        }
        pa.threadedMainloopUnlock(impl->loop);
    }
    if (!ready) {
        pa.threadedMainloopStop(impl->loop);
        pa.contextDisconnect(impl->context);
        pa.contextUnref(impl->context);
        pa.threadedMainloopFree(impl->loop);
        return false;
    }
    impl_ = std::move(impl);
    return true;
}

void PulseServerWatcher::stop()
{
    if (!impl_)
        return;
    const PulseLibrary::Functions& pa = impl_->pa;
    pa.threadedMainloopLock(impl_->loop);
    pa.contextSetSubscribeCallback(impl_->context, nullptr, nullptr);
    pa.contextSetStateCallback(impl_->context, nullptr, nullptr);
    pa.contextDisconnect(impl_->context);
    pa.threadedMainloopUnlock(impl_->loop);
    pa.threadedMainloopStop(impl_->loop);
    pa.contextUnref(impl_->context);
    pa.threadedMainloopFree(impl_->loop);
    impl_.reset();
}

} // namespace audio
