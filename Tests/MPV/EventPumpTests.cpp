// The pump's bookkeeping, fed directly (no libmpv thread).
#include <gtest/gtest.h>

#include "MPV/EventPump.hpp"
#include "MPV/MPVError.hpp"
#include "MPV/WarmUp.hpp"

using mpv::EventPump;
using mpv::MPVEndFile;
using mpv::MPVEvent;

namespace {

// Holds a pump with no player behind it, the stream it feeds, and the names of the events its
// handler received in order. The handler keeps a pointer to this object, so it must stay where it
// was built.
struct Pump {
    Pump()
    {
        // None of these tests reads the stream. The bounded buffer keeps the newest events, and
        // its limit is far above the 51 that the longest test delivers.
        auto [s, c] = core::AsyncStream<MPVEvent>::make(core::BufferingPolicy::bufferingNewest(4096));
        stream = std::move(s);
        // No handle and no library: the pump is fed directly, its handle never used.
        static const mpv::LibMPV::Functions none{};
        pump = std::make_shared<EventPump>(std::make_shared<mpv::HandleGuard>(nullptr, none), c,
                                           [this](const MPVEvent& e) { seen.push_back(e.name()); });
    }
    core::AsyncStream<MPVEvent> stream;
    std::shared_ptr<EventPump> pump;
    std::vector<std::string> seen;
};

// The prefix is fixed to "demux", so a recorded line reads "demux: " followed by the text.
MPVEvent log(std::string level, std::string text)
{
    return {MPVEvent::Log{{"demux", std::move(level), std::move(text)}}};
}

} // namespace

TEST(EventPump, ErrorLines)
{
    Pump p;
    // A warning leaves no error line but a fatal message does. The end at eof adds no line either,
    // and still becomes the last end-file in the snapshot.
    p.pump->deliver(log("warn", "quiet"));
    p.pump->deliver(log("fatal", "boom"));
    p.pump->deliver({MPVEvent::EndFile{{MPVEndFile::Reason::eof, 0, 1}}});
    EXPECT_EQ(p.pump->recentErrors(), std::vector<std::string>{"demux: boom"});
    EXPECT_EQ(p.pump->snapshot().lastEndFile, (MPVEndFile{MPVEndFile::Reason::eof, 0, 1}));

    // An end-file whose reason is error adds a line of its own, made from the error code's text.
    p.pump->deliver({MPVEvent::EndFile{{MPVEndFile::Reason::error, MPV_ERROR_LOADING_FAILED, 2}}});
    EXPECT_EQ(p.pump->recentErrors().back(), "end-file: " + mpv::errorString(MPV_ERROR_LOADING_FAILED));

    Pump many;
    for (int i = 1; i <= 51; ++i)
        many.pump->deliver(log("error", std::to_string(i)));
    auto lines = many.pump->recentErrors();
    ASSERT_EQ(lines.size(), 50u);
    EXPECT_EQ(lines.front(), "demux: 2");
    EXPECT_EQ(lines.back(), "demux: 51");
    // Every event reaches the handler, whatever its bookkeeping.
    EXPECT_EQ(many.seen.size(), 51u);
}

TEST(EventPump, CountersAndProperties)
{
    Pump p;
    p.pump->deliver({MPVEvent::FileLoaded{}});
    p.pump->deliver({MPVEvent::PlaybackRestart{}});
    p.pump->deliver({MPVEvent::PlaybackRestart{}});
    // A property change updates the snapshot's duration and is still passed on to the handler like
    // the other events.
    p.pump->deliver({MPVEvent::PropertyChange{"duration", mpv::MPVNode::fromDouble(60)}});
    auto s = p.pump->snapshot();
    EXPECT_EQ(s.filesLoaded, 1);
    EXPECT_EQ(s.playbackRestarts, 2);
    EXPECT_EQ(s.duration, 60.0);
    EXPECT_EQ(p.seen,
              (std::vector<std::string>{"file-loaded", "playback-restart", "playback-restart", "property-change"}));
}

TEST(EventPump, RepliesFinishOnlyTheirOwnRequest)
{
    Pump p;
    core::Completion<mpv::MPVReply> completion;
    p.pump->registerRequest(7, completion);
    // Neither reply may finish request 7: the first has the right kind but id 8, the second has id
    // 7 but answers a property write, not a command.
    p.pump->deliver({MPVEvent::CommandReply{8, 0, {}}});
    p.pump->deliver({MPVEvent::SetPropertyReply{7, 0}});
    EXPECT_EQ(p.pump->pendingCount(), 1u);
    EXPECT_FALSE(completion.isCompleted());
    // A reply with a negative error code completes the request as well, so a waiting caller is not
    // left hanging by a failed command. The request leaves the pending list at the same time.
    p.pump->deliver({MPVEvent::CommandReply{7, -4, mpv::MPVNode::fromInt(1)}});
    EXPECT_EQ(p.pump->pendingCount(), 0u);
    EXPECT_TRUE(completion.isCompleted());
    p.pump->resolve(7, {0, {}}); // no longer pending: nothing happens
}

TEST(EventPump, AudioParamsLastOnlyForTheirFile)
{
    Pump p;
    // The map uses mpv's property keys, and the expected AudioParams lists the same four values:
    // format, sample rate, channel layout and channel count.
    const auto params = mpv::MPVNode::fromMap({{"format", mpv::MPVNode::fromString("floatp")},
                                               {"samplerate", mpv::MPVNode::fromInt(48000)},
                                               {"channels", mpv::MPVNode::fromString("stereo")},
                                               {"channel-count", mpv::MPVNode::fromInt(2)}});
    p.pump->deliver({MPVEvent::PropertyChange{"audio-params", params}});
    EXPECT_EQ(p.pump->snapshot().audioParams, (mpv::AudioParams{"floatp", 48000, "stereo", 2}));
    // A new file clears the parameters at its start, so the snapshot cannot show the previous
    // file's format while the new one is still opening.
    p.pump->deliver({MPVEvent::StartFile{2}});
    EXPECT_FALSE(p.pump->snapshot().audioParams);
    // Without a library the pump sends no read of its own, so a reply it did not ask for is not taken.
    p.pump->deliver({MPVEvent::PlaybackRestart{}});
    p.pump->deliver({MPVEvent::GetPropertyReply{EventPump::audioParamsRequest, 0, "audio-params", params}});
    EXPECT_FALSE(p.pump->snapshot().audioParams);
}

// What a warm-up cut short leaves behind never reaches the snapshot, the errors, the handler or
// the stream; the next file's events all do.
TEST(EventPump, DropsWhatAWarmUpLeftBehind)
{
    // The warm-up is entry 7 and the real file is entry 8, and the id is what tells them apart.
    // The later end fails on purpose, so that it leaves an error line to check.
    const MPVEvent laterStart{MPVEvent::StartFile{8}};
    const MPVEvent laterEnd{MPVEvent::EndFile{{MPVEndFile::Reason::error, MPV_ERROR_LOADING_FAILED, 8}}};
    struct Case {
        const char* name;
        bool playing;
        std::vector<MPVEvent> leftovers;
    };
    // The cases differ in what the pump still sees of entry 7. In the first its start came before
    // the pump, so dropping begins at once and lasts until its end. In the second both start and
    // end arrive. In the third it never starts, so only the load's reply is dropped and no end may
    // be waited for.
    const std::vector<Case> cases = {
        {"started before the pump",
         true,
         {{MPVEvent::CommandReply{mpv::WarmUp::loadRequest, 0, {}}},
          {MPVEvent::FileLoaded{}},
          log("error", "warm-up"),
          {MPVEvent::EndFile{{MPVEndFile::Reason::stop, 0, 7}}}}},
        {"not yet started",
         false,
         {{MPVEvent::StartFile{7}},
          {MPVEvent::FileLoaded{}},
          {MPVEvent::PlaybackRestart{}},
          {MPVEvent::CommandReply{mpv::WarmUp::stopRequest, 0, {}}},
          {MPVEvent::EndFile{{MPVEndFile::Reason::error, MPV_ERROR_LOADING_FAILED, 7}}}}},
        {"replaced before it started", false, {{MPVEvent::CommandReply{mpv::WarmUp::loadRequest, 0, {}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pump p;
        // The skip has to be set before the first leftover is delivered, and the flag says whether
        // entry 7 had already started.
        p.pump->skipWarmUp(7, c.playing);
        for (const auto& event : c.leftovers)
            p.pump->deliver(event);
        p.pump->deliver(laterStart);
        p.pump->deliver({MPVEvent::FileLoaded{}});
        p.pump->deliver(log("error", "later"));
        p.pump->deliver(laterEnd);
        // Once its end has passed, an entry of the same number is no longer the warm-up's.
        p.pump->deliver({MPVEvent::FileLoaded{}});

        const auto snapshot = p.pump->snapshot();
        // Both loads are the ones delivered after the leftovers; a leaked one would make it 3. The
        // restart count stays 0 because the only restart belongs to the warm-up.
        EXPECT_EQ(snapshot.filesLoaded, 2);
        EXPECT_EQ(snapshot.playbackRestarts, 0);
        EXPECT_EQ(snapshot.lastEndFile, laterEnd.as<MPVEvent::EndFile>()->endFile);
        // The second case also ends entry 7 with a loading error, so a leak would show up as an
        // additional end-file line here, just as the first case's log line would.
        EXPECT_EQ(
            p.pump->recentErrors(),
            (std::vector<std::string>{"demux: later", "end-file: " + mpv::errorString(MPV_ERROR_LOADING_FAILED)}));
        // The list is the same in all three cases. A leaked command reply changes no count above,
        // but it would appear here by name.
        EXPECT_EQ(p.seen,
                  (std::vector<std::string>{"start-file", "file-loaded", "log-message", "end-file", "file-loaded"}));
        p.pump->requestStop();
    }
}
