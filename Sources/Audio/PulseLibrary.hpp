// PulseLibrary: libpulse, opened the first time the sound server is asked for (SDL links it
// too), so that a process which never tries the output does not load it.
//
//   const auto& pa = PulseLibrary::shared(); // opens it once; the error is kept
//   if (!pa) report(pa.error());             // "cannot load libpulse.so.0: ..." or "... has no pa_x"
//   pa->contextNew(...);
#pragma once

#include <expected>
#include <string>

#include <pulse/pulseaudio.h>

namespace audio {

class PulseLibrary {
public:
    // The functions we call, with libpulse's own signatures.
    struct Functions {
        decltype(&::pa_strerror) strerror = nullptr;
        decltype(&::pa_mainloop_new) mainloopNew = nullptr;
        decltype(&::pa_mainloop_free) mainloopFree = nullptr;
        decltype(&::pa_mainloop_get_api) mainloopGetAPI = nullptr;
        decltype(&::pa_mainloop_prepare) mainloopPrepare = nullptr;
        decltype(&::pa_mainloop_poll) mainloopPoll = nullptr;
        decltype(&::pa_mainloop_dispatch) mainloopDispatch = nullptr;
        decltype(&::pa_threaded_mainloop_new) threadedMainloopNew = nullptr;
        decltype(&::pa_threaded_mainloop_free) threadedMainloopFree = nullptr;
        decltype(&::pa_threaded_mainloop_get_api) threadedMainloopGetAPI = nullptr;
        decltype(&::pa_threaded_mainloop_start) threadedMainloopStart = nullptr;
        decltype(&::pa_threaded_mainloop_stop) threadedMainloopStop = nullptr;
        decltype(&::pa_threaded_mainloop_lock) threadedMainloopLock = nullptr;
        decltype(&::pa_threaded_mainloop_unlock) threadedMainloopUnlock = nullptr;
        decltype(&::pa_threaded_mainloop_signal) threadedMainloopSignal = nullptr;
        decltype(&::pa_context_new) contextNew = nullptr;
        decltype(&::pa_context_unref) contextUnref = nullptr;
        decltype(&::pa_context_connect) contextConnect = nullptr;
        decltype(&::pa_context_disconnect) contextDisconnect = nullptr;
        decltype(&::pa_context_get_state) contextGetState = nullptr;
        decltype(&::pa_context_errno) contextErrno = nullptr;
        decltype(&::pa_context_set_state_callback) contextSetStateCallback = nullptr;
        decltype(&::pa_context_set_subscribe_callback) contextSetSubscribeCallback = nullptr;
        decltype(&::pa_context_subscribe) contextSubscribe = nullptr;
        decltype(&::pa_context_get_server_info) contextGetServerInfo = nullptr;
        decltype(&::pa_context_get_sink_info_by_name) contextGetSinkInfoByName = nullptr;
        decltype(&::pa_context_get_sink_info_list) contextGetSinkInfoList = nullptr;
        decltype(&::pa_context_set_default_sink) contextSetDefaultSink = nullptr;
        decltype(&::pa_operation_get_state) operationGetState = nullptr;
        decltype(&::pa_operation_cancel) operationCancel = nullptr;
        decltype(&::pa_operation_unref) operationUnref = nullptr;
        decltype(&::pa_threaded_mainloop_set_name) threadedMainloopSetName = nullptr;
        decltype(&::pa_threaded_mainloop_in_thread) threadedMainloopInThread = nullptr;
        decltype(&::pa_mainloop_api_once) mainloopAPIOnce = nullptr;
        decltype(&::pa_stream_new) streamNew = nullptr;
        decltype(&::pa_stream_unref) streamUnref = nullptr;
        decltype(&::pa_stream_connect_playback) streamConnectPlayback = nullptr;
        decltype(&::pa_stream_disconnect) streamDisconnect = nullptr;
        decltype(&::pa_stream_get_state) streamGetState = nullptr;
        decltype(&::pa_stream_set_state_callback) streamSetStateCallback = nullptr;
        decltype(&::pa_stream_set_write_callback) streamSetWriteCallback = nullptr;
        decltype(&::pa_stream_set_moved_callback) streamSetMovedCallback = nullptr;
        decltype(&::pa_stream_begin_write) streamBeginWrite = nullptr;
        decltype(&::pa_stream_cancel_write) streamCancelWrite = nullptr;
        decltype(&::pa_stream_write) streamWrite = nullptr;
        decltype(&::pa_stream_writable_size) streamWritableSize = nullptr;
        decltype(&::pa_stream_flush) streamFlush = nullptr;
        decltype(&::pa_stream_cork) streamCork = nullptr;
        decltype(&::pa_stream_get_device_name) streamGetDeviceName = nullptr;
        decltype(&::pa_stream_get_buffer_attr) streamGetBufferAttr = nullptr;
    };
    using Loaded = std::expected<Functions, std::string>;

    static constexpr const char* defaultName = "libpulse.so.0";

    // The process's one copy of defaultName, opened on the first call (concurrent callers wait
    // for it); the library stays loaded, and a failure is kept for later calls.
    static const Loaded& shared();

    // Opens `name` and resolves every function; one that lacks a function is closed again.
    static Loaded open(const char* name);
};

} // namespace audio
