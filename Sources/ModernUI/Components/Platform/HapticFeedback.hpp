// The haptic tick a slider plays when it lands on a detent. This desktop has no haptic device, so
// the default performer does nothing; tests put a counting one in its place.
// Thread: main thread only.
#pragma once

namespace modernui {

class HapticFeedback {
public:
    virtual ~HapticFeedback() = default;

    // The alignment tick, performed now.
    virtual void alignment() { }

    // The performer that does nothing.
    static HapticFeedback& none()
    {
        static HapticFeedback silent;
        return silent;
    }
};

} // namespace modernui
