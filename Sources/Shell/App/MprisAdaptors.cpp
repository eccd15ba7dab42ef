/*
 * Turns D-Bus property reads and method calls into calls on one NowPlayingController. Reads return
 * the controller's current values directly. The transport methods are reduced to a command kind
 * and handed to perform(), which queues it, so a client's call returns before the player has
 * acted.
 */
#include "Shell/App/MprisAdaptors.hpp"

#include "Shell/App/NowPlayingController.hpp"

namespace shell {

using Kind = core::RemoteCommand::Kind;

// The controller is also the QObject parent: Qt looks for adaptors among the exported object's
// children, and deleting the controller deletes them, so controller_ stays valid for the adaptor's
// whole life.
MprisRootAdaptor::MprisRootAdaptor(NowPlayingController* controller)
    : QDBusAbstractAdaptor(controller)
    , controller_(controller)
{
}

void MprisRootAdaptor::Raise()
{
    controller_->perform(Kind::show);
}

void MprisRootAdaptor::Quit()
{
    controller_->perform(Kind::quit);
}

MprisPlayerAdaptor::MprisPlayerAdaptor(NowPlayingController* controller)
    : QDBusAbstractAdaptor(controller)
    , controller_(controller)
{
}

QString MprisPlayerAdaptor::playbackStatus() const
{
    return controller_->playbackStatus();
}

QVariantMap MprisPlayerAdaptor::metadata() const
{
    return controller_->metadata();
}

double MprisPlayerAdaptor::volume() const
{
    return controller_->volume();
}

void MprisPlayerAdaptor::setVolume(double volume)
{
    controller_->setVolume(volume);
}

qlonglong MprisPlayerAdaptor::position() const
{
    return controller_->position();
}

bool MprisPlayerAdaptor::canSeek() const
{
    return controller_->canSeek();
}

void MprisPlayerAdaptor::Play()
{
    controller_->perform(Kind::play);
}

void MprisPlayerAdaptor::Pause()
{
    controller_->perform(Kind::pause);
}

void MprisPlayerAdaptor::PlayPause()
{
    controller_->perform(Kind::toggle);
}

void MprisPlayerAdaptor::Stop()
{
    controller_->perform(Kind::stop);
}

void MprisPlayerAdaptor::Next()
{
    controller_->perform(Kind::next);
}

void MprisPlayerAdaptor::Previous()
{
    controller_->perform(Kind::previous);
}

// Relative skips are switched off: a stream is changed, not wound.
void MprisPlayerAdaptor::Seek(qlonglong) { }

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& trackId, qlonglong position)
{
    // The controller ignores the request unless trackId names the current stream and the position
    // lies within its known length.
    controller_->setPosition(trackId, position);
}

// Streams come from the catalogue, never from a URI handed over the bus.
void MprisPlayerAdaptor::OpenUri(const QString&) { }

} // namespace shell
