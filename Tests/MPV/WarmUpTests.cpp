// The warm-up against the private libmpv: what it leaves of itself (nothing an event handler,
// the snapshot or the pull driver sees), and a file loaded after it, whole or cut short.
#include <atomic>
#include <chrono>
#include <cstdio>

#include <gtest/gtest.h>

#include "EventRecorder.hpp"
#include "RenderPuller.hpp"
#include "MPV/MPVClient.hpp"
#include "MPV/PullAO.hpp"
#include "MPV/RampFixture.hpp"
#include "MPV/WarmUp.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"

using namespace std::chrono_literals;
using mpv::MPVClient;
using mpv::MPVEvent;
using mpv::WarmUp;

namespace {

using mpvtest::Puller;
using mpvtest::Recorder;

std::unique_ptr<MPVClient> warmedClient(const std::shared_ptr<Recorder>& recorder, WarmUp& warmUp,
                                        const mpv::LibMPV::Loaded* library = nullptr)
{
    auto client = MPVClient::create(
        mpv::MPVOptions::defaults(), "warn", [recorder](const MPVEvent& e) { (*recorder)(e); }, library, &warmUp);
    EXPECT_TRUE(client) << (client ? "" : client.error().description());
    return client ? std::move(*client) : nullptr;
}

// The shared library's functions, but the first wait on events inside the warm-up aborts it
// first: an abort that comes while it waits, whatever the machine's speed.
std::atomic<WarmUp*> abortAtItsWait{nullptr};

mpv_event* waitAbortingTheWarmUp(mpv_handle* handle, double timeout)
{
    WarmUp* warmUp = abortAtItsWait.load();
    if (warmUp && warmUp->isWaiting() && abortAtItsWait.compare_exchange_strong(warmUp, nullptr))
        warmUp->abort();
    return (*mpv::LibMPV::shared())->waitEvent(handle, timeout);
}

const mpv::LibMPV::Loaded& abortingAtTheWait()
{
    static const mpv::LibMPV::Functions functions = [] {
        mpv::LibMPV::Functions copy = **mpv::LibMPV::shared();
        copy.waitEvent = &waitAbortingTheWarmUp;
        return copy;
    }();
    static const mpv::LibMPV::Loaded loaded{&functions};
    return loaded;
}

class WarmUpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        file = dir / "ramp1.wav";
        ASSERT_TRUE(mpv::RampFixture::write(file, mpv::RampFixture::sampleRate, 1.0));
        ASSERT_TRUE(mpv::LibMPV::shared()) << mpv::LibMPV::shared().error();
    }

    // Loads the ramp and expects it, and it alone, to reach the handler and the snapshot, and
    // its sound the render core.
    void expectOnlyTheLoadIsSeen(MPVClient& client, Recorder& recorder, int64_t aoInitsBefore)
    {
        const int64_t aoErrorsBefore = mpv::PullAO::errorCount();
        Puller puller;
        auto reply = testsupport::run(client.loadfileAndWait(file.string(), MPVClient::LoadMode::replace));
        ASSERT_TRUE(reply);
        ASSERT_TRUE(reply->ok()) << MPVClient::errorString(reply->error);
        const mpv::MPVNode* entry = reply->result.subscript("playlist_entry_id");
        ASSERT_TRUE(entry && entry->intValue());
        EXPECT_TRUE(testsupport::spinUntil([&] { return puller.heardAudio(); }, 30s)) << "no audio after the warm-up";
        ASSERT_TRUE(testsupport::spinUntil([&] { return !recorder.all<MPVEvent::EndFile>().empty(); }, 30s));

        const auto starts = recorder.all<MPVEvent::StartFile>();
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].playlistEntryID, *entry->intValue());
        const auto ends = recorder.all<MPVEvent::EndFile>();
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].endFile.playlistEntryID, *entry->intValue());
        EXPECT_EQ(ends[0].endFile.reason, mpv::MPVEndFile::Reason::eof);
        EXPECT_EQ(recorder.all<MPVEvent::FileLoaded>().size(), 1u);
        for (const auto& reply : recorder.all<MPVEvent::CommandReply>())
            EXPECT_LT(reply.requestID, WarmUp::stopRequest);
        const auto snapshot = client.snapshot();
        EXPECT_EQ(snapshot.filesLoaded, 1);
        EXPECT_EQ(snapshot.lastEndFile, ends[0].endFile);
        EXPECT_TRUE(client.recentErrors().empty()) << ::testing::PrintToString(client.recentErrors());
        // The pull driver was made once, for the ramp, and the sound heard came through it in its
        // format (a read in another format is refused and counted).
        EXPECT_EQ(mpv::PullAO::initCount() - aoInitsBefore, 1);
        EXPECT_EQ(mpv::PullAO::errorCount(), aoErrorsBefore) << "a read found the output in another format";
        // The output's format as libmpv reports it, whenever a change arrived in time to be seen: a
        // loaded machine may see only the last value, after the end.
        for (const auto& change : recorder.all<MPVEvent::PropertyChange>()) {
            if (change.name == "audio-out-params") {
                const auto params = mpv::AudioParams::fromNode(change.value);
                EXPECT_TRUE(!params || params->isPullAOFormat()) << "the ramp did not play through the pull driver";
            }
        }
    }

    testsupport::TempDir dir;
    std::filesystem::path file;
};

} // namespace

TEST_F(WarmUpTest, AWholeWarmUpLeavesNothingOfItself)
{
    const int64_t aoInits = mpv::PullAO::initCount();
    auto recorder = std::make_shared<Recorder>();
    WarmUp warmUp;
    auto client = warmedClient(recorder, warmUp);
    ASSERT_TRUE(client);
    const auto& outcome = client->warmUpOutcome();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->loaded);
    EXPECT_TRUE(outcome->ended);
    EXPECT_FALSE(outcome->aborted);
    EXPECT_FALSE(warmUp.isWaiting());

    // Nothing of the file, and no output: the pull driver was never made.
    EXPECT_TRUE(recorder->all<MPVEvent::StartFile>().empty());
    EXPECT_TRUE(recorder->all<MPVEvent::FileLoaded>().empty());
    EXPECT_TRUE(recorder->all<MPVEvent::EndFile>().empty());
    EXPECT_EQ(client->snapshot().filesLoaded, 0);
    EXPECT_EQ(client->snapshot().lastEndFile, std::nullopt);
    EXPECT_EQ(mpv::PullAO::initCount(), aoInits);
    EXPECT_EQ(client->getString("current-ao"), std::nullopt);
    EXPECT_FALSE(mpv::PullAO::isStreaming());
    // Its per-file settings went with it.
    EXPECT_EQ(client->getFlag("pause"), false);
    EXPECT_EQ(client->getString("options/ao"), "pcm");
    EXPECT_EQ(client->getFlag("idle-active"), true);

    expectOnlyTheLoadIsSeen(*client, *recorder, aoInits);
}

// A load that comes before or during the warm-up cuts it short; the load's file replaces the
// warm-up's, whose start, load and end never reach the handler or the snapshot.
TEST_F(WarmUpTest, ALoadCutsItShortAndReplacesItsFile)
{
    for (const bool beforeItRuns : {true, false}) {
        SCOPED_TRACE(beforeItRuns ? "aborted before it runs" : "aborted while it waits");
        const int64_t aoInits = mpv::PullAO::initCount();
        auto recorder = std::make_shared<Recorder>();
        WarmUp warmUp;
        if (beforeItRuns)
            warmUp.abort();
        else
            abortAtItsWait = &warmUp;
        auto client = warmedClient(recorder, warmUp, beforeItRuns ? nullptr : &abortingAtTheWait());
        EXPECT_EQ(abortAtItsWait.load(), nullptr) << "the warm-up never waited";
        abortAtItsWait = nullptr;
        ASSERT_TRUE(client);
        const auto& outcome = client->warmUpOutcome();
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(outcome->aborted);
        std::printf("warm-up cut short: loaded %d, ended %d, playing %d\n", outcome->loaded, outcome->ended,
                    outcome->playing);
        if (beforeItRuns) {
            EXPECT_FALSE(outcome->loaded);
        }
        EXPECT_EQ(mpv::PullAO::initCount(), aoInits);

        expectOnlyTheLoadIsSeen(*client, *recorder, aoInits);
        client->shutdown();
    }
}

// A warm-up cut short by the client's shutdown: the shutdown returns and destroys libmpv.
TEST_F(WarmUpTest, AShutdownAfterAWarmUpCutShortReturns)
{
    auto recorder = std::make_shared<Recorder>();
    WarmUp warmUp;
    abortAtItsWait = &warmUp;
    auto client = warmedClient(recorder, warmUp, &abortingAtTheWait());
    EXPECT_EQ(abortAtItsWait.load(), nullptr) << "the warm-up never waited";
    abortAtItsWait = nullptr;
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->warmUpOutcome() && client->warmUpOutcome()->aborted);
    client->shutdown();
    EXPECT_TRUE(client->isShutDown());
    EXPECT_TRUE(recorder->all<MPVEvent::FileLoaded>().empty());
}
