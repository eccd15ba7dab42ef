/*
 * Builds the table of libpulse entry points that the audio code calls through, so the library is
 * found at run time instead of being linked. open() fills a fresh table by symbol name, and
 * shared() runs it once and hands the same result to its callers. Either step can leave an error
 * text instead of a table, so check the result before using a pointer.
 */
#include "Audio/PulseLibrary.hpp"

#include "Core/LibrarySymbol.hpp"

namespace audio {

PulseLibrary::Loaded PulseLibrary::open(const char* name)
{
    // A new function needs both a field in Functions and a line here: a field without its line
    // stays null and crashes when called. One absent symbol fails the whole load, so each addition
    // also narrows which libpulse builds are accepted. The compiler can't compare the quoted name
    // with the field, whose type comes from the header.
    return core::openTable<Functions>(name, [](core::SymbolResolver& take, Functions& f) {
        take("pa_strerror", f.strerror);
        take("pa_mainloop_new", f.mainloopNew);
        take("pa_mainloop_free", f.mainloopFree);
        take("pa_mainloop_get_api", f.mainloopGetAPI);
        take("pa_mainloop_prepare", f.mainloopPrepare);
        take("pa_mainloop_poll", f.mainloopPoll);
        take("pa_mainloop_dispatch", f.mainloopDispatch);
        take("pa_threaded_mainloop_new", f.threadedMainloopNew);
        take("pa_threaded_mainloop_free", f.threadedMainloopFree);
        take("pa_threaded_mainloop_get_api", f.threadedMainloopGetAPI);
        take("pa_threaded_mainloop_start", f.threadedMainloopStart);
        take("pa_threaded_mainloop_stop", f.threadedMainloopStop);
        take("pa_threaded_mainloop_lock", f.threadedMainloopLock);
        take("pa_threaded_mainloop_unlock", f.threadedMainloopUnlock);
        take("pa_threaded_mainloop_signal", f.threadedMainloopSignal);
        take("pa_context_new", f.contextNew);
        take("pa_context_unref", f.contextUnref);
        take("pa_context_connect", f.contextConnect);
        take("pa_context_disconnect", f.contextDisconnect);
        take("pa_context_get_state", f.contextGetState);
        take("pa_context_errno", f.contextErrno);
        take("pa_context_set_state_callback", f.contextSetStateCallback);
        take("pa_context_set_subscribe_callback", f.contextSetSubscribeCallback);
        take("pa_context_subscribe", f.contextSubscribe);
        take("pa_context_get_server_info", f.contextGetServerInfo);
        take("pa_context_get_sink_info_by_name", f.contextGetSinkInfoByName);
        take("pa_context_get_sink_info_list", f.contextGetSinkInfoList);
        take("pa_context_set_default_sink", f.contextSetDefaultSink);
        // Requests on a context or stream return an operation that the caller must unref, even
        // after cancelling it.
        take("pa_operation_get_state", f.operationGetState);
        take("pa_operation_cancel", f.operationCancel);
        take("pa_operation_unref", f.operationUnref);
        take("pa_threaded_mainloop_set_name", f.threadedMainloopSetName);
        take("pa_threaded_mainloop_in_thread", f.threadedMainloopInThread);
        take("pa_mainloop_api_once", f.mainloopAPIOnce);
        take("pa_stream_new", f.streamNew);
        take("pa_stream_unref", f.streamUnref);
        take("pa_stream_connect_playback", f.streamConnectPlayback);
        take("pa_stream_disconnect", f.streamDisconnect);
        take("pa_stream_get_state", f.streamGetState);
        take("pa_stream_set_state_callback", f.streamSetStateCallback);
        take("pa_stream_set_write_callback", f.streamSetWriteCallback);
        take("pa_stream_set_moved_callback", f.streamSetMovedCallback);
        // The buffer lent by begin_write goes back through either write or cancel_write.
        take("pa_stream_begin_write", f.streamBeginWrite);
        take("pa_stream_cancel_write", f.streamCancelWrite);
        take("pa_stream_write", f.streamWrite);
        take("pa_stream_writable_size", f.streamWritableSize);
        take("pa_stream_flush", f.streamFlush);
        take("pa_stream_cork", f.streamCork);
        take("pa_stream_get_device_name", f.streamGetDeviceName);
        take("pa_stream_get_buffer_attr", f.streamGetBufferAttr);
    });
}

const PulseLibrary::Loaded& PulseLibrary::shared()
{
    // A failed load is not retried: a libpulse installed later is found only after a restart.
    static const Loaded library = open(defaultName);
    return library;
}

} // namespace audio
