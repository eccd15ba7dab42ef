// The output-route button's model: whether the default sound output is a network (AirPlay)
// receiver, told to the owner when that changes, and the route menu.
//
// This desktop has no system route menu, and the sound server publishes no AirPlay transport a
// player could rely on: present() answers false, so the owner opens the sound settings instead,
// and the default watch is NullOutputRoute (never AirPlay, no changes). The watch is a seam of
// two operations, OutputRouteSource, which tests fake.
// Thread: main thread only; a source calls its change handler on the main thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>

namespace modernui {

class OutputRouteSource {
public:
    enum class Transport {
        none, // no default output
        other,
        airPlay,
    };
    virtual ~OutputRouteSource() = default;
    // The transport of the default output device.
    virtual Transport defaultOutputTransport() = 0;
    // Calls `handler` whenever the default output device changes, until the source is destroyed.
    // Answers whether the subscription was made.
    virtual bool subscribe(std::function<void()> handler) = 0;
};

class NullOutputRoute final : public OutputRouteSource {
public:
    Transport defaultOutputTransport() override { return Transport::none; }
    bool subscribe(std::function<void()>) override { return false; }
};

// The route picker the owner lays exactly under its visible button. There is no system menu to
// open from it, so it is no widget: it draws nothing, takes no mouse and offers assistive
// technology no interface (the visible button carries the label). It keeps the frame it is given.
class SilentRoutePicker final : public QObject {
    Q_OBJECT
public:
    explicit SilentRoutePicker(QObject* parent = nullptr);

    const QRect& geometry() const { return geometry_; }
    void setGeometry(const QRect& geometry) { geometry_ = geometry; }

private:
    QRect geometry_;
};

class AirPlayRoute {
public:
    // `source` none: NullOutputRoute.
    explicit AirPlayRoute(std::unique_ptr<OutputRouteSource> source = nullptr);
    ~AirPlayRoute();
    AirPlayRoute(const AirPlayRoute&) = delete;
    AirPlayRoute& operator=(const AirPlayRoute&) = delete;

    // Opens the system's route menu: there is none here, so always false.
    bool present();
    // Told the new state on every change.
    std::function<void(bool)> onChange;
    bool isActive() const { return isActive_; }

    // Made at construction; the owner adds it to its view tree (the route keeps no ownership once
    // it has a parent).
    SilentRoutePicker& picker() { return *picker_; }

private:
    bool outputIsAirPlay() const;
    void outputChanged();

    std::unique_ptr<OutputRouteSource> source_;
    // Owned until the owner gives it a parent.
    QPointer<SilentRoutePicker> picker_;
    bool isActive_ = false;
    std::shared_ptr<bool> alive_;
};

} // namespace modernui
