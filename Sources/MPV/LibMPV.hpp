// LibMPV: our private libmpv, opened with dlopen the first time the engine needs it, so that a
// player that never plays maps neither it nor FFmpeg. Every libmpv function the program calls,
// and the pull driver's, goes through the one table here.
//
//   LibMPV::preload();                   // start opening it on a background thread, once
//   LibMPV::preload(LibMPV::Urgency::background);  // the same at a low priority, while idle
//   const auto& library = LibMPV::shared();  // opens it (or waits for the preload); kept
//   if (!library) report(library.error());   // "libmpv: cannot open <path>: <why>"
//   (*library)->create();
//
// The real-time thread reads only `loaded()`, an atomic pointer: never `shared()`.
#pragma once

#include <atomic>
#include <expected>
#include <string>

#include <mpv/client.h>

#include "VardleAO/vardle_ao.h"

namespace mpv {

class LibMPV {
public:
    // The functions we call, with libmpv's own signatures.
    struct Functions {
        decltype(&::mpv_client_api_version) clientAPIVersion = nullptr;
        decltype(&::mpv_error_string) errorString = nullptr;
        decltype(&::mpv_event_name) eventName = nullptr;
        decltype(&::mpv_create) create = nullptr;
        decltype(&::mpv_initialize) initialize = nullptr;
        decltype(&::mpv_terminate_destroy) terminateDestroy = nullptr;
        decltype(&::mpv_set_option_string) setOptionString = nullptr;
        decltype(&::mpv_request_log_messages) requestLogMessages = nullptr;
        decltype(&::mpv_observe_property) observeProperty = nullptr;
        decltype(&::mpv_command_node_async) commandNodeAsync = nullptr;
        decltype(&::mpv_get_property_string) getPropertyString = nullptr;
        decltype(&::mpv_get_property) getProperty = nullptr;
        decltype(&::mpv_get_property_async) getPropertyAsync = nullptr;
        decltype(&::mpv_free) free = nullptr;
        decltype(&::mpv_free_node_contents) freeNodeContents = nullptr;
        decltype(&::mpv_wait_event) waitEvent = nullptr;
        decltype(&::mpv_wakeup) wakeup = nullptr;
        // The pull driver compiled into the library.
        decltype(&::vardle_ao_read) aoRead = nullptr;
        decltype(&::vardle_ao_is_streaming) aoIsStreaming = nullptr;
        decltype(&::vardle_ao_init_count) aoInitCount = nullptr;
        decltype(&::vardle_ao_error_count) aoErrorCount = nullptr;
        decltype(&::vardle_ao_description) aoDescription = nullptr;
    };
    using Loaded = std::expected<const Functions*, std::string>;

    // The private build's file: the one the build made, for a program run from its build tree
    // (<build>/mpv-prefix/lib/libmpv.so.2), else only the one installed beside the program
    // (<exe dir>/../lib/quillbox/libmpv.so.2).
    static std::string defaultPath();

    // Opens `path` (RTLD_NOW | RTLD_LOCAL) and resolves every function. A library that opens
    // stays loaded for the process's life; one that lacks a function is closed again.
    static Loaded open(const std::string& path);

    // The process's one copy of defaultPath(), opened on the first call (other callers wait for
    // it); the error is kept for later calls. A successful open hands the pull driver to the
    // render core.
    static const Loaded& shared();

    // `now` for a load that is coming; `background` for one that may come later: the open then
    // runs at a low priority, so that it takes no time from what the process does meanwhile.
    enum class Urgency { now, background };
    static constexpr int backgroundNice = 10;

    // Starts shared() on a thread of its own, once. A later call with `now` raises a background
    // open still under way to the normal priority, where the system allows it (an unprivileged
    // process cannot lower a thread's nice value again). The exit does not wait for it.
    static void preload(Urgency urgency = Urgency::now);

    // Held by work on libmpv off the main thread (the open, a client being made or shut down).
    // busy() tells whether any is held.
    class Work {
    public:
        Work();
        ~Work();
        Work(const Work&) = delete;
        Work& operator=(const Work&) = delete;
    };
    static bool busy();

    // The table once shared() has succeeded, else null. Lock-free: the real-time thread reads it.
    static const Functions* loaded() { return loaded_.load(std::memory_order_acquire); }

private:
    static inline std::atomic<const Functions*> loaded_{nullptr};
};

} // namespace mpv
