// blocked.json: the exact messages, normalised account keys, cleaned reasons and the writer.
#include "Catalog/Curation/Blocklist.hpp"
#include "Catalog/Curation/CatalogSource.hpp"

#include "CurationTestJSON.hpp"

#include <gtest/gtest.h>

using namespace curation;
using curationtest::json;

namespace {

std::expected<Blocklist, FollowRuleError> read(std::string_view text)
{
    return Blocklist::fromFile({"blocked.json", json(text)});
}

// Turns both outcomes into one string, so that accepted files and refused ones fit in the same
// table.
std::string readError(std::string_view text)
{
    auto list = read(text);
    return list ? std::string("valid") : list.error().message;
}

} // namespace

TEST(Blocklist, Messages)
{
    const std::string notAccount =
        " is not youtube:<UC\u2026 channel ID>, soundcloud:<permalink> or mixcloud:<username>";
    const std::string notStream = " is not a YouTube, SoundCloud or Mixcloud stream ID";
    // The rows also fix what counts as an ID. The channel ID must start with upper-case "UC", a
    // handle is not accepted, and a stream needs the bare video ID, not a link behind "yt:". A
    // blank reason and one that is not a string get the same message.
    const struct {
        std::string file;
        std::string message;
    } cases[] = {
        {"[]", "not an object"},
        {R"({"colour": {}})", "unknown key \"colour\""},
        {R"({"streams": []})", "streams must be an object of id \u2192 reason"},
        {R"({"accounts": {"SoundCloud:Foo": "x"}})", "accounts: SoundCloud:Foo" + notAccount},
        {R"({"accounts": {"youtube:@handle": "x"}})", "accounts: youtube:@handle" + notAccount},
        {R"({"accounts": {"youtube:ucaaaaaaaaaaaaaaaaaaaaaa": "x"}})",
         "accounts: youtube:ucaaaaaaaaaaaaaaaaaaaaaa" + notAccount},
        {R"({"accounts": {"youtube:UCaaaaaaaaaaaaaaaaaaaaaa": "x"}})", "valid"},
        {R"({"streams": {"yt:dQw4w9WgXcQ": "  "}})", "streams.yt:dQw4w9WgXcQ: give a reason"},
        {R"({"streams": {"yt:dQw4w9WgXcQ": 1}})", "streams.yt:dQw4w9WgXcQ: give a reason"},
        {R"({"streams": {"ytl:@somechannel": "x"}})", "streams: ytl:@somechannel" + notStream},
        {R"({"streams": {"radio:x": "x"}})", "streams: radio:x" + notStream},
        {R"({"streams": {"yt:https://youtu.be/dQw4w9WgXcQ": "x"}})",
         "streams: yt:https://youtu.be/dQw4w9WgXcQ" + notStream},
        // Visited in key order: the first bad id by key is named.
        {R"({"streams": {"yt:zz": "x", "yt:aa": "x"}})", "streams: yt:aa" + notStream},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readError(c.file), c.message) << c.file;
}

TEST(Blocklist, NormalisesAndCleans)
{
    auto list = read(R"({"accounts": {"soundcloud:Foo": "spam", "plain": "x"}, "streams": {"yt:dQw4w9WgXcQ": ")"
                     + std::string(300, 'r') + "\"}}");
    // One bad account key refuses the whole file; the valid entries beside it are not kept.
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().message, "accounts: plain is not youtube:<UC\u2026 channel ID>, soundcloud:<permalink> or "
                                    "mixcloud:<username>");
    list = read(R"({"accounts": {"soundcloud:Foo": "spam", "mixcloud:DJ": "x"}, "streams": {"yt:dQw4w9WgXcQ": ")"
                + std::string(300, 'r') + "\"}}");
    ASSERT_TRUE(list) << list.error().message;
    EXPECT_TRUE(list->accounts.contains("soundcloud:foo"));
    // The 300 letters of the reason are cut to 200 on reading, so the writer below puts out the
    // short form as well.
    EXPECT_EQ(list->streams.at("yt:dQw4w9WgXcQ"), std::string(200, 'r'));
    // The stored key is in lower case and the lookup folds its argument too, so either spelling
    // matches.
    EXPECT_TRUE(list->blocksAccount("soundcloud:Foo"));
    EXPECT_TRUE(list->blocksAccount("mixcloud:dj"));
    EXPECT_FALSE(list->blocksAccount(""));
    EXPECT_TRUE(list->blocksID("yt:dQw4w9WgXcQ"));
    // Stream IDs are compared exactly: the same letters in lower case name another video.
    EXPECT_FALSE(list->blocksID("yt:dqw4w9wgxcq"));
    // The writer puts streams before accounts and sorts by key, so "mixcloud:dj" comes first
    // although the file listed it second.
    EXPECT_EQ(list->json().compact(), R"({"streams": {"yt:dQw4w9WgXcQ": ")" + std::string(200, 'r')
                                          + R"("}, "accounts": {"mixcloud:dj": "x", "soundcloud:foo": "spam"}})");
    EXPECT_EQ(Blocklist().json().compact(), R"({"streams": {}, "accounts": {}})");
    // YouTube keys keep their case, unlike the SoundCloud and Mixcloud ones. The function only
    // joins the parts and does not check them: "UCAbc" is no full channel ID.
    EXPECT_EQ(Blocklist::accountKey(FollowRule::Source::youtube, "UCAbc"), "youtube:UCAbc");
}

TEST(Blocklist, OfTheSourceTree)
{
    const CatalogSource source({"release.json", json("{}")}, {"engine.json", json("{}")}, PinLock{}, {});
    // Without a blocked.json the source yields an empty list, not an error.
    auto empty = source.blocklist();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->streams.empty() && empty->accounts.empty());
    // Works on a copy, since `source` is const; the message of the list reader comes through
    // without a file name in front.
    auto withFile = source;
    withFile.blocked = CatalogSource::File{"blocked.json", json("[]")};
    EXPECT_EQ(withFile.blocklist().error().message, "not an object");
}
