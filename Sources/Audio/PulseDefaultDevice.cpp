#include "Audio/PulseDefaultDevice.hpp"

#include <chrono>
#include <optional>
#include <thread>

#include <pulse/pulseaudio.h>

namespace audio {

namespace {

using Clock = std::chrono::steady_clock;

// One blocking client session on a private main loop.
class Session {
public:
    Session()
    {
        loop_ = pa_mainloop_new();
        if (!loop_)
            return;
        context_ = pa_context_new(pa_mainloop_get_api(loop_), "Quillbox");
    }
    ~Session()
    {
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        if (loop_)
            pa_mainloop_free(loop_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // 0 when ready, else a PA_ERR_* code.
    int connect()
    {
        if (!context_)
            return PA_ERR_INTERNAL;
        deadline_ = Clock::now() + std::chrono::milliseconds(PulseDefaultDevice::connectTimeoutMs);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return errorOr(PA_ERR_CONNECTIONREFUSED);
        const bool ready = iterateUntil([&] {
            const pa_context_state_t state = pa_context_get_state(context_);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        if (!ready)
            return PA_ERR_TIMEOUT;
        if (pa_context_get_state(context_) != PA_CONTEXT_READY)
            return errorOr(PA_ERR_CONNECTIONREFUSED);
        return 0;
    }

    // Runs the operation to its end; false on a failure or the deadline.
    bool wait(pa_operation* operation)
    {
        if (!operation)
            return false;
        const bool done = iterateUntil([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
        if (!done)
            pa_operation_cancel(operation);
        pa_operation_unref(operation);
        return done && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_));
    }

    int errorOr(int fallback) const
    {
        const int code = context_ ? pa_context_errno(context_) : 0;
        return code != 0 ? code : fallback;
    }

    pa_context* context() const { return context_; }

private:
    template <typename Pred>
    bool iterateUntil(Pred done)
    {
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - Clock::now());
            if (left.count() <= 0)
                return false;
            if (pa_mainloop_prepare(loop_, static_cast<int>(left.count())) < 0 || pa_mainloop_poll(loop_) < 0
                || pa_mainloop_dispatch(loop_) < 0)
                return false;
        }
        return true;
    }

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
    if (!session.wait(pa_context_get_server_info(session.context(), onServerInfo, &sinkName)))
        return std::unexpected(session.errorOr(PA_ERR_TIMEOUT));
    if (!sinkName || sinkName->empty())
        return std::unexpected(PA_ERR_NOENTITY);
    SinkQuery query{.wantedName = *sinkName, .wantedDescription = {}, .name = {}, .description = {}};
    if (!session.wait(pa_context_get_sink_info_by_name(session.context(), sinkName->c_str(), onSink, &query)))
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
    if (description.empty() || !session.wait(pa_context_get_sink_info_list(session.context(), onSink, &query)))
        return std::unexpected(PA_ERR_NOENTITY);
    if (!query.name)
        return std::unexpected(PA_ERR_NOENTITY);
    int success = 0;
    if (!session.wait(pa_context_set_default_sink(session.context(), query.name->c_str(), onSuccess, &success))
        || !success)
        return std::unexpected(session.errorOr(PA_ERR_UNKNOWN));
    return {};
}

std::string PulseDefaultDevice::errorText(int code)
{
    const char* text = pa_strerror(code);
    return text ? text : "unknown error";
}

struct PulseServerWatcher::Impl {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    Events events;
    std::string defaultSink;

    static void onState(pa_context* context, void* userdata)
    {
        auto* self = static_cast<Impl*>(userdata);
        if (self->connected && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
            self->connected = false; // once: a server that went away (or restarted)
            if (self->events.lost)
                self->events.lost();
        }
        pa_threaded_mainloop_signal(self->loop, 0);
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
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
            if (pa_operation* op = pa_context_get_server_info(context, onServer, self))
                pa_operation_unref(op);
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
    auto impl = std::make_unique<Impl>();
    impl->events = std::move(events);
    impl->loop = pa_threaded_mainloop_new();
    if (!impl->loop)
        return false;
    impl->context = pa_context_new(pa_threaded_mainloop_get_api(impl->loop), "Quillbox watcher");
    if (!impl->context) {
        pa_threaded_mainloop_free(impl->loop);
        return false;
    }
    pa_context_set_state_callback(impl->context, Impl::onState, impl.get());
    bool ready = false;
    if (pa_context_connect(impl->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0
        && pa_threaded_mainloop_start(impl->loop) >= 0) {
        pa_threaded_mainloop_lock(impl->loop);
        const auto deadline = Clock::now() + std::chrono::milliseconds(PulseDefaultDevice::connectTimeoutMs);
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(impl->context);
            if (state == PA_CONTEXT_READY) {
                ready = true;
                break;
            }
            if (!PA_CONTEXT_IS_GOOD(state) || Clock::now() >= deadline)
                break;
            pa_threaded_mainloop_unlock(impl->loop);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            pa_threaded_mainloop_lock(impl->loop);
        }
        if (ready) {
            pa_context_set_subscribe_callback(impl->context, Impl::onEvent, impl.get());
            if (pa_operation* op = pa_context_subscribe(
                    impl->context,
                    static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK),
                    nullptr, nullptr))
                pa_operation_unref(op);
            if (pa_operation* op = pa_context_get_server_info(impl->context, Impl::onServer, impl.get()))
                pa_operation_unref(op);
            impl->connected = true;
        }
        pa_threaded_mainloop_unlock(impl->loop);
    }
    if (!ready) {
        pa_threaded_mainloop_stop(impl->loop);
        pa_context_disconnect(impl->context);
        pa_context_unref(impl->context);
        pa_threaded_mainloop_free(impl->loop);
        return false;
    }
    impl_ = std::move(impl);
    return true;
}

void PulseServerWatcher::stop()
{
    if (!impl_)
        return;
    pa_threaded_mainloop_lock(impl_->loop);
    pa_context_set_subscribe_callback(impl_->context, nullptr, nullptr);
    pa_context_set_state_callback(impl_->context, nullptr, nullptr);
    pa_context_disconnect(impl_->context);
    pa_threaded_mainloop_unlock(impl_->loop);
    pa_threaded_mainloop_stop(impl_->loop);
    pa_context_unref(impl_->context);
    pa_threaded_mainloop_free(impl_->loop);
    impl_.reset();
}

} // namespace audio
