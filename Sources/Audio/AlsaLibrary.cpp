#include "Audio/AlsaLibrary.hpp"

#include <dlfcn.h>

#include <fmt/format.h>

#include "Core/LibrarySymbol.hpp"

namespace audio {

AlsaLibrary::Loaded AlsaLibrary::open(const char* name)
{
    const auto handle = core::openLibrary(name);
    if (!handle)
        return std::unexpected(handle.error());
    Functions f;
    core::SymbolResolver take(*handle);
    take("snd_lib_error_set_handler", f.setErrorHandler);
    if (const char* missing = take.missing()) {
        ::dlclose(*handle);
        return std::unexpected(fmt::format("{} has no {}", name, missing));
    }
    return f;
}

const AlsaLibrary::Loaded& AlsaLibrary::shared()
{
    static const Loaded library = open(defaultName);
    return library;
}

} // namespace audio
