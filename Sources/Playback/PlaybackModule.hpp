// The Playback module's name constant.
#pragma once

namespace playback {

struct PlaybackModule {
    static constexpr const char* name = "Playback";
};

} // namespace playback
