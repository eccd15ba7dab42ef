#include "Shell/App/FontWarmUp.hpp"

#include <dlfcn.h>

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include <QFontDatabase>
#include <QStringList>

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
std::condition_variable_any applicationReady;
bool applicationExists = false;

void run(std::stop_token stop)
{
    readConfiguration();
    {
        std::unique_lock lock(mutex);
        if (!applicationReady.wait(lock, stop, [] { return applicationExists; }))
            return;
    }
    // Qt guards its database with a lock of its own: a main thread that needs it sooner waits
    // for this fill instead of making its own.
    (void)QFontDatabase::families();
}

// Joined at the latest when the process ends normally.
std::jthread worker;

} // namespace

void start()
{
    const std::lock_guard lock(mutex);
    if (worker.joinable())
        return;
    applicationExists = false;
    worker = std::jthread(run);
}

void applicationMade()
{
    {
        const std::lock_guard lock(mutex);
        if (!worker.joinable())
            return;
        applicationExists = true;
    }
    applicationReady.notify_all();
}

void wait()
{
    std::jthread finishing;
    {
        const std::lock_guard lock(mutex);
        finishing = std::move(worker);
    }
    if (finishing.joinable()) {
        finishing.request_stop();
        finishing.join();
    }
}

} // namespace shell::FontWarmUp
