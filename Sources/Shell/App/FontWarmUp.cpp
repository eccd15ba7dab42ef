#include "Shell/App/FontWarmUp.hpp"

#include <dlfcn.h>

#include <mutex>
#include <thread>

#include "Core/LibrarySymbol.hpp"

namespace shell::FontWarmUp {

namespace {

// Qt's GUI library links fontconfig, so the process has it already: the open only looks it up,
// and nothing is built against its headers.
constexpr const char* library = "libfontconfig.so.1";

void readConfiguration()
{
    void* handle = ::dlopen(library, RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    if (!handle)
        return;
    // Safe beside Qt's own first call: fontconfig publishes one configuration atomically.
    int (*init)() = nullptr;
    if (core::resolveSymbol(handle, "FcInit", init))
        (void)init();
    ::dlclose(handle);
}

std::mutex mutex;
// Joined at the latest when the process ends normally.
std::jthread worker;

} // namespace

void start()
{
    const std::lock_guard lock(mutex);
    if (worker.joinable())
        return;
    worker = std::jthread(readConfiguration);
}

void wait()
{
    const std::lock_guard lock(mutex);
    if (worker.joinable())
        worker.join();
}

} // namespace shell::FontWarmUp
