/*
 * Fills a table of SDL function pointers from a shared library by symbol name, through
 * core::openTable, and keeps one such table, or its error, for the whole process.
 */
#include "Audio/SDLLibrary.hpp"

#include "Core/LibrarySymbol.hpp"

namespace audio {

SDLLibrary::Loaded SDLLibrary::open(const char* name)
{
    // Name and field are paired by hand here: a function added to Functions needs its own line, or
    // its pointer stays null while the load still succeeds.
    return core::openTable<Functions>(name, [](core::SymbolResolver& take, Functions& f) {
        take("SDL_SetHint", f.setHint);
        take("SDL_InitSubSystem", f.initSubSystem);
        take("SDL_QuitSubSystem", f.quitSubSystem);
        take("SDL_GetError", f.getError);
        take("SDL_free", f.free);
        take("SDL_FlushEvents", f.flushEvents);
        take("SDL_AddEventWatch", f.addEventWatch);
        take("SDL_OpenAudioDevice", f.openAudioDevice);
        take("SDL_CloseAudioDevice", f.closeAudioDevice);
        take("SDL_PauseAudioDevice", f.pauseAudioDevice);
        take("SDL_GetAudioDeviceStatus", f.getAudioDeviceStatus);
        take("SDL_GetCurrentAudioDriver", f.getCurrentAudioDriver);
        take("SDL_GetDefaultAudioInfo", f.getDefaultAudioInfo);
        take("SDL_GetNumAudioDevices", f.getNumAudioDevices);
        take("SDL_GetAudioDeviceName", f.getAudioDeviceName);
        take("SDL_GetAudioDeviceSpec", f.getAudioDeviceSpec);
    });
}

const SDLLibrary::Loaded& SDLLibrary::shared()
{
    static const Loaded library = open(defaultName);
    return library;
}

} // namespace audio
