/*
 * Tests the parsing of the network fault setting and the path wrapper that acts on it by reporting
 * an offline window. In most wrapper tests a manual base path supplies the statuses and a manual
 * sleeper moves time by hand, while a collector gathers what the wrapped stream delivers. The
 * order of calls matters: a test waits for a value to arrive before it reads it by index or moves
 * time on. The last test runs a short window on the default sleeper.
 */
#include "Core/NetworkFaults.hpp"

#include "Support/TestSupport.hpp"
#include "PathStatusCollector.hpp"

#include <gtest/gtest.h>

using namespace core;

namespace {

// Statuses made here differ just in the gateway, which is enough to tell them apart in the
// collected values.
NetworkPathStatus wired(std::string gateway = "192.0.2.1")
{
    return NetworkPathStatus{true, {"eth0/ethernet"}, {std::move(gateway)}, false, false};
}

// A base whose streams end at once without a value.
class EndingPath final : public NetworkPathObserving {
public:
    AsyncStream<NetworkPathStatus> updates() override
    {
        auto [stream, continuation] = AsyncStream<NetworkPathStatus>::make();
        continuation.finish();
        // A structured binding isn't moved implicitly on return, so the move is written out.
        return std::move(stream);
    }
};

} // namespace

TEST(NetworkFaults, NoneAndTheEnvironment)
{
    // The inactive value has no duration but still holds the default start of 20.
    EXPECT_EQ(NetworkFaults::none(), (NetworkFaults{std::nullopt, 20}));
    EXPECT_FALSE(NetworkFaults::none().isActive());
    EXPECT_EQ(NetworkFaults::from({}), NetworkFaults::none());
    // Variables with similar names must not be picked up.
    EXPECT_EQ(NetworkFaults::from({{"VARDLE_FAULTS", "net:offline=5"}, {"FAULTS", "net:offline"}}),
              NetworkFaults::none());
    auto base = ManualNetworkPath::make();
    // Without an active fault the base pointer itself comes back, so normal runs pay for no
    // wrapper.
    EXPECT_EQ(NetworkFaults::none().observer(base), base);
    auto wrapped = NetworkFaults{5.0, 2}.observer(base);
    EXPECT_NE(wrapped, base);
    EXPECT_TRUE(std::dynamic_pointer_cast<OfflineWindowPath>(wrapped));
}

TEST(NetworkFaults, ParseReadsTheOfflineItem)
{
    // The item reads "duration@start", in seconds. Duration must be above 0 and at most 3600, or
    // it becomes 30; start may be 0 to 3600, or it becomes 20. Each half falls back separately:
    // "5@3601" gives 5 and 20. Names are case-sensitive, and other items in the list are ignored.
    const struct {
        const char* list;
        // Extra leading '@' signs are skipped, so "@@7@3" gives 7 and 3, but in "7@3@4" the rest
        // "3@4" isn't a number and start stays 20. Of several items the last sets the duration,
        // even back to 30 if it has none, while a start given earlier survives: "5@2" followed by
        // "9" gives 9 and 2.
        NetworkFaults expected;
    } cases[] = {
        {"", NetworkFaults::none()},
        {"stream:expire,engine:slow", NetworkFaults::none()},
        {"net:offline", {30.0, 20}},
        {" \t net:offline \u00a0", {30.0, 20}},
        {"net:offline=5", {5.0, 20}},
        {"net:offline=5@2", {5.0, 2}},
        {"net:offline=2.5@0", {2.5, 0}},
        {"net:offline=0", {30.0, 20}},
        {"net:offline=-3", {30.0, 20}},
        {"net:offline=3601", {30.0, 20}},
        {"net:offline=3600", {3600.0, 20}},
        {"net:offline=abc", {30.0, 20}},
        {"net:offline=inf", {30.0, 20}},
        {"net:offline=nan", {30.0, 20}},
        {"net:offline=", {30.0, 20}},
        {"net:offline=5@-1", {5.0, 20}},
        {"net:offline=5@3601", {5.0, 20}},
        {"net:offline=5@soon", {5.0, 20}},
        {"net:offline=5@", {5.0, 20}},
        {"net:offline=@@7@3", {7.0, 3}},
        {"net:offline=7@3@4", {7.0, 20}},
        {"NET:OFFLINE=5", NetworkFaults::none()},
        {"net:offlinex", NetworkFaults::none()},
        {"net:offline5", NetworkFaults::none()},
        {"net:offline=5@2,net:offline=9", {9.0, 2}},
        {"net:offline=9,,net:offline", {30.0, 20}},
        {",,net:offline=+4,", {4.0, 20}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetworkFaults::parse(c.list), c.expected) << '"' << c.list << '"';
}

TEST(OfflineWindowPath, ReportsTheWindowAndWhatWasHeldBack)
{
    auto base = ManualNetworkPath::make(wired());
    auto sleeper = std::make_shared<ManualSleeper>();
    // Offline for 10 seconds, starting 5 seconds after the stream is opened.
    auto faults = NetworkFaults{10.0, 5};
    PathStatusCollector collector(faults.observer(base, sleeper)->updates());
    ASSERT_TRUE(collector.waitFor(1));
    EXPECT_EQ(collector.values()[0], wired());

    // Just short of the start. That nothing arrives can't be waited for, so the test settles
    // before it counts.
    sleeper->advance(4.9);
    collector.settle();
    EXPECT_EQ(collector.values().size(), 1u);
    sleeper->advance(0.1);
    ASSERT_TRUE(collector.waitFor(2));
    EXPECT_EQ(collector.values()[1], OfflineWindowPath::offline());
    EXPECT_EQ(between(collector.values()[0], collector.values()[1]), NetworkPathChange::lost);

    // Statuses during the window are only remembered.
    base->send(wired("192.0.2.7"));
    // Replaces the status sent before it: when the window closes, one value is delivered, the
    // latest.
    base->send(wired("192.0.2.8"));
    collector.settle();
    EXPECT_EQ(collector.values().size(), 2u);

    sleeper->advance(10);
    ASSERT_TRUE(collector.waitFor(3));
    EXPECT_EQ(collector.values()[2], wired("192.0.2.8"));
    EXPECT_EQ(between(collector.values()[1], collector.values()[2]), NetworkPathChange::restored);

    // After the window statuses pass straight through, and no timer may be left pending.
    base->send(wired("192.0.2.9"));
    ASSERT_TRUE(collector.waitFor(4));
    EXPECT_EQ(collector.values()[3], wired("192.0.2.9"));
    EXPECT_EQ(sleeper->pendingCount(), 0u);
}

TEST(OfflineWindowPath, SilentBaseGetsThePlaceholderAndWindowsAreTimedPerStream)
{
    // This base has no status, so at the end of the window nothing was held back and the
    // placeholder is reported instead.
    auto base = ManualNetworkPath::make();
    auto sleeper = std::make_shared<ManualSleeper>();
    OfflineWindowPath path(base, 0, 3, sleeper);
    PathStatusCollector first(path.updates());
    sleeper->advance(0);
    ASSERT_TRUE(first.waitFor(1));
    EXPECT_EQ(first.values()[0], OfflineWindowPath::offline());

    sleeper->advance(2);
    // Opened at fake time 2, while the first stream is already offline. The first window ends at
    // time 3, yet the second stream must still report offline then and come back only after the
    // later advance.
    PathStatusCollector second(path.updates());
    sleeper->advance(1);
    ASSERT_TRUE(first.waitFor(2));
    EXPECT_EQ(first.values()[1], OfflineWindowPath::restoredPlaceholder());
    EXPECT_EQ(OfflineWindowPath::restoredPlaceholder().interfaces, std::vector<std::string>{"fault/restored"});
    ASSERT_TRUE(second.waitFor(1));
    EXPECT_EQ(second.values()[0], OfflineWindowPath::offline());
    sleeper->advance(3);
    ASSERT_TRUE(second.waitFor(2));
    EXPECT_EQ(second.values()[1], OfflineWindowPath::restoredPlaceholder());
}

TEST(OfflineWindowPath, StoppingBeforeTheWindowCancelsEverything)
{
    auto base = ManualNetworkPath::make(wired());
    auto sleeper = std::make_shared<ManualSleeper>();
    OfflineWindowPath path(base, 20, 30, sleeper);
    // Held by pointer so that the consumer can be destroyed in the middle of the test.
    auto collector = std::make_unique<PathStatusCollector>(path.updates());
    ASSERT_TRUE(collector->waitFor(1));
    EXPECT_EQ(sleeper->pendingCount(), 1u);
    EXPECT_EQ(base->listenerCount(), 1u);

    // The listener must be gone as soon as this returns, but the pending sleep may take a moment
    // longer to be cancelled, hence the polling below.
    collector.reset();
    EXPECT_EQ(base->listenerCount(), 0u);
    EXPECT_TRUE(testsupport::spinUntil([&] { return sleeper->pendingCount() == 0; }));
    // Moves past both the start at 20 and the end at 50, to show that no leftover timer acts on
    // the destroyed consumer.
    sleeper->advance(100);
}

TEST(OfflineWindowPath, AnEndedBaseStillGetsItsWindow)
{
    auto sleeper = std::make_shared<ManualSleeper>();
    // The end of the base stream must not end the wrapped one, which still owes its window from
    // second 1 to second 2.
    OfflineWindowPath path(std::make_shared<EndingPath>(), 1, 1, sleeper);
    PathStatusCollector collector(path.updates());
    collector.settle();
    sleeper->advance(1);
    ASSERT_TRUE(collector.waitFor(1));
    sleeper->advance(1);
    ASSERT_TRUE(collector.waitFor(2));
    EXPECT_EQ(collector.values()[0], OfflineWindowPath::offline());
    EXPECT_EQ(collector.values()[1], OfflineWindowPath::restoredPlaceholder());
}

TEST(OfflineWindowPath, RealTimerWindow)
{
    // The default sleeper, with a short window.
    auto base = ManualNetworkPath::make(wired());
    // Goes offline after 20 ms for 30 ms. The test checks the order of the values and no
    // durations, so a slow machine doesn't fail it. The status from before the window comes back
    // because nothing newer was sent.
    OfflineWindowPath path(base, 0.02, 0.03);
    PathStatusCollector collector(path.updates());
    ASSERT_TRUE(collector.waitFor(3));
    EXPECT_EQ(collector.values()[0], wired());
    EXPECT_EQ(collector.values()[1], OfflineWindowPath::offline());
    EXPECT_EQ(collector.values()[2], wired());
}
