/*
 * Turns an MPVError into readable text. The kind decides which field is read: code goes through
 * errorString for libmpv's own message, while options and library bring their own text.
 */
#include "MPVError.hpp"

#include <fmt/format.h>

#include "MPV/LibMPV.hpp"

namespace mpv {

std::string errorString(int32_t code)
{
    const auto& library = LibMPV::shared();
    // Without libmpv there is no message to look up, so code -4 reads "error -4".
    if (!library)
        return fmt::format("error {}", code);
    const char* text = (*library)->errorString(code);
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
    case Kind::libraryUnavailable:
        return library;
    }
    return {};
}

} // namespace mpv
