// The desktop's Now Playing display and media keys over MPRIS 2 on the session bus: snapshots are
// reflected as properties, and the player's methods become remote commands with the origin "mediaKey".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "Core/Log.hpp"
#include "Core/RemoteCommand.hpp"
#include "Core/TimeSource.hpp"
#include "Playback/NowPlayingInfo.hpp"
#include "Playback/PlaybackModels.hpp"

namespace shell {

// What Now Playing drives: the composition root's commands and the playback controller.
class NowPlayingHost {
public:
    virtual ~NowPlayingHost() = default;
    virtual void perform(const core::RemoteCommand& command, std::string_view origin) = 0;
    virtual void seek(double seconds) = 0;
    // Sets the player's volume (percent, 0 to 100) as the volume slider does.
    virtual void setVolume(double percent) = 0;
    // Tells the controller what the desktop now shows.
    virtual void recordPublished(const playback::NowPlayingInfo& info) = 0;
};

class MprisRootAdaptor;
class MprisPlayerAdaptor;

class NowPlayingController : public QObject {
    Q_OBJECT
public:
    static constexpr std::string_view busName = "org.mpris.MediaPlayer2.quillbox";
    static constexpr std::string_view objectPath = "/org/mpris/MediaPlayer2";
    static constexpr std::string_view playerInterface = "org.mpris.MediaPlayer2.Player";
    static constexpr std::string_view noTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
    static constexpr std::string_view origin = "mediaKey";
    // A position further than this from what the last write implies is announced as a seek.
    static constexpr double driftLimit = 2;

    // Exports the player on the bus. Without a connected bus it logs once and only keeps its records.
    NowPlayingController(NowPlayingHost& host, const core::TimeSource& clock,
                         QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~NowPlayingController() override;

    void update(const playback::PlayerSnapshot& snapshot);
    void update(const playback::NowPlayingInfo& info, bool canSeek);
    // The player's volume in percent, as snapshots carry it.
    void updateVolume(double percent);
    // Leaves the bus; later records change nothing.
    void shutdown();

    // The bus name held, or empty.
    const QString& registeredName() const { return registeredName_; }
    const std::optional<playback::NowPlayingInfo>& published() const { return published_; }
    bool isShutDown() const { return isShutDown_; }

    // What the bus shows.
    QString playbackStatus() const { return status_; }
    QVariantMap metadata() const { return metadata_; }
    bool canSeek() const { return canSeek_; }
    qlonglong position() const;               // microseconds
    double volume() const { return volume_; } // 0 to 1

    // The bus's methods; commands are performed on the next pass of the event loop, after the
    // method has answered.
    void perform(core::RemoteCommand::Kind kind);
    void setPosition(const QDBusObjectPath& trackId, qlonglong position);
    // 0 to 1; outside that it is clamped, and a value that is not finite counts as 0.
    void setVolume(double volume);

    static QString statusText(playback::NowPlayingInfo::State state);
    // An object path made from the stream id (bytes outside [A-Za-z0-9] become _XX).
    static QString trackPath(std::string_view streamId);
    static QVariantMap metadataFor(const playback::NowPlayingInfo& info);
    // The cleared record: no stream and stopped.
    static bool isCleared(const playback::NowPlayingInfo& info);

private:
    void apply(const playback::NowPlayingInfo& info);
    double expectedElapsed(const playback::NowPlayingInfo& info, core::Date at) const;
    void emitChanged(const QVariantMap& changed);

    NowPlayingHost& host_;
    const core::TimeSource& clock_;
    QDBusConnection bus_;
    core::Logger log_;
    QString registeredName_;
    bool exported_ = false;
    MprisRootAdaptor* root_ = nullptr;
    MprisPlayerAdaptor* player_ = nullptr;

    std::optional<playback::NowPlayingInfo> published_;
    core::Date publishedAt_{};
    std::optional<playback::NowPlayingInfo> latest_;
    core::Date latestAt_{};
    bool isShutDown_ = false;

    QString status_ = QStringLiteral("Stopped");
    QVariantMap metadata_;
    bool canSeek_ = false;
    double volume_ = 1.0;
};

} // namespace shell
