/*
 * Checks how libmpv's playlist entries are matched to the player's loads, and how log lines are
 * sorted into failure classes. A load is registered under its request number, the command reply
 * ties that request to an entry, and start and end events then name only the entry. The reply and
 * the start may come in either order, so an early start waits until a reply claims it. The
 * classify tests are separate and need no tracker.
 */
#include "Playback/MPVPlayerEngine.hpp"

#include <gtest/gtest.h>

using namespace playback;
using mpv::MPVNode;
using picker::FailureClass;
using Outcome = LoadTracker::Outcome;

namespace {

// The reply libmpv gives a loadfile, as its C node.
MPVNode entryReply(std::int64_t entry)
{
    // Builds the one-pair map {playlist_entry_id: entry}. The key is a writable array because
    // mpv_node_list takes char* keys, not const ones.
    mpv_node value{};
    value.format = MPV_FORMAT_INT64;
    value.u.int64 = entry;
    char key[] = "playlist_entry_id";
    char* keys[] = {key};
    mpv_node_list list{};
    list.num = 1;
    list.values = &value;
    list.keys = keys;
    mpv_node map{};
    map.format = MPV_FORMAT_NODE_MAP;
    map.u.list = &list;
    return MPVNode::fromC(map);
}

const PlayerLoadID L1(1);
const PlayerLoadID L2(2);

} // namespace

TEST(LoadTracker, ReplyBeforeStart)
{
    LoadTracker tracker;
    tracker.issued(10, L1);
    // The outcome is empty because nothing has started yet; the reply only ties entry 5 to L1 for
    // the start that follows.
    EXPECT_EQ(tracker.commandReply(10, 0, entryReply(5), L1), Outcome{});
    EXPECT_EQ(tracker.startFile(5), (Outcome{L1, std::nullopt}));
    EXPECT_TRUE(tracker.unclaimedStarts().empty());
    // libmpv restarting the file starts the poll again.
    EXPECT_EQ(tracker.startFile(5), (Outcome{L1, std::nullopt}));
    EXPECT_EQ(tracker.endFile(5), L1);
    // The first end removed the entry, so a repeated end names no load.
    EXPECT_EQ(tracker.endFile(5), std::nullopt);
}

TEST(LoadTracker, StartBeforeReply)
{
    LoadTracker tracker;
    tracker.issued(10, L1);
    EXPECT_EQ(tracker.startFile(5), Outcome{});
    EXPECT_EQ(tracker.unclaimedStarts(), std::deque<std::int64_t>{5});
    // The reply now reports the start that came too early, takes entry 5 off the waiting list and
    // settles request 10.
    EXPECT_EQ(tracker.commandReply(10, 0, entryReply(5), L1), (Outcome{L1, std::nullopt}));
    EXPECT_TRUE(tracker.unclaimedStarts().empty());
    EXPECT_EQ(tracker.outstandingRequests(), 0u);
}

TEST(LoadTracker, KeepsTheNewestEightUnclaimedStarts)
{
    LoadTracker tracker;
    // Nine starts go in with no request to claim them; entry 1, the oldest, is pushed out.
    for (std::int64_t entry = 1; entry <= 9; ++entry)
        tracker.startFile(entry);
    EXPECT_EQ(tracker.unclaimedStarts(), (std::deque<std::int64_t>{2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(LoadTracker, ReplyWithoutEntryClaimsTheOldestStart)
{
    LoadTracker tracker;
    tracker.issued(10, L1);
    tracker.issued(11, L2);
    // This reply also uses up request 10, so the start of entry 7 below is not given to L1.
    EXPECT_EQ(tracker.commandReply(10, 0, MPVNode(), L1), Outcome{}); // nothing waiting: never starts
    tracker.startFile(7);
    tracker.startFile(8);
    // An empty map names no entry either, so L2 takes the oldest waiting start, 7, and leaves 8.
    // The endFile check confirms that the tie was stored.
    EXPECT_EQ(tracker.commandReply(11, 0, MPVNode::fromMap(MPVNode::Map{}), L2), (Outcome{L2, std::nullopt}));
    EXPECT_EQ(tracker.unclaimedStarts(), std::deque<std::int64_t>{8});
    EXPECT_EQ(tracker.endFile(7), L2);
}

TEST(LoadTracker, RefusedLoadfileEndsOnlyTheCurrentLoad)
{
    LoadTracker tracker;
    tracker.issued(10, L1);
    tracker.issued(11, L2);
    // The last argument is the load that is current now. Request 10 belongs to L1 while L2 is
    // current, so its error yields no event; the same error for request 11 ends L2.
    EXPECT_EQ(tracker.commandReply(10, -4, MPVNode(), L2), Outcome{}); // superseded: dropped
    const auto outcome = tracker.commandReply(11, -4, MPVNode(), L2);
    ASSERT_TRUE(outcome.event);
    const auto* ended = outcome.event->asEnded();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->load, L2);
    ASSERT_TRUE(ended->reason.errorInfo());
    EXPECT_EQ(ended->reason.errorInfo()->message, "loadfile failed: " + mpv::errorString(-4));
    EXPECT_EQ(ended->reason.errorInfo()->cls, FailureClass::transient);
    // Replies to other commands are not ours.
    EXPECT_EQ(tracker.commandReply(99, 0, entryReply(1), L2), Outcome{});
}

TEST(MPVPlayerEngineClassify, Table)
{
    struct Case {
        std::vector<std::string> lines;
        FailureClass expected;
    };
    // 403 gives engine, even with a 404 after it; 404, 410 and the phrases about audio or file
    // format give unavailable, whatever their case. Anything else, including no lines at all, is
    // transient. A code inside a longer run of digits does not count: 94041 contains 404, and
    // 14039 and 4030 contain 403, yet all three stay transient, while the 404 in "status=404." is
    // matched.
    const std::vector<Case> cases = {
        // The lines FFmpeg 5.1 and libmpv 0.35.1 give for loopback answers.
        {{"ffmpeg: http: HTTP error 404 Not Found", "stream: Failed to open http://127.0.0.1:34933/missing.mp3.",
          "end-file: loading failed"},
         FailureClass::unavailable},
        {{"ffmpeg: http: HTTP error 403 Forbidden", "stream: Failed to open http://127.0.0.1:34933/forbidden.",
          "end-file: loading failed"},
         FailureClass::engine},
        {{"ffmpeg: http: HTTP error 410 Status", "stream: Failed to open http://127.0.0.1:34933/gone.",
          "end-file: loading failed"},
         FailureClass::unavailable},
        // A redirect refused by max_redirects=0.
        {{"stream: Failed to open http://127.0.0.1:34933/moved.", "end-file: loading failed"}, FailureClass::transient},
        {{"HTTP error 403 Forbidden", "HTTP error 404 Not Found"}, FailureClass::engine},
        {{}, FailureClass::transient},
        {{"demux: NO AUDIO in this file"}, FailureClass::unavailable},
        {{"Failed to recognize file format."}, FailureClass::unavailable},
        {{"lavf: Unrecognized file format"}, FailureClass::unavailable},
        // Codes only count as whole numbers.
        {{"stream: Failed to open https://cdn.example.org/id/94041/a.mp3."}, FailureClass::transient},
        {{"read 14039 bytes"}, FailureClass::transient},
        {{"port 4030 refused"}, FailureClass::transient},
        {{"status=404."}, FailureClass::unavailable},
        {{"error 403"}, FailureClass::engine},
        {{"x", "410"}, FailureClass::unavailable},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MPVPlayerEngine::classify(c.lines), c.expected) << ::testing::PrintToString(c.lines);
}

TEST(MPVPlayerEngineClassify, ErrorEndMessage)
{
    EXPECT_EQ(MPVPlayerEngine::errorEndMessage("loading failed", {}), "loading failed");
    // Only the last three lines are appended, in their order, so "a" is dropped; with no lines the
    // reason stands alone, without a separator.
    EXPECT_EQ(MPVPlayerEngine::errorEndMessage("loading failed", {"a", "b", "c", "d"}), "loading failed | b | c | d");
}
