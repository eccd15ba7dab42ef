#include "MPVError.hpp"

#include <mpv/client.h>

namespace mpv {

std::string errorString(int32_t code)
{
    const char* text = mpv_error_string(code);
    return text ? std::string(text) : std::string();
}

std::string MPVError::description() const
{
    switch (kind) {
    case Kind::createFailed:
        return "mpv_create failed";
    case Kind::initializeFailed:
        return "mpv_initialize failed: " + errorString(code);
    case Kind::command:
        return "mpv command failed: " + errorString(code);
    case Kind::invalidOptions:
        return "invalid loadfile options: " + (options ? options->rendering() : std::string());
    case Kind::shutDown:
        return "mpv client is shut down";
    }
    return {};
}

} // namespace mpv
