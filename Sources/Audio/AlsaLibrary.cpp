/*
 * Looks up libasound's error-handler setter by name at run time; the shared table is a
 * function-local static, so concurrent first calls still open it once.
 */
#include "Audio/AlsaLibrary.hpp"

#include "Core/LibrarySymbol.hpp"

namespace audio {

AlsaLibrary::Loaded AlsaLibrary::open(const char* name)
{
    return core::openTable<Functions>(
        name, [](core::SymbolResolver& take, Functions& f) { take("snd_lib_error_set_handler", f.setErrorHandler); });
}

const AlsaLibrary::Loaded& AlsaLibrary::shared()
{
    static const Loaded library = open(defaultName);
    return library;
}

} // namespace audio
