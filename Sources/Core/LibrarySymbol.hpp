// A function of a library opened with dlopen, looked up by name into a typed pointer:
//   if (!core::resolveSymbol(handle, "mpv_create", functions.create)) ...
// or a whole table of them, keeping the first name the library lacks:
//   core::SymbolResolver take(handle);
//   take("SDL_Init", functions.init);
//   if (const char* missing = take.missing()) ...
#pragma once

#include <dlfcn.h>

#include <expected>
#include <string>

namespace core {

// dlopen, kept local to its users. Calls are bound lazily, as the loader binds a linked library:
// binding every call of SDL's thirty dependencies up front (RTLD_NOW) makes its open slower, and
// the functions the caller needs are looked up by name anyway. The error names the library and
// the loader's reason: "cannot load libfoo.so.1: libfoo.so.1: cannot open shared object file: ...".
inline std::expected<void*, std::string> openLibrary(const char* name)
{
    if (void* handle = ::dlopen(name, RTLD_LAZY | RTLD_LOCAL))
        return handle;
    const char* why = ::dlerror();
    return std::unexpected("cannot load " + std::string(name) + ": " + (why ? why : "not found"));
}

// False, leaving `into` as it was, when the library has no such symbol.
template <typename Function>
bool resolveSymbol(void* handle, const char* symbol, Function& into)
{
    void* address = ::dlsym(handle, symbol);
    if (!address)
        return false;
    into = reinterpret_cast<Function>(address);
    return true;
}

class SymbolResolver {
public:
    explicit SymbolResolver(void* handle)
        : handle_(handle)
    {
    }

    // Once a symbol is missing the later ones are not looked up.
    template <typename Function>
    void operator()(const char* symbol, Function& into)
    {
        if (!missing_ && !resolveSymbol(handle_, symbol, into))
            missing_ = symbol;
    }

    const char* missing() const { return missing_; }

private:
    void* handle_;
    const char* missing_ = nullptr;
};

// Opens `name` and fills a table of its functions with `resolve(take, table)`; a library that
// lacks one of them is closed again: "libfoo.so.1 has no foo_bar".
template <typename Functions, typename Resolve>
std::expected<Functions, std::string> openTable(const char* name, Resolve resolve)
{
    const auto handle = openLibrary(name);
    if (!handle)
        return std::unexpected(handle.error());
    Functions functions;
    SymbolResolver take(*handle);
    resolve(take, functions);
    if (const char* missing = take.missing()) {
        ::dlclose(*handle);
        return std::unexpected(std::string(name) + " has no " + missing);
    }
    return functions;
}

} // namespace core
