// The modern window's view of the player, as far as other modules use it so far.
#pragma once

namespace modernui {

struct ModernPlayerState {
    // The source of a stream as the modern window shows it.
    enum class SourceTag {
        youtube,
        soundcloud,
        mixcloud,
        radio,
    };
};

} // namespace modernui
