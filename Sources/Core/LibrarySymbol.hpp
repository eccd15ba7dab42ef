// A function of a library opened with dlopen, looked up by name into a typed pointer:
//   if (!core::resolveSymbol(handle, "mpv_create", functions.create)) ...
#pragma once

#include <dlfcn.h>

namespace core {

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

} // namespace core
