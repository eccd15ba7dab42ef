/*
 * Creates one libmpv instance, sends it commands, reads its properties and takes it down again.
 * create() works on the raw handle until it is set up, then gives it to a HandleGuard; after that,
 * calls here reach it through withRead(), which tells whether the handle was still live. The event
 * pump shares that guard and runs on its own thread. Commands draw their ids from one atomic
 * counter: send calls return the id, while awaited requests register a completion with the pump
 * before sending. shutdown() ends the event thread before it destroys the handle.
 */
#include "MPVClient.hpp"

#include <clocale>
#include <csignal>
#include <cstring>
#include <pthread.h>

#include "Core/Numbers.hpp"
#include "MPV/PullAO.hpp"

namespace mpv {

std::string MPVClient::toString(LoadMode mode)
{
    switch (mode) {
    case LoadMode::replace:
        return "replace";
    case LoadMode::append:
        return "append";
    case LoadMode::appendPlay:
        return "append-play";
    }
    return "replace";
}

// Compares with toString()'s words, so the two directions cannot disagree. The match is exact, and
// a new mode must be added to this list to be found.
std::optional<MPVClient::LoadMode> MPVClient::loadModeFromString(std::string_view text)
{
    for (LoadMode mode : {LoadMode::replace, LoadMode::append, LoadMode::appendPlay}) {
        if (toString(mode) == text)
            return mode;
    }
    return std::nullopt;
}

// Both settings hold for the whole process. The locale is written only when it is not yet "C", so
// a second call merely reads it, and changing it while other threads run is avoided. With SIGPIPE
// ignored, writing to a closed connection returns an error instead of ending the process.
void MPVClient::prepareProcess()
{
    // libmpv parses numbers with the C library; Qt has set the locale from the environment.
    if (const char* numeric = std::setlocale(LC_NUMERIC, nullptr); !numeric || std::strcmp(numeric, "C") != 0)
        std::setlocale(LC_NUMERIC, "C");
    std::signal(SIGPIPE, SIG_IGN);
}

std::expected<std::unique_ptr<MPVClient>, MPVError> MPVClient::create(const std::vector<MPVOption>& options,
                                                                      const std::string& logLevel,
                                                                      EventPump::Handler eventHandler,
                                                                      const LibMPV::Loaded* library, WarmUp* warmUp)
{
    const LibMPV::Loaded& opened = library ? *library : LibMPV::shared();
    if (!opened)
        return std::unexpected(MPVError::libraryUnavailable(opened.error()));
    const LibMPV::Functions& api = **opened;

    std::unique_ptr<MPVClient> client(new MPVClient());
    client->api_ = &api;
    client->log_ = core::Log::logger("mpv");

    // Must come before the instance is made: libmpv refuses to create one when LC_NUMERIC is not
    // "C".
    prepareProcess();

    mpv_handle* raw = api.create();
    if (!raw)
        return std::unexpected(MPVError::createFailed());

    // Options go in between create and initialize, because some have no effect later. A refused
    // one does not stop the start: its code is kept and logged below.
    std::vector<MPVOptionResult> results;
    results.reserve(options.size());
    for (const auto& option : options) {
        const int code = api.setOptionString(raw, option.name.c_str(), option.value.c_str());
        results.push_back(MPVOptionResult{option.name, option.value, code});
    }

    (void)api.requestLogMessages(raw, logLevel.c_str());

    // No guard owns the handle yet, so this path must destroy it itself.
    if (const int code = api.initialize(raw); code < 0) {
        api.terminateDestroy(raw);
        return std::unexpected(MPVError::initializeFailed(code));
    }

    if (warmUp)
        client->warmUpOutcome_ = warmUp->run(raw, api);

    const auto& observed = MPVOptions::observedProperties();
    for (std::size_t i = 0; i < observed.size(); ++i)
        (void)api.observeProperty(raw, i + 1, observed[i].c_str(), MPV_FORMAT_NODE);

    client->optionResults_ = std::move(results);
    client->handle_ = std::make_shared<HandleGuard>(raw, api);
    auto [stream, continuation] =
        core::AsyncStream<MPVEvent>::make(core::BufferingPolicy::bufferingNewest(EventPump::streamCapacity));
    client->events_ = std::move(stream);
    client->pump_ = std::make_shared<EventPump>(client->handle_, std::move(continuation), std::move(eventHandler));
    // Told before the thread starts, so that the pump knows the warm-up's entry before it handles
    // its first event. A warm-up that has ended, or has no entry, needs no skipping.
    if (const auto& warmed = client->warmUpOutcome_; warmed && !warmed->ended && warmed->entry)
        client->pump_->skipWarmUp(*warmed->entry, warmed->playing);

    for (const auto& result : client->optionResults_) {
        if (!result.ok())
            client->log_.error("mpv option " + core::Log::pub(result.name) + "=" + core::Log::pub(result.value)
                               + " rejected: " + core::Log::pub(errorString(result.error)));
    }

    // Started last, when the members are all set. The thread holds its own reference to the pump
    // and none to the client.
    client->thread_ = std::thread([pump = client->pump_] {
        pthread_setname_np(pthread_self(), eventThreadName);
        pump->run();
    });
    return client;
}

MPVClient::~MPVClient()
{
    shutdown();
}

// True from the moment a shutdown begins, not once it is complete.
bool MPVClient::isShutDown() const
{
    std::lock_guard lock(shutdownMutex_);
    return shutdownState_;
}

// The flag picks one caller to do the teardown. Later callers wait for the event thread to end,
// but not for the handle to be destroyed.
void MPVClient::shutdown()
{
    bool already = false;
    {
        std::lock_guard lock(shutdownMutex_);
        already = shutdownState_;
        shutdownState_ = true;
    }
    // Without a pump, create() failed before the event thread existed, and the destructor has
    // nothing to stop.
    if (!pump_)
        return;
    if (already) {
        pump_->waitUntilFinished();
        return;
    }
    // The stop request precedes the wakeup, so that the woken thread finds it. The other way
    // round, the thread could wake, see no request and go back to waiting.
    pump_->requestStop();
    handle_->withRead([this](mpv_handle* raw) { api_->wakeup(raw); });
    pump_->waitUntilFinished();
    if (thread_.joinable()) {
        // A thread cannot join itself, as join() would throw, so that case detaches.
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
    // Last, because the event thread uses this handle until it ends.
    handle_->destroy();
}

// The id is taken before the handle is checked, so a failed send uses one up and the ids may have
// gaps. Success means that libmpv accepted the command for later execution; its outcome comes with
// the reply.
std::expected<uint64_t, MPVError> MPVClient::sendNode(const MPVNode& node)
{
    const uint64_t id = takeRequestID();
    int code = 0;
    const bool live = handle_->withRead([&](mpv_handle* raw) {
        CNodeArena arena;
        code = api_->commandNodeAsync(raw, id, arena.build(node));
    });
    if (!live)
        return std::unexpected(MPVError::shutDown());
    if (code < 0)
        return std::unexpected(MPVError::command(code));
    return id;
}

std::expected<uint64_t, MPVError> MPVClient::send(const std::vector<std::string>& words)
{
    return sendNode(MPVNode::fromStrings(words));
}

std::expected<uint64_t, MPVError> MPVClient::setPause(bool paused)
{
    return send({"set", "pause", paused ? "yes" : "no"});
}

std::expected<uint64_t, MPVError> MPVClient::seek(double seconds)
{
    return send({"seek", core::Numbers::format(seconds), "absolute"});
}

std::expected<uint64_t, MPVError> MPVClient::stop()
{
    return send({"stop"});
}

// Goes out as a "set" command, so libmpv parses the value from its text and a bad value shows up
// in the reply, not here.
std::expected<uint64_t, MPVError> MPVClient::setProperty(const std::string& name, const std::string& value)
{
    return send({"set", name, value});
}

// Uses libmpv's named arguments. The options stay a nested map, so their commas need no further
// escaping, and the key is left out when there are none. Appending "u" with a start of 90 gives
// name "loadfile", url "u", flags "append" and options with start "90.0".
std::expected<MPVNode, MPVError> MPVClient::loadfileNode(const std::string& url, LoadMode mode,
                                                         const LoadFileOptions& options)
{
    auto map = options.optionMap();
    if (!map)
        return std::unexpected(MPVError::invalidOptions(map.error()));
    MPVNode::Map command{
        {"name", MPVNode::fromString("loadfile")},
        {"url", MPVNode::fromString(url)},
        {"flags", MPVNode::fromString(toString(mode))},
    };
    if (!map->empty()) {
        MPVNode::Map entries;
        for (const auto& [name, value] : *map)
            entries.emplace(name, MPVNode::fromString(value));
        command.emplace("options", MPVNode::fromMap(std::move(entries)));
    }
    return MPVNode::fromMap(std::move(command));
}

std::expected<uint64_t, MPVError> MPVClient::loadfile(const std::string& url, LoadMode mode,
                                                      const LoadFileOptions& options)
{
    auto node = loadfileNode(url, mode, options);
    if (!node)
        return std::unexpected(node.error());
    return sendNode(*node);
}

QCoro::Task<MPVReply> MPVClient::requestNode(MPVNode node)
{
    const uint64_t id = takeRequestID();
    core::Completion<MPVReply> completion;
    // Registered before sending, because the reply can reach the event thread before the send call
    // returns and must find its completion.
    pump_->registerRequest(id, completion);
    int code = 0;
    const bool live = handle_->withRead([&](mpv_handle* raw) {
        CNodeArena arena;
        code = api_->commandNodeAsync(raw, id, arena.build(node));
    });
    // No reply will come for a command that was never accepted, so the completion is resolved
    // here; otherwise the wait below would not end.
    if (!live)
        pump_->resolve(id, MPVReply{EventPump::uninitialized, {}});
    else if (code < 0)
        pump_->resolve(id, MPVReply{code, {}});
    auto reply = co_await completion.wait();
    if (!reply)
        co_return MPVReply{EventPump::uninitialized, {}};
    co_return std::move(*reply);
}

QCoro::Task<MPVReply> MPVClient::request(std::vector<std::string> words)
{
    return requestNode(MPVNode::fromStrings(words));
}

// The outer error covers invalid options alone, found before anything is sent. A refusal by libmpv
// or a shutdown arrives as the code inside the reply.
QCoro::Task<std::expected<MPVReply, MPVError>> MPVClient::loadfileAndWait(std::string url, LoadMode mode,
                                                                          LoadFileOptions options)
{
    auto node = loadfileNode(url, mode, options);
    if (!node)
        co_return std::unexpected(node.error());
    // The task is a local first: GCC 12 destroys a temporary inside co_await twice.
    auto request = requestNode(std::move(*node));
    auto reply = co_await std::move(request);
    co_return reply;
}

std::optional<std::string> MPVClient::getString(const std::string& name)
{
    std::optional<std::string> result;
    handle_->withRead([&](mpv_handle* raw) {
        char* text = api_->getPropertyString(raw, name.c_str());
        if (!text)
            return;
        // Copied before the free, since the text belongs to libmpv's allocator and must go back
        // through its own free function.
        result = sanitizedText(text, MPVNode::maxStringBytes);
        api_->free(text);
    });
    return result;
}

std::optional<double> MPVClient::getDouble(const std::string& name)
{
    std::optional<double> result;
    handle_->withRead([&](mpv_handle* raw) {
        double value = 0;
        // Stored only on success, so a real 0 differs from a property that cannot be read.
        if (api_->getProperty(raw, name.c_str(), MPV_FORMAT_DOUBLE, &value) >= 0)
            result = value;
    });
    return result;
}

std::optional<int64_t> MPVClient::getInt(const std::string& name)
{
    std::optional<int64_t> result;
    handle_->withRead([&](mpv_handle* raw) {
        int64_t value = 0;
        if (api_->getProperty(raw, name.c_str(), MPV_FORMAT_INT64, &value) >= 0)
            result = value;
    });
    return result;
}

std::optional<bool> MPVClient::getFlag(const std::string& name)
{
    std::optional<bool> result;
    handle_->withRead([&](mpv_handle* raw) {
        // libmpv writes a flag as an int; a bool here would be too small for it.
        int value = 0;
        if (api_->getProperty(raw, name.c_str(), MPV_FORMAT_FLAG, &value) >= 0)
            result = value != 0;
    });
    return result;
}

std::optional<MPVNode> MPVClient::getNode(const std::string& name)
{
    std::optional<MPVNode> result;
    handle_->withRead([&](mpv_handle* raw) {
        mpv_node node{};
        if (api_->getProperty(raw, name.c_str(), MPV_FORMAT_NODE, &node) < 0)
            return;
        // After a successful read the node's contents are ours to release, once fromC() has
        // converted them. A failed read leaves nothing to free.
        result = MPVNode::fromC(node);
        api_->freeNodeContents(&node);
    });
    return result;
}

std::optional<AudioParams> MPVClient::audioParams()
{
    auto node = getNode("audio-params");
    return node ? AudioParams::fromNode(*node) : std::nullopt;
}

// This is the format sent to the audio output, whereas audioParams() gives the decoded one. Either
// is empty when the property cannot be read or fromNode() yields nothing.
std::optional<AudioParams> MPVClient::audioOutParams()
{
    auto node = getNode("audio-out-params");
    return node ? AudioParams::fromNode(*node) : std::nullopt;
}

// The two counts come from PullAO without this client's handle. The version and the output format
// need it, and are empty after shutdown.
EngineGuards MPVClient::guards()
{
    EngineGuards guards;
    guards.mpvVersion = mpvVersion();
    guards.aoInitCount = PullAO::initCount();
    guards.aoErrorCount = PullAO::errorCount();
    guards.audioOutParams = audioOutParams();
    return guards;
}

} // namespace mpv
