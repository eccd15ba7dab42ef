/*
 * Mirrors player snapshots onto the session bus and passes bus requests back to the host. Each
 * snapshot goes through update(), which keeps it as the latest record and calls apply() only when
 * something other than the expected passing of time has changed. apply() announces the differences
 * and remembers what was published, the baseline for the next comparison. Requests take the
 * opposite way, queued on the event loop to the host. After shutdown() updates are ignored and
 * nothing more is announced.
 */
#include "Shell/App/NowPlayingController.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMetaObject>
#include <QStringList>
#include <unistd.h>

#include "Shell/App/MprisAdaptors.hpp"
#include "Shell/FrontEnd/WidgetHelpers.hpp"

namespace shell {

using playback::NowPlayingInfo;
using State = NowPlayingInfo::State;

namespace {

// Converts to the unit MPRIS uses: 1.5 s becomes 1500000. NaN and infinity give 0, since rounding
// them to an integer has no defined result.
qlonglong micros(double seconds)
{
    if (!std::isfinite(seconds))
        return 0;
    return static_cast<qlonglong>(std::llround(seconds * 1e6));
}

double secondsBetween(core::Date from, core::Date to)
{
    return std::chrono::duration<double>(to - from).count();
}

// One line per process, however often a controller is made without a bus.
std::atomic<bool> noBusLogged{false};

} // namespace

NowPlayingController::NowPlayingController(NowPlayingHost& host, const core::TimeSource& clock, QDBusConnection bus,
                                           QObject* parent)
    : QObject(parent)
    , host_(host)
    , clock_(clock)
    , bus_(std::move(bus))
    , log_(core::Log::logger("app"))
{
    // Both adaptors become children of this object, where ExportAdaptors finds them, so they must
    // exist before registerObject() is called.
    root_ = new MprisRootAdaptor(this);
    player_ = new MprisPlayerAdaptor(this);

    if (!bus_.isConnected()) {
        if (!noBusLogged.exchange(true)) {
            const QString reason = bus_.lastError().message();
            log_.notice("now playing: no session bus, media keys are off"
                        + (reason.isEmpty() ? std::string() : " (" + reason.toStdString() + ")"));
        }
        return;
    }

    exported_ = bus_.registerObject(qt(objectPath), this, QDBusConnection::ExportAdaptors);
    if (!exported_) {
        log_.error("now playing: cannot export " + std::string(objectPath) + ": "
                   + bus_.lastError().message().toStdString());
        return;
    }
    // A second profile's player keeps the plain name; this one takes a per-process name.
    const QString plain = qt(busName);
    // With process id 4321 this ends in ".instance4321", the form MPRIS gives for further
    // instances of a player.
    const QString instance = plain + QStringLiteral(".instance") + QString::number(::getpid());
    for (const QString& name : {plain, instance}) {
        if (bus_.registerService(name)) {
            registeredName_ = name;
            break;
        }
    }
    if (registeredName_.isEmpty())
        log_.error("now playing: no MPRIS bus name: " + bus_.lastError().message().toStdString());
    else
        log_.info("now playing: " + registeredName_.toStdString());
}

NowPlayingController::~NowPlayingController()
{
    shutdown();
}

void NowPlayingController::update(const playback::PlayerSnapshot& snapshot)
{
    update(NowPlayingInfo::from(snapshot), snapshot.canSeek);
    updateVolume(snapshot.volume);
}

void NowPlayingController::updateVolume(double percent)
{
    if (isShutDown_)
        return;
    // Percent to the bus's 0 to 1: 40 becomes 0.4, 130 becomes 1.0, and a value that is not finite
    // becomes 0.
    const double volume = std::isfinite(percent) ? std::clamp(percent, 0.0, 100.0) / 100.0 : 0.0;
    if (volume == volume_)
        return;
    volume_ = volume;
    emitChanged({{QStringLiteral("Volume"), volume_}});
}

void NowPlayingController::update(const NowPlayingInfo& info, bool canSeek)
{
    if (isShutDown_)
        return;
    const core::Date now = clock_.now();
    // Stored before the early returns below, so position() counts from the newest snapshot even
    // when nothing is published.
    latest_ = info;
    latestAt_ = now;

    if (canSeek != canSeek_) {
        canSeek_ = canSeek;
        emitChanged({{QStringLiteral("CanSeek"), canSeek_}});
    }

    if (published_ && info.sameExceptElapsed(*published_)) {
        if (!info.elapsed)
            return;
        // Ordinary playback ends here. Published at 10 s and playing, the record implies 15 s five
        // seconds later: a snapshot of 16.5 s is within driftLimit and stays quiet, one of 18 s is
        // applied.
        if (std::abs(*info.elapsed - expectedElapsed(*published_, now)) <= driftLimit)
            return;
    }
    apply(info);
}

double NowPlayingController::expectedElapsed(const NowPlayingInfo& info, core::Date at) const
{
    const double base = info.elapsed.value_or(0);
    // A positive rate counts as normal speed, matching the fixed rate of 1 on the bus; otherwise
    // the position stands still.
    return info.rate > 0 ? base + secondsBetween(publishedAt_, at) : base;
}

void NowPlayingController::apply(const NowPlayingInfo& info)
{
    const core::Date now = clock_.now();
    const bool cleared = isCleared(info);
    const QString status = cleared ? QStringLiteral("Stopped") : statusText(info.playbackState);
    const QVariantMap metadata = cleared ? QVariantMap() : metadataFor(info);

    // Only properties that differ from the last announced values are collected; with none,
    // emitChanged() sends nothing.
    QVariantMap changed;
    if (metadata != metadata_) {
        metadata_ = metadata;
        changed.insert(QStringLiteral("Metadata"), metadata_);
    }
    if (status != status_) {
        status_ = status;
        changed.insert(QStringLiteral("PlaybackStatus"), status_);
    }
    emitChanged(changed);

    // The same track at a position the last write does not imply: a jump.
    const bool jumped = published_ && published_->streamId && info.streamId == published_->streamId && info.elapsed
                        && std::abs(*info.elapsed - expectedElapsed(*published_, now)) > driftLimit;
    // Replaced only after jumped has been worked out, because that test needs the old record and
    // its time.
    published_ = info;
    publishedAt_ = now;
    if (jumped && exported_)
        Q_EMIT player_->Seeked(micros(*info.elapsed));
    // The host is told even when no bus is connected.
    host_.recordPublished(info);
}

void NowPlayingController::emitChanged(const QVariantMap& changed)
{
    if (!exported_ || changed.isEmpty())
        return;
    QDBusMessage message = QDBusMessage::createSignal(qt(objectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("PropertiesChanged"));
    // The arguments are the interface, the changed values and the names of invalidated properties.
    // The last list is empty because each change carries its value.
    message << qt(playerInterface) << changed << QStringList();
    bus_.send(message);
}

void NowPlayingController::shutdown()
{
    // The destructor calls this too, so a second call must do nothing.
    if (isShutDown_)
        return;
    isShutDown_ = true;
    if (exported_) {
        if (!registeredName_.isEmpty())
            bus_.unregisterService(registeredName_);
        bus_.unregisterObject(qt(objectPath));
        exported_ = false;
    }
    registeredName_.clear();
    status_ = QStringLiteral("Stopped");
    metadata_.clear();
}

qlonglong NowPlayingController::position() const
{
    if (!latest_ || !latest_->elapsed)
        return 0;
    double seconds = *latest_->elapsed;
    if (latest_->rate > 0)
        seconds += secondsBetween(latestAt_, clock_.now());
    // Time keeps running between snapshots, so the estimate can pass the end: 58 s plus 5 s in a
    // 60 s track is reported as 60 s.
    if (latest_->duration && seconds > *latest_->duration)
        seconds = *latest_->duration;
    return micros(std::max(0.0, seconds));
}

void NowPlayingController::perform(core::RemoteCommand::Kind kind)
{
    // The method answers first; the command runs on the next pass of the event loop.
    QMetaObject::invokeMethod(
        this, [this, kind] { host_.perform(core::RemoteCommand(kind), origin); }, Qt::QueuedConnection);
}

void NowPlayingController::setPosition(const QDBusObjectPath& trackId, qlonglong position)
{
    if (isShutDown_ || !canSeek_ || !latest_ || !latest_->streamId || position < 0)
        return;
    // A request made for the previous track can arrive after a change; comparing paths keeps it
    // from moving the new one.
    if (trackId.path() != trackPath(*latest_->streamId))
        return;
    if (latest_->duration && position > micros(*latest_->duration))
        return;
    const double seconds = static_cast<double>(position) / 1e6;
    QMetaObject::invokeMethod(
        this, [this, seconds] { host_.seek(seconds); }, Qt::QueuedConnection);
}

void NowPlayingController::setVolume(double volume)
{
    if (isShutDown_)
        return;
    const double percent = std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) * 100.0 : 0.0;
    // The new value comes back with the snapshot the change publishes.
    QMetaObject::invokeMethod(
        this, [this, percent] { host_.setVolume(percent); }, Qt::QueuedConnection);
}

QString NowPlayingController::statusText(State state)
{
    switch (state) {
    case State::playing:
        return QStringLiteral("Playing");
    // MPRIS knows only Playing, Paused and Stopped, so an interruption shows as Paused.
    case State::paused:
    case State::interrupted:
        return QStringLiteral("Paused");
    case State::stopped:
    case State::unknown:
        break;
    }
    return QStringLiteral("Stopped");
}

// Builds a valid D-Bus path element: "a-1" becomes "a_2D1". The underscore is escaped as well, to
// "_5F", so different ids cannot share a path. An empty id gives a lone "_", which no escaped id
// can produce.
QString NowPlayingController::trackPath(std::string_view streamId)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    QString path = QStringLiteral("/org/quillbox/track/");
    if (streamId.empty())
        path += QStringLiteral("_");
    for (const char c : streamId) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')) {
            path += QChar(byte);
        } else {
            path += QChar('_');
            path += QChar(hex[byte >> 4]);
            path += QChar(hex[byte & 0xF]);
        }
    }
    return path;
}

QVariantMap NowPlayingController::metadataFor(const NowPlayingInfo& info)
{
    QVariantMap map;
    const QString track = info.streamId ? trackPath(*info.streamId) : qt(noTrack);
    // Wrapped as an object path because MPRIS requires that type here; a plain string would go out
    // with another signature.
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(track)));
    if (info.title)
        map.insert(QStringLiteral("xesam:title"), qt(*info.title));
    // A list even for one name, as xesam:artist is defined.
    if (info.artist)
        map.insert(QStringLiteral("xesam:artist"), QStringList{qt(*info.artist)});
    if (info.albumTitle)
        map.insert(QStringLiteral("xesam:album"), qt(*info.albumTitle));
    if (info.duration && std::isfinite(*info.duration) && *info.duration >= 0)
        map.insert(QStringLiteral("mpris:length"), micros(*info.duration));
    return map;
}

bool NowPlayingController::isCleared(const NowPlayingInfo& info)
{
    // A stopped player that still has a stream is not cleared and keeps its metadata on show.
    return info.playbackState == State::stopped && !info.streamId;
}

} // namespace shell
