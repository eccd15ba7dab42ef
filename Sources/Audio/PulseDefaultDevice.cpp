#include "Audio/PulseDefaultDevice.hpp"

#include <mutex>
#include <optional>

#include <pulse/pulseaudio.h>

#include "Audio/PulseLibrary.hpp"
#include "Audio/PulseServer.hpp"
#include "Core/Log.hpp"

namespace audio {

namespace {

// A connection of its own for one request, through the same code as the outputs' connection;
// null, with a PA_ERR_* code in `error`, when no server answered. A missing libpulse is logged
// once.
std::unique_ptr<PulseServer> connectOnce(int& error, const char* client = "Quillbox")
{
    const auto& library = PulseLibrary::shared();
    if (!library) {
        static std::once_flag reported;
        std::call_once(reported, [&] { core::Log::logger("audio").error(library.error()); });
        error = PA_ERR_NOTSUPPORTED;
        return nullptr;
    }
    std::string why;
    auto server = PulseServer::open(why, client);
    if (!server) {
        error = PA_ERR_CONNECTIONREFUSED;
        return nullptr;
    }
    // A server that took the connection but has not answered within the deadline.
    if (!server->connected() || !server->defaultSinkName()) {
        error = server->connected() ? PA_ERR_NOENTITY : PA_ERR_TIMEOUT;
        return nullptr;
    }
    return server;
}

} // namespace

std::expected<std::string, int> PulseDefaultDevice::defaultSinkDescription()
{
    int error = 0;
    const auto server = connectOnce(error);
    if (!server)
        return std::unexpected(error);
    const auto description = server->descriptionForSinkName(*server->defaultSinkName());
    if (!description)
        return std::unexpected(PA_ERR_NOENTITY);
    return *description;
}

std::expected<void, int> PulseDefaultDevice::setDefaultSinkByDescription(const std::string& description)
{
    int error = 0;
    const auto server = connectOnce(error);
    if (!server)
        return std::unexpected(error);
    const auto name = description.empty() ? std::nullopt : server->sinkNameForDescription(description);
    if (!name)
        return std::unexpected(PA_ERR_NOENTITY);
    return server->setDefaultSink(*name);
}

std::string PulseDefaultDevice::errorText(int code)
{
    const auto& library = PulseLibrary::shared();
    if (!library)
        return library.error();
    const char* text = library->strerror(code);
    return text ? text : "unknown error";
}

PulseServerWatcher::PulseServerWatcher() = default;

PulseServerWatcher::~PulseServerWatcher()
{
    stop();
}

bool PulseServerWatcher::isRunning() const
{
    return server_ != nullptr;
}

bool PulseServerWatcher::start(Events events)
{
    if (server_)
        return true;
    int error = 0;
    auto server = connectOnce(error, "Quillbox watcher");
    if (!server)
        return false;
    // The connection tries again by itself once it ends; the watcher reports the end once and
    // leaves the new start to its owner.
    lostReported_ = false;
    server->addListener(this, {.sinksChanged = events.sinksChanged,
                               .defaultChanged = events.defaultChanged,
                               .connectionChanged = [this, server = server.get(), lost = events.lost] {
                                   if (server->connected() || lostReported_)
                                       return;
                                   lostReported_ = true;
                                   if (lost)
                                       lost();
                               }});
    server_ = std::move(server);
    return true;
}

void PulseServerWatcher::stop()
{
    if (!server_)
        return;
    server_->removeListener(this);
    server_.reset();
}

} // namespace audio
