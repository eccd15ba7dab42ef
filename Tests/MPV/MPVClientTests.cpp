// The client against the private libmpv: options, events, requests, the pull
// driver (pulled here through the render core) and shutdown.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "MPV/MPVClient.hpp"
#include "EventRecorder.hpp"
#include "RenderPuller.hpp"
#include "MPV/PullAO.hpp"
#include "MPV/RampFixture.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"

using namespace std::chrono_literals;
using mpv::MPVClient;
using mpv::MPVEvent;

namespace {

using mpvtest::Puller;
using mpvtest::Recorder;

// Runs a client from creation to shutdown and checks what it reports through its event handler,
// the awaited replies, the snapshot and the buffered event stream. makeClient feeds the handler's
// events into a shared Recorder, and the fixture supplies a short WAV to play. Events arrive on
// another thread, so a test waits with spinUntil for the event or value it needs before it asserts
// on it. The last test uses a handler of its own, because it has to stop the event thread at a
// chosen moment.
std::unique_ptr<MPVClient> makeClient(const std::shared_ptr<Recorder>& recorder,
                                      const std::vector<mpv::MPVOption>& overrides = {})
{
    // The lambda keeps its own shared_ptr, so the recorder lives as long as the handler does,
    // whatever the test does with its copy.
    auto client = MPVClient::create(mpv::MPVOptions::merged(mpv::MPVOptions::defaults(), overrides), "warn",
                                    [recorder](const MPVEvent& e) { (*recorder)(e); });
    // A failed creation is recorded here but gives the caller a null pointer, so each test asserts
    // on the client before it uses it.
    EXPECT_TRUE(client) << (client ? "" : client.error().description());
    return client ? std::move(*client) : nullptr;
}

} // namespace

class MPVClientTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs against a WAV that was
    // not written. The length of 1.0 is the duration that the playback test expects back.
    void SetUp() override
    {
        file = dir / "ramp1.wav";
        ASSERT_TRUE(mpv::RampFixture::write(file, mpv::RampFixture::sampleRate, 1.0));
    }
    testsupport::TempDir dir;
    std::filesystem::path file;
};

TEST_F(MPVClientTest, DefaultsAreAcceptedAndBadOptionsRecorded)
{
    auto recorder = std::make_shared<Recorder>();
    auto client = makeClient(recorder, {{"no-such-option", "1"}});
    ASSERT_TRUE(client);
    const auto& results = client->optionResults();
    // There is one result per option, refused ones included, in the order in which the options
    // were given.
    ASSERT_EQ(results.size(), mpv::MPVOptions::defaults().size() + 1);
    // Our libmpv is built without scripting, so the script switches do not exist in it;
    // they are rejected and creation goes on.
    const std::set<std::string> noScripting = {
        "load-scripts", "osc", "ytdl", "load-stats-overlay", "load-osd-console", "load-auto-profiles"};
    // The bound leaves out the last result, the made-up option, which merging put after the
    // defaults and which is checked on its own below.
    for (std::size_t i = 0; i + 1 < results.size(); ++i) {
        if (noScripting.contains(results[i].name))
            EXPECT_EQ(results[i].error, MPV_ERROR_OPTION_NOT_FOUND) << results[i].name;
        else
            EXPECT_TRUE(results[i].ok()) << results[i].name << ": " << MPVClient::errorString(results[i].error);
    }
    EXPECT_EQ(results.back().name, "no-such-option");
    EXPECT_LT(results.back().error, 0);
    // Nine characters reach just past the second dot, so the check pins 0.35 and accepts whatever
    // patch number follows.
    EXPECT_EQ(client->mpvVersion().value_or("").substr(0, 9), "mpv 0.35.");
    EXPECT_EQ(client->getString("current-ao"), std::nullopt); // no output until a file plays
    EXPECT_EQ(client->getFlag("idle-active"), true);
}

TEST_F(MPVClientTest, PlaysRampThroughThePullDriver)
{
    auto recorder = std::make_shared<Recorder>();
    auto client = makeClient(recorder);
    ASSERT_TRUE(client);
    // Made before the load, so that it is already in place when the first audio comes.
    Puller puller;

    const auto loadStart = std::chrono::steady_clock::now();
    // Peeking does not use the id up, and creating the client has used none.
    EXPECT_EQ(client->peekNextRequestID(), 1u);
    auto reply = testsupport::run(client->loadfileAndWait(file.string(), MPVClient::LoadMode::replace));
    ASSERT_TRUE(reply);
    ASSERT_TRUE(reply->ok()) << MPVClient::errorString(reply->error);
    // The reply's result is a map. Both the key and its integer form can be absent, so both are
    // checked before the id is read; the id then ties the start and end events to this load.
    const mpv::MPVNode* entry = reply->result.subscript("playlist_entry_id");
    ASSERT_TRUE(entry && entry->intValue());
    const int64_t entryID = *entry->intValue();

    ASSERT_TRUE(testsupport::spinUntil([&] { return puller.heardAudio(); }, 30s)) << "no audio reached the render core";
    const auto ttfa = std::chrono::duration<double, std::milli>(puller.firstAudio() - loadStart).count();
    std::printf("time to first audio (local WAV, pull driver): %.1f ms\n", ttfa);

    auto guards = client->guards();
    EXPECT_TRUE(guards.ok()) << ::testing::PrintToString(guards.failures());
    auto input = client->audioParams();
    ASSERT_TRUE(input);
    EXPECT_EQ(input->samplerate, 44100);
    EXPECT_EQ(input->channelCount, 2);
    ASSERT_TRUE(testsupport::spinUntil([&] { return client->snapshot().audioOutParams.has_value(); }));
    EXPECT_TRUE(client->snapshot().audioOutParams->isPullAOFormat());
    // The duration is known while the file is loaded; once it ends, libmpv may withdraw it.
    ASSERT_TRUE(testsupport::spinUntil([&] { return client->snapshot().duration.has_value(); }, 30s));
    EXPECT_NEAR(client->snapshot().duration.value_or(0), 1.0, 0.01);

    // The end event comes after the start event, so once it is recorded the list of starts is
    // complete and can be counted.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !recorder->all<MPVEvent::EndFile>().empty(); }, 30s));
    auto starts = recorder->all<MPVEvent::StartFile>();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].playlistEntryID, entryID);
    auto ends = recorder->all<MPVEvent::EndFile>();
    EXPECT_EQ(ends[0].endFile.reason, mpv::MPVEndFile::Reason::eof);
    EXPECT_EQ(ends[0].endFile.playlistEntryID, entryID);

    // Read with no further wait: the snapshot must already hold the end of the file by the time
    // the handler has seen that event.
    auto snapshot = client->snapshot();
    EXPECT_EQ(snapshot.filesLoaded, 1);
    EXPECT_EQ(snapshot.lastEndFile, ends[0].endFile);
    EXPECT_TRUE(client->recentErrors().empty());
}

// Ids count up by one for each command sent: setPause takes 1, the refused load none, seek 2 and
// the unknown command 3, which leaves 4 as the next.
TEST_F(MPVClientTest, RequestIdsRepliesAndRefusals)
{
    auto recorder = std::make_shared<Recorder>();
    auto client = makeClient(recorder);
    ASSERT_TRUE(client);

    auto first = client->setPause(true);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, 1u);
    // Invalid load options use no id.
    mpv::LoadFileOptions bad;
    bad.extra = {{"stream-record", "/tmp/x"}};
    auto refused = client->loadfile(file.string(), MPVClient::LoadMode::replace, bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, mpv::MPVError::Kind::invalidOptions);
    // Success means only that the command was sent and has an id. No file is loaded here, and how
    // the seek ended would come in a CommandReply.
    auto second = client->seek(12.5);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, 2u);

    // An unknown command is not refused up front: it uses an id and fails in its reply.
    auto failed = testsupport::run(client->request({"no-such-command"}));
    EXPECT_LT(failed.error, 0);
    EXPECT_TRUE(failed.result.isNone());
    EXPECT_EQ(client->peekNextRequestID(), 4u);

    auto ok = testsupport::run(client->request({"set", "pause", "no"}));
    EXPECT_EQ(ok.error, 0);

    // The reply to a sent command reaches the stream unchanged.
    auto found = testsupport::run([&]() -> QCoro::Task<bool> {
        // The reply to the first command came long before this loop, so it is found only because
        // the stream buffers. An empty result from next() means the stream has ended. The
        // coroutine uses the lambda's captures, which last until run() returns.
        while (auto event = co_await client->events().next()) {
            if (auto r = event->as<MPVEvent::CommandReply>(); r && r->requestID == *first)
                co_return r->error == 0;
        }
        co_return false;
    }());
    EXPECT_TRUE(found);
    // The property's change is an event of its own, which may come after the command's reply.
    EXPECT_TRUE(testsupport::spinUntil([&] { return client->snapshot().pause == false; }))
        << client->snapshot().pause.has_value();
}

TEST_F(MPVClientTest, MissingFileEndsInError)
{
    auto recorder = std::make_shared<Recorder>();
    auto client = makeClient(recorder);
    ASSERT_TRUE(client);
    // The call succeeds even though the file does not exist; the failure shows up later, as an
    // end-file event.
    auto id = client->loadfile((dir / "missing.wav").string(), MPVClient::LoadMode::replace);
    ASSERT_TRUE(id);
    ASSERT_TRUE(testsupport::spinUntil([&] { return !recorder->all<MPVEvent::EndFile>().empty(); }));
    auto end = recorder->all<MPVEvent::EndFile>().front().endFile;
    EXPECT_EQ(end.reason, mpv::MPVEndFile::Reason::error);
    EXPECT_TRUE(end.errorDescription());
    auto errors = client->recentErrors();
    // libmpv's own error log line may come before or after the end-file event.
    EXPECT_NE(std::find(errors.begin(), errors.end(), "end-file: " + MPVClient::errorString(end.error)), errors.end())
        << ::testing::PrintToString(errors);
}

TEST_F(MPVClientTest, ShutdownFinishesPendingRequestsAndRefusesLaterCalls)
{
    // The handler holds the event thread so that a reply cannot arrive before shutdown.
    std::mutex mutex;
    std::condition_variable cv;
    // All three flags are guarded by the mutex: armed lets the handler block, holding tells the
    // test that the event thread is parked, and released lets it go on. The client is declared
    // after them and so is destroyed first, which matters because its handler refers to them.
    bool armed = false, holding = false, released = false;
    auto client = MPVClient::create(mpv::MPVOptions::defaults(), "warn", [&](const MPVEvent&) {
        std::unique_lock lock(mutex);
        // Until the test arms it, the handler lets events through, so creation is not held up.
        if (!armed)
            return;
        holding = true;
        cv.notify_all();
        cv.wait(lock, [&] { return released; });
    });
    ASSERT_TRUE(client);
    auto& c = **client;
    {
        std::lock_guard lock(mutex);
        armed = true;
    }
    // Sent only to cause an event that parks the event thread in the handler.
    ASSERT_TRUE(c.send({"set", "volume", "90"}));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return holding; }));
    }
    // Made while the event thread is parked, so no reply can be delivered; only shutdown can
    // finish it.
    auto pending = c.request({"set", "volume", "80"});
    // The count is not tied to this client, so the test compares the difference.
    const auto destroysBefore = mpv::HandleGuard::destroyCount();
    // Two threads shut down at once, and the handle must still be destroyed exactly once.
    std::thread a([&] { c.shutdown(); });
    std::thread b([&] { c.shutdown(); });
    // The flag must turn true while the handler is still blocked, so shutdown has to set it before
    // it waits for the event thread. The short sleep gives both threads time to get inside.
    ASSERT_TRUE(testsupport::spinUntil([&] { return c.isShutDown(); }));
    std::this_thread::sleep_for(20ms);
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    cv.notify_all();
    a.join();
    b.join();
    EXPECT_EQ(mpv::HandleGuard::destroyCount() - destroysBefore, 1);

    const auto before = c.snapshot();
    auto reply = testsupport::run(std::move(pending));
    // The waiting request ends with an error instead of hanging.
    EXPECT_EQ(reply.error, MPV_ERROR_UNINITIALIZED);
    EXPECT_TRUE(reply.result.isNone());

    // After shutdown each kind of call fails in its own way: commands return the shutDown error,
    // getters return nothing, and requests complete with an error code. None of them may change
    // the snapshot.
    EXPECT_EQ(c.stop().error(), mpv::MPVError::shutDown());
    EXPECT_EQ(c.getString("mpv-version"), std::nullopt);
    EXPECT_FALSE(c.getNode("audio-params"));
    auto late = testsupport::run(c.request({"stop"}));
    EXPECT_EQ(late.error, MPV_ERROR_UNINITIALIZED);
    EXPECT_EQ(c.snapshot(), before);
    // A repeated call after a finished shutdown must simply return.
    c.shutdown();

    // The stream ends after what it buffered.
    auto drained = testsupport::run([&]() -> QCoro::Task<int> {
        int n = 0;
        while (co_await c.events().next())
            ++n;
        co_return n;
    }());
    EXPECT_GT(drained, 0);
}
