// MPVError: the failures of the libmpv client, with their texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "MPV/LoadFileOptions.hpp"

namespace mpv {

// libmpv's message for an error code (mpv_error_string); opens libmpv if need be.
std::string errorString(int32_t code);

struct MPVError {
    enum class Kind { createFailed, initializeFailed, command, invalidOptions, shutDown, libraryUnavailable };
    Kind kind = Kind::createFailed;
    int32_t code = 0;                            // initializeFailed, command
    std::optional<LoadFileOptionsError> options; // invalidOptions
    std::string library;                         // libraryUnavailable: the loader's text

    static MPVError createFailed() { return {Kind::createFailed, 0, std::nullopt, {}}; }
    static MPVError initializeFailed(int32_t c) { return {Kind::initializeFailed, c, std::nullopt, {}}; }
    static MPVError command(int32_t c) { return {Kind::command, c, std::nullopt, {}}; }
    static MPVError invalidOptions(LoadFileOptionsError e) { return {Kind::invalidOptions, 0, std::move(e), {}}; }
    static MPVError shutDown() { return {Kind::shutDown, 0, std::nullopt, {}}; }
    static MPVError libraryUnavailable(std::string why)
    {
        return {Kind::libraryUnavailable, 0, std::nullopt, std::move(why)};
    }

    std::string description() const;
    bool operator==(const MPVError&) const = default;
};

} // namespace mpv
