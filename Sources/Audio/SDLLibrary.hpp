// SDLLibrary: libSDL2, opened the first time the audio output or the device list needs it.
// Debian's build brings some thirty libraries with it (the sound server's client, codecs,
// Wayland, DRM, X extensions) that a process which never tries the output (a usage error, a
// launch that hands its links to the running player, the previews) should not load.
//
//   const auto& sdl = SDLLibrary::shared(); // opens it once; the error is kept
//   if (!sdl) report(sdl.error());          // "cannot load libSDL2-2.0.so.0: ..." or "... has no SDL_x"
//   sdl->openAudioDevice(...);
//
// The device's callback never calls SDL, so the real-time thread never reaches this table.
#pragma once

#include <expected>
#include <string>

#include <SDL.h>

namespace audio {

class SDLLibrary {
public:
    // The functions we call, with SDL's own signatures.
    struct Functions {
        decltype(&::SDL_SetHint) setHint = nullptr;
        decltype(&::SDL_InitSubSystem) initSubSystem = nullptr;
        decltype(&::SDL_QuitSubSystem) quitSubSystem = nullptr;
        decltype(&::SDL_GetError) getError = nullptr;
        decltype(&::SDL_free) free = nullptr;
        decltype(&::SDL_FlushEvents) flushEvents = nullptr;
        decltype(&::SDL_AddEventWatch) addEventWatch = nullptr;
        decltype(&::SDL_OpenAudioDevice) openAudioDevice = nullptr;
        decltype(&::SDL_CloseAudioDevice) closeAudioDevice = nullptr;
        decltype(&::SDL_PauseAudioDevice) pauseAudioDevice = nullptr;
        decltype(&::SDL_GetAudioDeviceStatus) getAudioDeviceStatus = nullptr;
        decltype(&::SDL_GetCurrentAudioDriver) getCurrentAudioDriver = nullptr;
        decltype(&::SDL_GetDefaultAudioInfo) getDefaultAudioInfo = nullptr;
        decltype(&::SDL_GetNumAudioDevices) getNumAudioDevices = nullptr;
        decltype(&::SDL_GetAudioDeviceName) getAudioDeviceName = nullptr;
        decltype(&::SDL_GetAudioDeviceSpec) getAudioDeviceSpec = nullptr;
    };
    using Loaded = std::expected<Functions, std::string>;

    static constexpr const char* defaultName = "libSDL2-2.0.so.0";

    // The process's one copy of defaultName, opened on the first call (concurrent callers wait
    // for it); the library stays loaded, and a failure is kept for later calls.
    static const Loaded& shared();

    // Opens `name` and resolves every function; one that lacks a function is closed again.
    static Loaded open(const char* name);
};

} // namespace audio
