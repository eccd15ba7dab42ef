// AlsaLibrary: libasound, opened with SDL's audio (which links it) only to hush ALSA's own
// messages on stderr; SDL reports the failures itself.
#pragma once

#include <expected>
#include <string>

#include <alsa/asoundlib.h>

namespace audio {

class AlsaLibrary {
public:
    struct Functions {
        decltype(&::snd_lib_error_set_handler) setErrorHandler = nullptr;
    };
    using Loaded = std::expected<Functions, std::string>;

    static constexpr const char* defaultName = "libasound.so.2";

    // The process's one copy, opened on the first call; a failure is kept for later calls.
    static const Loaded& shared();

    // Opens `name` and resolves every function; one that lacks a function is closed again.
    static Loaded open(const char* name);
};

} // namespace audio
