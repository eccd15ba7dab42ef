// PassPacer: how much of the sound server's request the output pulls from the graph now, and when
// it may pull again. libmpv refills its buffer only after a pass has taken from it, so passes are
// kept at most `passFrames` each and at least `spacingNanos` apart, however the server's requests
// come: one large request, or two small ones a fraction of a millisecond apart (seen when a stream
// starts), which taken at once would pull twice a pass before libmpv could refill.
//
// Plain values on the output's loop thread: no lock, no allocation.
#pragma once

#include <algorithm>
#include <cstdint>

namespace audio {

class PassPacer {
public:
    constexpr PassPacer(int passFrames, uint64_t spacingNanos)
        : passFrames_(passFrames)
        , spacingNanos_(spacingNanos)
    {
    }

    // The frames of `wanted` to pull at `now`: none while the last pass is too recent.
    int take(uint64_t now, int wanted)
    {
        if (wanted <= 0 || (passed_ && now - lastPass_ < spacingNanos_))
            return 0;
        passed_ = true;
        lastPass_ = now;
        return std::min(wanted, passFrames_);
    }

    // How long after `now` the next pass may run (0: at once).
    uint64_t waitNanos(uint64_t now) const
    {
        if (!passed_ || now - lastPass_ >= spacingNanos_)
            return 0;
        return spacingNanos_ - (now - lastPass_);
    }

    // A fresh stream: its first pass runs at once.
    void reset() { passed_ = false; }

private:
    int passFrames_;
    uint64_t spacingNanos_;
    uint64_t lastPass_ = 0;
    bool passed_ = false;
};

} // namespace audio
