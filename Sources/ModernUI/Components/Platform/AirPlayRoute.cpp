/*
 * Remembers whether the output was last AirPlay and calls onChange only when a source's notice
 * flips that answer.
 */
#include "ModernUI/Components/Platform/AirPlayRoute.hpp"

#include <utility>

namespace modernui {

SilentRoutePicker::SilentRoutePicker(QObject* parent)
    : QObject(parent)
{
}

AirPlayRoute::AirPlayRoute(std::unique_ptr<OutputRouteSource> source)
    : source_(source ? std::move(source) : std::make_unique<NullOutputRoute>())
    , picker_(new SilentRoutePicker)
    , alive_(std::make_shared<bool>(true))
{
    // The handler holds the flag weakly: once the destructor has reset it, a late notice finds it
    // expired and never touches the destroyed route.
    std::weak_ptr<bool> alive = alive_;
    source_->subscribe([this, alive] {
        if (!alive.expired())
            outputChanged();
    });
    isActive_ = outputIsAirPlay();
}

AirPlayRoute::~AirPlayRoute()
{
    alive_.reset();
    // A picker the owner adopted belongs to its new parent.
    if (picker_ && !picker_->parent())
        delete picker_.data();
}

bool AirPlayRoute::present()
{
    return false;
}

bool AirPlayRoute::outputIsAirPlay() const
{
    return source_->defaultOutputTransport() == OutputRouteSource::Transport::airPlay;
}

void AirPlayRoute::outputChanged()
{
    const bool active = outputIsAirPlay();
    // A switch between two outputs that are both not AirPlay ends here, unheard by the owner.
    if (active == isActive_)
        return;
    isActive_ = active;
    if (onChange)
        onChange(active);
}

} // namespace modernui
