#include "Audio/PulseAudioOutput.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <sys/time.h>

#include <fmt/format.h>

#include "Audio/OutputDevices.hpp"
#include "Audio/SDLAudioOutput.hpp"
#include "Core/Monotonic.hpp"
#include "Core/Numbers.hpp"

namespace audio {

namespace {

std::atomic<uint64_t> flushCount{0};

timeval fromNow(int micros)
{
    timeval when{};
    ::gettimeofday(&when, nullptr);
    const long total = static_cast<long>(when.tv_usec) + micros;
    when.tv_sec += total / 1'000'000;
    when.tv_usec = static_cast<suseconds_t>(total % 1'000'000);
    return when;
}

AudioOutputError pulseError(std::string message, int status)
{
    return AudioOutputError{std::move(message), status, "libpulse"};
}

} // namespace

int PulseAudioOutput::serverLatencyMilliseconds()
{
    if (const char* value = std::getenv("PULSE_LATENCY_MSEC")) {
        if (const auto ms = core::Numbers::parseUnsigned(value); ms && *ms > 0 && *ms <= 10'000)
            return static_cast<int>(*ms);
    }
    return bufferMilliseconds;
}

uint64_t PulseAudioOutput::flushes()
{
    return flushCount.load(std::memory_order_relaxed);
}

PulseAudioOutput::PulseAudioOutput(PulseServer& server, GraphCallback callback, bool trial)
    : server_(server)
    , graph_(callback)
    , trial_(trial)
{
}

PulseAudioOutput::~PulseAudioOutput()
{
    server_.removeListener(this);
    server_.lock();
    handler_ = nullptr;
    releaseStreamLocked();
    server_.unlock();
}

std::expected<void, AudioOutputError> PulseAudioOutput::prepare()
{
    // The trial asks whether this layer can play at all. A server answered or took the connection
    // when the layer was chosen, and the connection is kept and retried from then on: a server
    // that hangs or restarts as the player launches is waited for like one that goes away later,
    // not a launch that cannot start.
    if (trial_) {
        open_.store(true);
        return {};
    }
    server_.lock();
    if (stream_) {
        const auto state = static_cast<pa_stream_state_t>(state_.load());
        if (PA_STREAM_IS_GOOD(state)) {
            server_.unlock();
            return {};
        }
        // Failed or ended under us: a new one.
        releaseStreamLocked();
    }
    const PulseLibrary::Functions& pa = server_.pa();
    pa_context* context = server_.readyContextLocked();
    if (!context) {
        const std::string text = server_.notConnectedText();
        server_.unlock();
        return std::unexpected(pulseError(fmt::format("pa_stream_new failed: {}", text), PA_ERR_CONNECTIONTERMINATED));
    }
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, sampleRate, 2};
    pa_stream* stream = pa.streamNew(context, "Quillbox", &spec, nullptr);
    if (!stream) {
        const int error = pa.contextErrno(context);
        server_.unlock();
        return std::unexpected(pulseError(fmt::format("pa_stream_new failed: {}", pa.strerror(error)), error));
    }
    pa.streamSetStateCallback(stream, &PulseAudioOutput::onState, this);
    pa.streamSetWriteCallback(stream, &PulseAudioOutput::onWrite, this);
    pa.streamSetMovedCallback(stream, &PulseAudioOutput::onMoved, this);
    // Our own buffer attributes: 400 ms queued, asked for in requests of 100 ms. Without
    // ADJUST_LATENCY the server gives the sink what is left beyond two requests (200 ms), so the
    // sink takes long blocks and both it and this thread wake rarely, and so does libmpv, which
    // decodes when we pull. PULSE_LATENCY_MSEC would leave the request size to the server, which
    // then asks every 20 ms and halves the buffer.
    // A new load's first audio flushes what is queued, so the buffer does not delay a pick. No
    // prebuffer: the stream starts corked and is uncorked once fed, and a short underrun plays
    // silence rather than stopping the stream.
    const uint32_t bytesPerMs = (sampleRate / 1000) * frameBytes;
    const uint32_t target = static_cast<uint32_t>(serverLatencyMilliseconds()) * bytesPerMs;
    const uint32_t request = std::min(static_cast<uint32_t>(requestMilliseconds) * bytesPerMs, target / 4);
    const pa_buffer_attr attributes{static_cast<uint32_t>(-1), target, 0, request, static_cast<uint32_t>(-1)};
    const auto flags = PA_STREAM_START_CORKED;
    if (pa.streamConnectPlayback(stream, boundSink_ ? boundSink_->c_str() : nullptr, &attributes, flags, nullptr,
                                 nullptr)
        < 0) {
        const int error = pa.contextErrno(context);
        pa.streamSetStateCallback(stream, nullptr, nullptr);
        pa.streamSetWriteCallback(stream, nullptr, nullptr);
        pa.streamSetMovedCallback(stream, nullptr, nullptr);
        pa.streamUnref(stream);
        server_.unlock();
        return std::unexpected(
            pulseError(fmt::format("pa_stream_connect_playback failed: {}", pa.strerror(error)), error));
    }
    stream_ = stream;
    wrote_ = false;
    // Made once, disarmed, so that arming it from the callbacks allocates nothing.
    pa_mainloop_api* api = pa.threadedMainloopGetAPI(server_.loop());
    nextPass_ = api->time_new(api, nullptr, &PulseAudioOutput::onNextPass, this);
    passPending_ = false;
    pacer_.reset();
    state_.store(pa.streamGetState(stream));
    open_.store(true);
    server_.unlock();
    return {};
}

std::expected<void, AudioOutputError> PulseAudioOutput::start()
{
    if (auto prepared = prepare(); !prepared)
        return prepared;
    if (trial_)
        return {};
    server_.lock();
    // A stamp from before this start is an old load's.
    lastFirstAudio_ = graph_.firstAudio ? graph_.firstAudio(graph_.context) : 0;
    started_.store(true);
    if (stream_ && server_.pa().streamGetState(stream_) == PA_STREAM_READY)
        uncorkLocked();
    server_.unlock();
    return {};
}

void PulseAudioOutput::uncorkLocked()
{
    const PulseLibrary::Functions& pa = server_.pa();
    // What the server asked for while corked is written first, so that it starts with sound.
    const size_t writable = pa.streamWritableSize(stream_);
    if (writable != static_cast<size_t>(-1) && writable > 0)
        fillLocked(stream_, writable);
    if (pa_operation* op = pa.streamCork(stream_, 0, nullptr, nullptr))
        pa.operationUnref(op);
    pollLocked();
}

void PulseAudioOutput::pollLocked()
{
    if (poll_ || !stream_ || !started_.load() || !graph_.awaitingFirstAudio)
        return;
    const uint64_t armed = graph_.awaitingFirstAudio(graph_.context);
    if (armed == 0 || core::monotonicNanos() - armed > awaitPollLimitNanos)
        return;
    pa_mainloop_api* api = server_.pa().threadedMainloopGetAPI(server_.loop());
    const timeval when = fromNow(awaitPollMicroseconds);
    poll_ = api->time_new(api, &when, &PulseAudioOutput::onPoll, this);
}

void PulseAudioOutput::firstAudioAwaited()
{
    if (trial_)
        return;
    server_.lock();
    if (stream_ && server_.pa().streamGetState(stream_) == PA_STREAM_READY)
        pollLocked();
    server_.unlock();
}

void PulseAudioOutput::stopPollLocked()
{
    if (!poll_)
        return;
    pa_mainloop_api* api = server_.pa().threadedMainloopGetAPI(server_.loop());
    api->time_free(std::exchange(poll_, nullptr));
}

void PulseAudioOutput::onPoll(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* userdata)
{
    auto* self = static_cast<PulseAudioOutput*>(userdata);
    api->time_free(event);
    self->poll_ = nullptr;
    pa_stream* stream = self->stream_;
    const PulseLibrary::Functions& pa = self->server_.pa();
    if (!stream || !self->started_.load() || pa.streamGetState(stream) != PA_STREAM_READY)
        return;
    void* data = nullptr;
    size_t size = static_cast<size_t>(blockFrames) * frameBytes;
    if (pa.streamBeginWrite(stream, &data, &size) < 0 || !data)
        return;
    const int frames = std::min(blockFrames, static_cast<int>(size / frameBytes));
    auto* out = static_cast<float*>(data);
    self->graph_.render(self->graph_.context, out, frames);
    const uint64_t stamp = self->graph_.firstAudio ? self->graph_.firstAudio(self->graph_.context) : 0;
    if (frames == 0 || stamp == 0 || stamp == self->lastFirstAudio_) {
        // Silence before the first audio: dropped, and the next pull comes soon.
        pa.streamCancelWrite(stream);
        self->pollLocked();
        return;
    }
    self->lastFirstAudio_ = stamp;
    if (self->wrote_) {
        if (pa_operation* op = pa.streamFlush(stream, nullptr, nullptr))
            pa.operationUnref(op);
        flushCount.fetch_add(1, std::memory_order_relaxed);
    }
    if (pa.streamWrite(stream, out, static_cast<size_t>(frames) * frameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
        return;
    self->wrote_ = true;
    // The server holds only this block now, and libmpv a full buffer of the new load: the
    // request that follows is written at once, and so is a pass that was waiting.
    self->pacer_.reset();
    if (self->passPending_ && self->nextPass_) {
        const timeval when = fromNow(0);
        api->time_restart(self->nextPass_, &when);
    }
}

void PulseAudioOutput::releaseStreamLocked()
{
    stopPollLocked();
    if (nextPass_) {
        pa_mainloop_api* api = server_.pa().threadedMainloopGetAPI(server_.loop());
        api->time_free(std::exchange(nextPass_, nullptr));
    }
    passPending_ = false;
    started_.store(false);
    open_.store(false);
    state_.store(PA_STREAM_UNCONNECTED);
    if (!stream_)
        return;
    const PulseLibrary::Functions& pa = server_.pa();
    pa_stream* stream = std::exchange(stream_, nullptr);
    // From here no callback of ours runs for it: the lock is held, and callbacks run under it.
    pa.streamSetStateCallback(stream, nullptr, nullptr);
    pa.streamSetWriteCallback(stream, nullptr, nullptr);
    pa.streamSetMovedCallback(stream, nullptr, nullptr);
    // Disconnected and let go on the loop's own thread; neither waits for the server, which may
    // be stopped, and what the stream had queued is dropped rather than played out.
    pa_mainloop_api* api = pa.threadedMainloopGetAPI(server_.loop());
    struct Drop {
        static void run(pa_mainloop_api*, void* userdata)
        {
            auto* dropped = static_cast<pa_stream*>(userdata);
            const PulseLibrary::Functions& f = *PulseLibrary::shared();
            if (f.streamGetState(dropped) == PA_STREAM_READY || f.streamGetState(dropped) == PA_STREAM_CREATING)
                f.streamDisconnect(dropped);
            f.streamUnref(dropped);
        }
    };
    pa.mainloopAPIOnce(api, &Drop::run, stream);
}

void PulseAudioOutput::stop()
{
    if (trial_) {
        open_.store(false);
        return;
    }
    server_.lock();
    releaseStreamLocked();
    server_.unlock();
}

void PulseAudioOutput::abandon()
{
    // stop() already returns without the server.
    stop();
}

void PulseAudioOutput::reset()
{
    stop();
    targetFrames_.store(0);
    requestFrames_.store(0);
}

bool PulseAudioOutput::isRunning() const
{
    if (trial_ || !open_.load() || !started_.load() || !server_.connected())
        return false;
    const auto state = static_cast<pa_stream_state_t>(state_.load());
    return PA_STREAM_IS_GOOD(state);
}

std::optional<uint32_t> PulseAudioOutput::currentDevice() const
{
    std::optional<std::string> sink;
    server_.lock();
    if (stream_ && server_.pa().streamGetState(stream_) == PA_STREAM_READY) {
        if (const char* name = server_.pa().streamGetDeviceName(stream_))
            sink = name;
    }
    server_.unlock();
    if (!sink)
        return boundId_;
    if (auto description = server_.descriptionForSinkName(*sink))
        return OutputDevices::idForOutputName(*description);
    return boundId_;
}

std::expected<void, AudioOutputError> PulseAudioOutput::bind(uint32_t device)
{
    const auto refused = [device] { return pulseError(fmt::format("set CurrentDevice {}", device), -1); };
    auto entry = OutputDevices::entry(device);
    if (!entry || entry->listing.capture)
        return std::unexpected(refused());
    auto sink = server_.sinkNameForDescription(entry->listing.name);
    if (!sink)
        return std::unexpected(refused());
    const bool wasOpen = open_.load();
    const bool wasRunning = started_.load();
    boundSink_ = std::move(sink);
    boundId_ = device;
    if (wasOpen && !trial_) {
        stop();
        auto reopened = wasRunning ? start() : prepare();
        if (!reopened)
            return std::unexpected(refused());
    }
    return {};
}

double PulseAudioOutput::presentationLatency() const
{
    const uint32_t target = targetFrames_.load();
    const uint32_t request = requestFrames_.load();
    if (!open_.load() || target == 0 || target <= request)
        return 0;
    return static_cast<double>(target - request) / sampleRate;
}

std::optional<double> PulseAudioOutput::ioBufferDuration() const
{
    const uint32_t request = requestFrames_.load();
    if (!open_.load() || request == 0)
        return std::nullopt;
    return static_cast<double>(request) / sampleRate;
}

void PulseAudioOutput::setConfigurationChangeHandler(std::function<void()> handler)
{
    server_.removeListener(this);
    server_.lock();
    handler_ = handler;
    server_.unlock();
    if (!handler)
        return;
    // A sink that came or went, and a connection that ended or came back, are changes to the
    // engine; the default sink has its own listener.
    server_.addListener(this, {.sinksChanged = handler, .defaultChanged = {}, .connectionChanged = handler});
}

void PulseAudioOutput::changedLocked()
{
    if (handler_)
        handler_();
}

void PulseAudioOutput::onState(pa_stream* stream, void* userdata)
{
    auto* self = static_cast<PulseAudioOutput*>(userdata);
    if (stream != self->stream_)
        return;
    const PulseLibrary::Functions& pa = self->server_.pa();
    const pa_stream_state_t state = pa.streamGetState(stream);
    self->state_.store(state);
    if (state == PA_STREAM_READY) {
        if (const pa_buffer_attr* obtained = pa.streamGetBufferAttr(stream)) {
            self->targetFrames_.store(obtained->tlength / frameBytes);
            self->requestFrames_.store(obtained->minreq / frameBytes);
            self->log_.info(fmt::format("sound server stream ready: {} ms buffered, requests of {} ms, prebuffer {} ms",
                                        obtained->tlength / frameBytes * 1000 / sampleRate,
                                        obtained->minreq / frameBytes * 1000 / sampleRate,
                                        obtained->prebuf / frameBytes * 1000 / sampleRate));
        }
        if (self->started_.load())
            self->uncorkLocked();
        return;
    }
    if (!PA_STREAM_IS_GOOD(state)) {
        self->log_.info(state == PA_STREAM_FAILED ? "sound server stream failed" : "sound server stream ended");
        self->changedLocked();
    }
}

void PulseAudioOutput::onMoved(pa_stream* stream, void* userdata)
{
    auto* self = static_cast<PulseAudioOutput*>(userdata);
    if (stream != self->stream_)
        return;
    // The server moved the stream (its sink went, or the default moved): the engine looks again.
    self->changedLocked();
}

void PulseAudioOutput::onWrite(pa_stream* stream, size_t bytes, void* userdata)
{
    auto* self = static_cast<PulseAudioOutput*>(userdata);
    // A pass that is due writes what the server asks for by then.
    if (stream != self->stream_ || !self->started_.load() || self->passPending_)
        return;
    self->fillLocked(stream, bytes);
}

void PulseAudioOutput::onNextPass(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata)
{
    auto* self = static_cast<PulseAudioOutput*>(userdata);
    self->passPending_ = false;
    pa_stream* stream = self->stream_;
    const PulseLibrary::Functions& pa = self->server_.pa();
    if (!stream || !self->started_.load() || pa.streamGetState(stream) != PA_STREAM_READY)
        return;
    const size_t writable = pa.streamWritableSize(stream);
    if (writable != static_cast<size_t>(-1) && writable > 0)
        self->fillLocked(stream, writable);
}

void PulseAudioOutput::armNextPassLocked(uint64_t waitNanos)
{
    if (!nextPass_ || passPending_)
        return;
    const PulseLibrary::Functions& pa = server_.pa();
    pa_mainloop_api* api = pa.threadedMainloopGetAPI(server_.loop());
    const timeval when = fromNow(static_cast<int>(std::max<uint64_t>(waitNanos / 1000, 1000)));
    api->time_restart(nextPass_, &when);
    passPending_ = true;
}

void PulseAudioOutput::fillLocked(pa_stream* stream, size_t bytes)
{
    const PulseLibrary::Functions& pa = server_.pa();
    const uint64_t now = core::monotonicNanos();
    const int wanted = static_cast<int>(std::min<size_t>(bytes / frameBytes, 1 << 24));
    const int taken = pacer_.take(now, wanted);
    if (taken == 0) {
        // Too soon after the last pass: libmpv may not have refilled yet. The server asks
        // while it still holds what its earlier requests got, so the pass can wait.
        if (wanted > 0)
            armNextPassLocked(pacer_.waitNanos(now));
        return;
    }
    const bool left = taken < wanted;
    bytes = static_cast<size_t>(taken) * frameBytes;
    while (bytes >= static_cast<size_t>(frameBytes)) {
        void* data = nullptr;
        size_t size = bytes;
        // libpulse's own buffer, written in place: nothing is allocated or copied here.
        if (pa.streamBeginWrite(stream, &data, &size) < 0 || !data)
            return;
        const int frames = static_cast<int>(std::min(size, bytes) / frameBytes);
        if (frames == 0) {
            pa.streamCancelWrite(stream);
            return;
        }
        auto* out = static_cast<float*>(data);
        int keepFrom = 0;
        bool fresh = false;
        for (int done = 0; done < frames; done += blockFrames) {
            const int count = std::min(blockFrames, frames - done);
            graph_.render(graph_.context, out + static_cast<ptrdiff_t>(done) * 2, count);
            if (graph_.firstAudio) {
                const uint64_t stamp = graph_.firstAudio(graph_.context);
                if (stamp != 0 && stamp != lastFirstAudio_) {
                    lastFirstAudio_ = stamp;
                    keepFrom = done;
                    fresh = true;
                }
            }
        }
        // A new load's first audio: what was queued ahead of it at the server, and what this
        // request rendered before it, is dropped, so that it is heard now.
        if (fresh && wrote_) {
            if (pa_operation* op = pa.streamFlush(stream, nullptr, nullptr))
                pa.operationUnref(op);
            flushCount.fetch_add(1, std::memory_order_relaxed);
            // The server holds only what follows the first audio: the next request is not held back.
            pacer_.reset();
        }
        const size_t kept = static_cast<size_t>(frames - keepFrom) * frameBytes;
        if (pa.streamWrite(stream, out + static_cast<ptrdiff_t>(keepFrom) * 2, kept, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        wrote_ = true;
        bytes -= static_cast<size_t>(frames) * frameBytes;
    }
    if (left)
        armNextPassLocked(pacer_.waitNanos(core::monotonicNanos()));
    pollLocked();
}

namespace {

class PulseOutputDevices final : public OutputDeviceSystem {
public:
    explicit PulseOutputDevices(PulseServer& server)
        : server_(server)
    {
    }

    std::vector<DeviceListing> listDevices() override
    {
        std::vector<DeviceListing> listings;
        for (const PulseServer::Sink& sink : server_.sinks())
            listings.push_back(
                {.name = sink.description, .capture = false, .channels = sink.channels, .sampleRate = sink.rate});
        return listings;
    }

    std::expected<std::string, int> defaultOutputName() override
    {
        if (!server_.connected())
            return std::unexpected(PA_ERR_CONNECTIONTERMINATED);
        const auto name = server_.defaultSinkName();
        if (!name)
            return std::unexpected(PA_ERR_NOENTITY);
        auto description = server_.descriptionForSinkName(*name);
        if (!description)
            return std::unexpected(PA_ERR_NOENTITY);
        return *description;
    }

    std::expected<void, int> setDefaultOutputName(const std::optional<std::string>& name) override
    {
        const auto sink = name ? server_.sinkNameForDescription(*name) : std::nullopt;
        if (!sink)
            return std::unexpected(PA_ERR_NOENTITY);
        return server_.setDefaultSink(*sink);
    }

private:
    PulseServer& server_;
};

class PulseAudioPlatform final : public AudioPlatform {
public:
    explicit PulseAudioPlatform(PulseServer& server)
        : server_(server)
    {
    }

    std::unique_ptr<AudioOutput> makeOutput(GraphCallback callback) override
    {
        return std::make_unique<PulseAudioOutput>(server_, callback);
    }
    std::unique_ptr<AudioOutput> makeTrialOutput(GraphCallback callback) override
    {
        return std::make_unique<PulseAudioOutput>(server_, callback, true);
    }
    std::optional<uint32_t> defaultOutput() override { return OutputDevices::defaultOutput(); }
    std::optional<double> nominalSampleRate(uint32_t device) override
    {
        return OutputDevices::nominalSampleRate(device);
    }
    bool addDefaultOutputListener(const void* owner, std::function<void()> listener) override
    {
        // Keyed apart from the engine's outputs. A server that comes back may have another
        // default: that is a change too.
        server_.addListener(static_cast<const char*>(owner) + 1,
                            {.sinksChanged = {}, .defaultChanged = listener, .connectionChanged = listener});
        return true;
    }
    void removeDefaultOutputListener(const void* owner) override
    {
        server_.removeListener(static_cast<const char*>(owner) + 1);
    }
    std::string source() const override { return "libpulse"; }

private:
    PulseServer& server_;
};

} // namespace

std::shared_ptr<OutputDeviceSystem> makePulseOutputDevices(PulseServer& server)
{
    return std::make_shared<PulseOutputDevices>(server);
}

std::shared_ptr<AudioPlatform> makePulseAudioPlatform()
{
    PulseServer* server = PulseServer::shared();
    if (!server)
        return nullptr;
    return std::make_shared<PulseAudioPlatform>(*server);
}

std::shared_ptr<AudioPlatform> makeSystemAudioPlatform()
{
    if (auto pulse = makePulseAudioPlatform())
        return pulse;
    return makeSDLAudioPlatform();
}

} // namespace audio
