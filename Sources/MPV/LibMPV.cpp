#include "MPV/LibMPV.hpp"

#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "Core/BuildTree.hpp"
#include "Core/LibrarySymbol.hpp"

#include "AudioRender/qb_pull_driver.hpp"

// Set by the build on this file only.
#ifndef VARDLE_LIBMPV_INSTALLED
#error "VARDLE_LIBMPV_INSTALLED names the installed libmpv relative to the program's folder"
#endif

namespace mpv {

namespace {

// Names the first function the library lacks, or null when it has them all.
const char* resolveAll(void* handle, LibMPV::Functions& f)
{
    const char* missing = nullptr;
    const auto take = [&](const char* symbol, auto& field) {
        if (!missing && !core::resolveSymbol(handle, symbol, field))
            missing = symbol;
    };
    take("mpv_client_api_version", f.clientAPIVersion);
    take("mpv_error_string", f.errorString);
    take("mpv_event_name", f.eventName);
    take("mpv_create", f.create);
    take("mpv_initialize", f.initialize);
    take("mpv_terminate_destroy", f.terminateDestroy);
    take("mpv_set_option_string", f.setOptionString);
    take("mpv_request_log_messages", f.requestLogMessages);
    take("mpv_observe_property", f.observeProperty);
    take("mpv_command_node_async", f.commandNodeAsync);
    take("mpv_get_property_string", f.getPropertyString);
    take("mpv_get_property", f.getProperty);
    take("mpv_get_property_async", f.getPropertyAsync);
    take("mpv_free", f.free);
    take("mpv_free_node_contents", f.freeNodeContents);
    take("mpv_wait_event", f.waitEvent);
    take("mpv_wakeup", f.wakeup);
    take("vardle_ao_read", f.aoRead);
    take("vardle_ao_is_streaming", f.aoIsStreaming);
    take("vardle_ao_init_count", f.aoInitCount);
    take("vardle_ao_error_count", f.aoErrorCount);
    take("vardle_ao_description", f.aoDescription);
    return missing;
}

std::atomic<int> workUnderWay{0};

// The one thread preload() starts, and its id while it opens at the background priority.
struct Preloader {
    std::mutex lock;
    bool started = false;
    LibMPV::Urgency urgency = LibMPV::Urgency::now;
    pid_t backgroundThread = 0;
};

Preloader& preloader()
{
    static Preloader instance;
    return instance;
}

// A test's stand-in for a slow disk or a loaded machine: debug builds only.
void testOpenDelay()
{
#ifdef VARDLE_DEBUG_BUILD
    if (const char* text = std::getenv("VARDLE_TEST_LIBMPV_OPEN_DELAY_MS")) {
        const long millis = std::strtol(text, nullptr, 10);
        if (millis > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(millis));
    }
#endif
}

} // namespace

LibMPV::Work::Work()
{
    workUnderWay.fetch_add(1, std::memory_order_acq_rel);
}

LibMPV::Work::~Work()
{
    workUnderWay.fetch_sub(1, std::memory_order_acq_rel);
}

bool LibMPV::busy()
{
    return workUnderWay.load(std::memory_order_acquire) > 0;
}

std::string LibMPV::defaultPath()
{
    // Only a program run from its build tree opens the library the build made; an installed one
    // opens the copy installed beside it or none, never a file of whoever built it.
    if (const auto& tree = core::BuildTree::folder())
        return (*tree / core::BuildTree::libmpvFile).string();
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return VARDLE_LIBMPV_INSTALLED;
    return (exe.parent_path() / VARDLE_LIBMPV_INSTALLED).lexically_normal().string();
}

LibMPV::Loaded LibMPV::open(const std::string& path)
{
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        return std::unexpected(fmt::format("libmpv: cannot open {}: {}", path, why ? why : "not found"));
    }
    auto* functions = new (std::nothrow) Functions();
    if (!functions) {
        ::dlclose(handle);
        return std::unexpected(std::string("libmpv: out of memory"));
    }
    if (const char* missing = resolveAll(handle, *functions)) {
        delete functions;
        ::dlclose(handle);
        return std::unexpected(fmt::format("libmpv: {} has no {}", path, missing));
    }
    return functions;
}

const LibMPV::Loaded& LibMPV::shared()
{
    static const Loaded library = [] {
        testOpenDelay();
        Loaded opened = open(defaultPath());
        if (opened) {
            const Functions* f = *opened;
            static const audio::QBPullDriver driver{f->aoRead, f->aoIsStreaming, f->aoDescription};
            audio::qb_render_set_pull_driver(&driver);
            loaded_.store(f, std::memory_order_release);
        }
        return opened;
    }();
    return library;
}

void LibMPV::preload(Urgency urgency)
{
    Preloader& state = preloader();
    std::lock_guard guard(state.lock);
    if (state.started) {
        if (urgency == Urgency::now) {
            state.urgency = Urgency::now;
            // Best effort: without the privilege the open goes on at its low priority.
            if (state.backgroundThread != 0
                && ::setpriority(PRIO_PROCESS, static_cast<id_t>(state.backgroundThread), 0) == 0)
                state.backgroundThread = 0;
        }
        return;
    }
    state.started = true;
    state.urgency = urgency;
    // Counted from here, so that no exit slips in before the thread runs.
    auto work = std::make_shared<Work>();
    std::thread([work] {
        Preloader& state = preloader();
        {
            // Unless a load asked for it meanwhile.
            std::lock_guard guard(state.lock);
            const pid_t self = ::gettid();
            if (state.urgency == Urgency::background
                && ::setpriority(PRIO_PROCESS, static_cast<id_t>(self), backgroundNice) == 0)
                state.backgroundThread = self;
        }
        (void)shared();
        std::lock_guard guard(state.lock);
        state.backgroundThread = 0;
    }).detach();
}

} // namespace mpv
