/*
 * Loads the Chromaprint library at run time and collects its functions in a table of pointers.
 * open() returns either the complete table or an error text; shared() calls it once and keeps the
 * outcome.
 */
#include "Shell/SongID/ChromaprintLibrary.hpp"

#include <dlfcn.h>

#include <fmt/format.h>

#include "Core/LibrarySymbol.hpp"

namespace shell {

std::expected<ChromaprintLibrary::Functions, std::string> ChromaprintLibrary::open(const char* name)
{
    // RTLD_NOW makes unresolved functions fail here instead of at a later call; RTLD_LOCAL keeps
    // the library's symbols from serving libraries loaded afterwards.
    void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        return std::unexpected(fmt::format("song identification needs {}: {}", name, why ? why : "not found"));
    }
    Functions functions;
    const char* missing = nullptr;
    // Stops at the first missing symbol, so the error names just that one.
    if (!core::resolveSymbol(handle, "chromaprint_new", functions.create))
        missing = "chromaprint_new";
    else if (!core::resolveSymbol(handle, "chromaprint_free", functions.destroy))
        missing = "chromaprint_free";
    else if (!core::resolveSymbol(handle, "chromaprint_start", functions.start))
        missing = "chromaprint_start";
    else if (!core::resolveSymbol(handle, "chromaprint_feed", functions.feed))
        missing = "chromaprint_feed";
    else if (!core::resolveSymbol(handle, "chromaprint_finish", functions.finish))
        missing = "chromaprint_finish";
    else if (!core::resolveSymbol(handle, "chromaprint_get_fingerprint", functions.fingerprint))
        missing = "chromaprint_get_fingerprint";
    else if (!core::resolveSymbol(handle, "chromaprint_dealloc", functions.dealloc))
        missing = "chromaprint_dealloc";
    if (missing) {
        ::dlclose(handle);
        return std::unexpected(fmt::format("song identification needs {}: it has no {}", name, missing));
    }
    // The handle is not closed, because the pointers are valid only while the library stays
    // loaded.
    return functions;
}

const std::expected<ChromaprintLibrary::Functions, std::string>& ChromaprintLibrary::shared()
{
    // Initialised once even with several threads calling. A failure is kept too, so it is not
    // tried again.
    static const std::expected<Functions, std::string> library = open(defaultName);
    return library;
}

} // namespace shell
