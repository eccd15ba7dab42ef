#include "Playback/ClientPreparation.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "MPV/LibMPV.hpp"
#include "MPV/MPVOptions.hpp"
#include "Support/TestSupport.hpp"

using namespace std::chrono_literals;
using playback::ClientPreparation;

namespace {

// A making held at its start until released, counting how often it ran.
struct HeldMaking {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> runs{0};

    ClientPreparation::Make make(ClientPreparation::Make then)
    {
        return [this, then = std::move(then)] {
            ++runs;
            released.wait();
            return then();
        };
    }
};

ClientPreparation::Result failure()
{
    return std::unexpected(mpv::MPVError::createFailed());
}

} // namespace

// Whoever asks while it runs waits for the one making, and a second take has nothing left.
TEST(ClientPreparation, ATakeDuringTheMakingJoinsItAndGetsItsResult)
{
    HeldMaking held;
    auto preparation = ClientPreparation::start(held.make(failure));
    EXPECT_FALSE(preparation->isDone());
    EXPECT_TRUE(mpv::LibMPV::busy());
    auto taking = std::async(std::launch::async, [&] { return preparation->take(); });
    EXPECT_EQ(taking.wait_for(50ms), std::future_status::timeout);
    held.release.set_value();
    const auto taken = taking.get();
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), mpv::MPVError::createFailed());
    EXPECT_EQ(held.runs, 1);
    EXPECT_TRUE(preparation->isDone());
    const auto again = preparation->take();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), mpv::MPVError::shutDown());
    EXPECT_EQ(held.runs, 1);
    EXPECT_TRUE(testsupport::spinUntil([&] { return preparation->done().isFinished(); }));
}

// Left behind while it runs, it never holds the caller, and the client it makes afterwards is shut
// down on its own thread; libmpv counts as busy until then.
TEST(ClientPreparation, AnAbandonedMakingEndsOnItsOwnAndShutsItsClientDown)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    HeldMaking held;
    std::atomic<mpv::MPVClient*> made{nullptr};
    auto preparation = ClientPreparation::start(held.make([&made]() -> ClientPreparation::Result {
        auto client = mpv::MPVClient::create(mpv::MPVOptions::defaults(), "warn");
        if (client)
            made = client->get();
        return client;
    }));
    std::weak_ptr<ClientPreparation> watched = preparation;
    preparation->abandon();
    preparation.reset();
    EXPECT_TRUE(mpv::LibMPV::busy());
    held.release.set_value();
    // The making holds the last reference and the count until its client is shut down.
    EXPECT_TRUE(testsupport::spinUntil([&] { return !mpv::LibMPV::busy() && watched.expired(); }, 60s));
    EXPECT_NE(made.load(), nullptr);
    EXPECT_EQ(held.runs, 1);
}

// Done already when left, the client is shut down all the same, and not on the caller's thread.
TEST(ClientPreparation, AMakingDoneBeforeItIsLeftIsShutDownOffTheCaller)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    auto preparation =
        ClientPreparation::start([] { return mpv::MPVClient::create(mpv::MPVOptions::defaults(), "warn"); });
    ASSERT_TRUE(testsupport::spinUntil([&] { return preparation->isDone(); }, 60s));
    preparation->abandon();
    EXPECT_TRUE(testsupport::spinUntil([] { return !mpv::LibMPV::busy(); }, 60s));
    const auto taken = preparation->take();
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), mpv::MPVError::shutDown());
}
