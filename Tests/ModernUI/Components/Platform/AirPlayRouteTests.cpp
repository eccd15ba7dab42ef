// The output-route model: changes of the default output told once, through a fake source.
#include "ModernUI/Components/Platform/AirPlayRoute.hpp"

#include <QAccessible>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace modernui;

namespace {

// The route takes ownership of its source, so the state sits in a shared block: the test keeps its
// own pointer to change the transport and to call the handler later.
class FakeOutputRoute final : public OutputRouteSource {
public:
    struct Shared {
        Transport transport = Transport::other;
        std::function<void()> handler;
        bool subscribes = true;
    };
    explicit FakeOutputRoute(std::shared_ptr<Shared> shared)
        : shared_(std::move(shared))
    {
    }
    Transport defaultOutputTransport() override { return shared_->transport; }
    bool subscribe(std::function<void()> handler) override
    {
        // Refusing leaves the handler empty, like a source that cannot report changes.
        if (!shared_->subscribes)
            return false;
        shared_->handler = std::move(handler);
        return true;
    }

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace

TEST(AirPlayRoute, ToldOnceWhenTheOutputBecomesAirPlay)
{
    auto shared = std::make_shared<FakeOutputRoute::Shared>();
    AirPlayRoute route(std::make_unique<FakeOutputRoute>(shared));
    EXPECT_FALSE(route.isActive());
    std::vector<bool> changes;
    route.onChange = [&](bool active) { changes.push_back(active); };
    // Subscribing happens in the constructor, before onChange is set. Calling an empty
    // std::function would throw, hence the ASSERT.
    ASSERT_TRUE(shared->handler);

    // Between two other outputs: nothing.
    shared->handler();
    EXPECT_TRUE(changes.empty());
    shared->transport = OutputRouteSource::Transport::airPlay;
    shared->handler();
    // The same transport again: a second call must not add a second entry.
    shared->handler();
    EXPECT_EQ(changes, std::vector<bool>{true});
    EXPECT_TRUE(route.isActive());
    shared->transport = OutputRouteSource::Transport::none;
    shared->handler();
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    EXPECT_FALSE(route.present());
}

TEST(AirPlayRoute, StartsWithTheCurrentStateAndWorksWithoutUpdates)
{
    auto shared = std::make_shared<FakeOutputRoute::Shared>();
    shared->transport = OutputRouteSource::Transport::airPlay;
    // Without a subscription the state can only come from the transport read at construction.
    shared->subscribes = false;
    AirPlayRoute route(std::make_unique<FakeOutputRoute>(shared));
    EXPECT_TRUE(route.isActive());

    AirPlayRoute plain;
    EXPECT_FALSE(plain.isActive());
    EXPECT_FALSE(plain.present());
    // The picker stays out of the accessibility tree.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&plain.picker()), nullptr);
    plain.picker().setGeometry(QRect(10, 20, 28, 28));
    EXPECT_EQ(plain.picker().geometry(), QRect(10, 20, 28, 28));
}

TEST(AirPlayRoute, APickerTheOwnerAdoptedStaysWithIt)
{
    QWidget owner;
    SilentRoutePicker* picker = nullptr;
    {
        AirPlayRoute route;
        // Reparenting hands the picker to the owner, so the end of the route must not delete it.
        route.picker().setParent(&owner);
        picker = &route.picker();
    }
    EXPECT_EQ(owner.findChild<SilentRoutePicker*>(), picker);

    // An owner that goes first takes the picker with it.
    AirPlayRoute route;
    {
        // Destroying this widget deletes the picker while the route still exists, and the route's
        // own destructor must then cope with its absence.
        QWidget shortLived;
        route.picker().setParent(&shortLived);
    }
}
