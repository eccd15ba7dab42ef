// What song identification needs of the playback controller. The composition root adapts the
// controller to it; tests use a fake.
#pragma once

#include "Audio/RenderBridge.hpp"
#include "Core/MetricsLog.hpp"
#include "Playback/PlaybackModels.hpp"
#include "Playback/Songs.hpp"

namespace shell {

class SongIDHost {
public:
    virtual ~SongIDHost() = default;

    // The snapshot last published; its songID is the status the controller holds.
    virtual const playback::PlayerSnapshot& snapshot() const = 0;
    // The player engine's render bridge, or null when the engine has none.
    virtual audio::RenderBridge* renderBridge() const = 0;
    // Null when the controller was built without one.
    virtual core::MetricsLog* metrics() const = 0;
    // Stores a changed status and publishes at once: the snapshot observers, and so
    // SongID::snapshotChanged, run before this returns. An equal status changes nothing.
    virtual void setSongID(const playback::SongIDStatus& status) = 0;
};

} // namespace shell
