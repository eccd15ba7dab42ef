/*
 * Draws from the seeded generator when there is one; otherwise each call asks the kernel anew.
 */
#include "Playback/PlaybackRandom.hpp"

#include <cerrno>
#include <cstring>
#include <random>

#include <sys/random.h>

namespace playback {

PlaybackRandom::PlaybackRandom(std::optional<std::uint64_t> seed)
{
    if (seed)
        seeded = core::SeededRandom(*seed);
}

std::uint64_t PlaybackRandom::next()
{
    if (seeded)
        return seeded->next();
    std::uint64_t value = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&value);
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop keeps
    // what arrived and requests only the rest.
    while (filled < sizeof value) {
        const auto got = ::getrandom(bytes + filled, sizeof value - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            // getrandom has been there since Linux 3.17; this is only a last resort.
            std::random_device device;
            return (static_cast<std::uint64_t>(device()) << 32) ^ device();
        }
    }
    return value;
}

} // namespace playback
