// WarmUp: the first file a libmpv client plays costs more than any later one, since the stream
// layer, FFmpeg's demuxer and decoder and the playback loop are set up on first use. A warm-up
// loads a few hundred bytes of silent MP3 carried in the program, paused and with a null audio
// output (the pull driver is never made, nothing reaches the sound server), waits until it has
// loaded, stops it and waits for its end. It runs on a client's handle before the client's event
// thread starts, so its events reach nobody.
//
// abort() (any thread, never waits) cuts it short: the steps left are skipped, and what the
// warm-up then leaves behind (its playlist entry, its replies) is named in the outcome for the
// event thread to drop (EventPump::skipWarmUp()).
//
//   auto warmUp = std::make_shared<WarmUp>();
//   MPVClient::create(options, logLevel, {}, library, warmUp.get());   // on a worker thread
//   warmUp->abort();                                                   // a load is coming
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include <mpv/client.h>

#include "MPV/LibMPV.hpp"
#include "MPV/MPVNode.hpp"

namespace mpv {

class WarmUp {
public:
    // Reply ids of its own commands; the client's count up from 1.
    static constexpr uint64_t loadRequest = UINT64_MAX - 1;
    static constexpr uint64_t stopRequest = UINT64_MAX - 2;
    // Each wait (loaded, ended) ends after this long, whatever came.
    static constexpr double stepTimeout = 2.0;

    struct Outcome {
        bool loaded = false;  // libmpv loaded the file
        bool ended = false;   // and ended it: nothing is left behind
        bool aborted = false; // abort() came before the end
        // Its playlist entry, once libmpv named it, and whether it started and has not ended.
        std::optional<int64_t> entry;
        bool playing = false;
    };

    // The silent file, as a URL libmpv reads from memory.
    static std::string url();
    // The loadfile command that plays it paused with no output.
    static MPVNode loadCommand();

    // On the thread that made `raw`, before anything else waits on its events.
    Outcome run(mpv_handle* raw, const LibMPV::Functions& api);
    void abort();
    bool isAborted() const { return aborted_.load(std::memory_order_acquire); }
    // Inside run(), waiting on libmpv.
    bool isWaiting() const;

private:
    bool attach(mpv_handle* raw, const LibMPV::Functions& api);
    void detach();

    std::atomic<bool> aborted_{false};
    // The handle being waited on, for abort() to wake; null outside run().
    mutable std::mutex lock_;
    mpv_handle* raw_ = nullptr;
    const LibMPV::Functions* api_ = nullptr;
};

} // namespace mpv
