// The two MPRIS 2 interfaces of the player object; they only forward to NowPlayingController.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace shell {

class NowPlayingController;

// The application's side of the player. Its properties are constants, so no change of them is ever
// announced.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

public:
    explicit MprisRootAdaptor(NowPlayingController* controller);

    bool canQuit() const { return true; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Quillbox"); }
    // MPRIS expects the desktop file's name without its ".desktop" suffix.
    QString desktopEntry() const { return QStringLiteral("quillbox"); }
    // Empty, in step with OpenUri(), which ignores what it is given.
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

public Q_SLOTS:
    void Raise();
    void Quit();

private:
    NowPlayingController* controller_;
};

// The playback side. Clients look up the interface, property and slot names as spelled here, so
// renaming one breaks them. The properties have no NOTIFY signal; the controller sends
// PropertiesChanged itself.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(bool CanGoNext READ yes)
    Q_PROPERTY(bool CanGoPrevious READ yes)
    Q_PROPERTY(bool CanPlay READ yes)
    Q_PROPERTY(bool CanPause READ yes)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ yes)

public:
    explicit MprisPlayerAdaptor(NowPlayingController* controller);

    QString playbackStatus() const;
    // Skipping at another speed does not exist, so the rate is always 1.
    double rate() const { return 1.0; }
    QVariantMap metadata() const;
    // The player's volume, 0 to 1; a write sets it as the volume slider would.
    double volume() const;
    void setVolume(double volume);
    // Microseconds, worked out afresh at each read; changes of it are not sent as property
    // changes.
    qlonglong position() const;
    bool canSeek() const;
    // Shared getter for the abilities that never change; CanSeek has its own because it follows
    // the stream.
    bool yes() const { return true; }

public Q_SLOTS:
    void Play();
    void Pause();
    void PlayPause();
    void Stop();
    void Next();
    void Previous();
    void Seek(qlonglong offset);
    void SetPosition(const QDBusObjectPath& trackId, qlonglong position);
    void OpenUri(const QString& uri);

Q_SIGNALS:
    // Emitted by the controller when the position jumps within one track, and relayed to the bus
    // by Qt. The argument is the new position in microseconds.
    void Seeked(qlonglong Position);

private:
    // Not owned: it is this adaptor's parent.
    NowPlayingController* controller_;
};

} // namespace shell
