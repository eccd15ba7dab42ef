#include "Resolver/Resolution/ResolverSettings.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

#include "Resolver/Resolution/EngineStrings.hpp"

using namespace resolver;
using catalog::SourceKind;
using Hosts = std::map<SourceKind, std::vector<std::string>>;
using List = std::vector<std::string>;

TEST(ResolverSettings, StandardValues)
{
    const auto& s = ResolverSettings::standard();
    EXPECT_EQ(s.clients, (List{"visionos", "visionos,tv_samsung"}));
    EXPECT_EQ(s.formats.size(), 4u);
    EXPECT_FALSE(s.formats.contains(SourceKind::radio));
    EXPECT_EQ(s.extractorArgs, (Hosts{{SourceKind::soundcloud, {"soundcloud:formats=hls_aac"}}}));
    EXPECT_EQ(s.mediaHosts, (Hosts{{SourceKind::youtube, {"googlevideo.com"}},
                                   {SourceKind::youtubeLive, {"googlevideo.com"}},
                                   {SourceKind::soundcloud, {"sndcdn.com"}},
                                   {SourceKind::mixcloud, {"stream.mixcloud.com", "mixcloud.com"}}}));
    EXPECT_EQ(s.socketTimeout, 10);
    EXPECT_EQ(s.timeout(ResolveTier::jsless), std::chrono::seconds(10));
    EXPECT_EQ(s.timeout(ResolveTier::quickjs), std::chrono::seconds(12));
    EXPECT_EQ(s.clientList(ResolveTier::quickjs), "visionos,tv_samsung");

    const auto v = s.validated();
    EXPECT_EQ(v.settings, s);
    EXPECT_TRUE(v.rejected.empty());
}

TEST(ResolverSettings, FromTheFeed)
{
    catalog::EngineConfig engine;
    engine.formats = {{SourceKind::radio, "bad;"}, {SourceKind::youtube, "bestaudio"}};
    engine.extractorArgs = {{SourceKind::radio, {"x:y=z"}}};
    engine.clients = {"web"};
    const ResolverSettings s(engine);
    EXPECT_EQ(s.clients, (List{"web"}));
    EXPECT_EQ(s.clientList(ResolveTier::quickjs), std::nullopt);
    EXPECT_EQ(s.formats, (std::map<SourceKind, std::string>{{SourceKind::youtube, "bestaudio"}}));
    EXPECT_TRUE(s.extractorArgs.empty());
    EXPECT_EQ(s.mediaHosts, ResolverSettings::defaultMediaHosts());
    EXPECT_EQ(s.socketTimeout, 10);

    engine.clients.clear();
    EXPECT_EQ(ResolverSettings(engine).clients, ResolverSettings::defaultClients());
}

TEST(ResolverSettings, MediaHostsFromFeed)
{
    EXPECT_EQ(ResolverSettings::mediaHostsFromFeed({}), ResolverSettings::defaultMediaHosts());

    const auto added = ResolverSettings::mediaHostsFromFeed({"googlevideo.com", "cdn.example.net"});
    EXPECT_EQ(added.at(SourceKind::youtube), (List{"googlevideo.com", "cdn.example.net"}));
    EXPECT_EQ(added.at(SourceKind::youtubeLive), (List{"googlevideo.com", "cdn.example.net"}));
    EXPECT_EQ(added.at(SourceKind::soundcloud), (List{"sndcdn.com", "cdn.example.net"}));
    EXPECT_EQ(added.at(SourceKind::mixcloud), (List{"stream.mixcloud.com", "mixcloud.com", "cdn.example.net"}));
    EXPECT_FALSE(added.contains(SourceKind::radio));

    const auto narrowed = ResolverSettings::mediaHostsFromFeed({"mixcloud.com"});
    EXPECT_EQ(narrowed.at(SourceKind::mixcloud), (List{"mixcloud.com"}));
    EXPECT_EQ(narrowed.at(SourceKind::youtube), (List{"googlevideo.com"}));
    EXPECT_EQ(narrowed.at(SourceKind::soundcloud), (List{"sndcdn.com"}));

    const List invalid = {
        "Cdn.example", ".a.com", "a..com", "single", std::string(64, 'a') + ".com", std::string(250, 'a') + ".com"};
    EXPECT_EQ(ResolverSettings::mediaHostsFromFeed(invalid), ResolverSettings::defaultMediaHosts());
    // Repeated extras are added once per source.
    EXPECT_EQ(ResolverSettings::mediaHostsFromFeed({"x.net", "x.net"}).at(SourceKind::soundcloud),
              (List{"sndcdn.com", "x.net"}));

    for (const auto& bad : invalid) {
        auto s = ResolverSettings::standard();
        s.mediaHosts[SourceKind::soundcloud] = {"sndcdn.com", bad};
        const auto v = s.validated();
        EXPECT_EQ(v.settings.mediaHosts, ResolverSettings::defaultMediaHosts()) << bad;
        ASSERT_EQ(v.rejected.size(), 1u) << bad;
        EXPECT_TRUE(v.rejected[0].starts_with("mediaHosts[soundcloud] [\"sndcdn.com\", ")) << v.rejected[0];
    }
}

TEST(ResolverSettings, ValidationRepairs)
{
    struct Case {
        std::function<void(ResolverSettings&)> change;
        std::string rejected;
    };
    const std::vector<Case> cases = {
        {[](auto& s) {
             s.clients = {"visionos", "tv samsung"};
         },
         "clients [\"visionos\", \"tv samsung\"]"},
        {[](auto& s) { s.clients = {}; }, "clients []"},
        {[](auto& s) { s.clients = {"a,,b"}; }, "clients [\"a,,b\"]"},
        {[](auto& s) { s.clients = {"Web\""}; }, "clients [\"Web\\\"\"]"},
        {[](auto& s) { s.formats[SourceKind::youtube] = "-x"; }, "format[youtube] -x"},
        {[](auto& s) { s.formats[SourceKind::youtube] = "best audio"; }, "format[youtube] best audio"},
        {[](auto& s) { s.formats[SourceKind::radio] = "a;b"; }, "format[radio] a;b"},
        {[](auto& s) {
             s.extractorArgs[SourceKind::soundcloud] = {"soundcloud:formats=hls_aac", "Sc:k=v"};
         },
         "extractorArgs[soundcloud] [\"soundcloud:formats=hls_aac\", \"Sc:k=v\"]"},
        {[](auto& s) { s.extractorArgs[SourceKind::mixcloud] = {"mixcloud:k=v;x=y"}; },
         "extractorArgs[mixcloud] [\"mixcloud:k=v;x=y\"]"},
        {[](auto& s) { s.mediaHosts[SourceKind::youtube] = {}; }, "mediaHosts[youtube] []"},
        {[](auto& s) { s.mediaHosts[SourceKind::radio] = {"x"}; }, "mediaHosts[radio] [\"x\"]"},
        {[](auto& s) { s.socketTimeout = 0; }, "socketTimeout 0"},
        {[](auto& s) { s.socketTimeout = 61; }, "socketTimeout 61"},
    };
    for (const auto& c : cases) {
        auto s = ResolverSettings::standard();
        c.change(s);
        const auto v = s.validated();
        EXPECT_EQ(v.rejected, (List{c.rejected}));
        EXPECT_EQ(v.settings, ResolverSettings::standard()) << c.rejected;
        const auto again = v.settings.validated();
        EXPECT_EQ(again.settings, v.settings);
        EXPECT_TRUE(again.rejected.empty());
    }

    // Accepted as they are: an empty extractor list, a single client list, the bounds, any limits.
    auto s = ResolverSettings::standard();
    s.extractorArgs[SourceKind::mixcloud] = {};
    s.clients = {"web"};
    s.socketTimeout = 60;
    s.tier1Timeout = std::chrono::hours(5);
    s.tier2Timeout = std::chrono::milliseconds(1);
    EXPECT_EQ(s.validated().settings, s);
    s.socketTimeout = 1;
    EXPECT_TRUE(s.validated().rejected.empty());

    // Several at once come in field order.
    s = ResolverSettings::standard();
    s.socketTimeout = 99;
    s.clients = {""};
    s.formats[SourceKind::mixcloud] = "";
    EXPECT_EQ(s.validated().rejected, (List{"clients [\"\"]", "format[mixcloud] ", "socketTimeout 99"}));
}

TEST(ResolveRequest, CodingAndHosts)
{
    const ResolveRequest live{SourceKind::youtubeLive, "https://www.youtube.com/@x/live"};
    EXPECT_EQ(live.encode(), (nlohmann::json{{"source", "youtube-live"}, {"url", "https://www.youtube.com/@x/live"}}));
    EXPECT_EQ(ResolveRequest::decode(live.encode()), live);
    EXPECT_FALSE(ResolveRequest::decode({{"source", "vimeo"}, {"url", "https://x/"}}));
    EXPECT_FALSE(ResolveRequest::decode({{"url", "https://x/"}}));
    EXPECT_FALSE(ResolveRequest::decode({{"source", "youtube"}}));

    std::unordered_set<ResolveRequest> set = {live, live, {SourceKind::youtube, live.url}};
    EXPECT_EQ(set.size(), 2u);

    const auto video = ResolveRequest::pageHosts(SourceKind::youtube);
    EXPECT_EQ(List(video.begin(), video.end()),
              (List{"www.youtube.com", "youtube.com", "m.youtube.com", "music.youtube.com"}));
    const auto audio = ResolveRequest::pageHosts(SourceKind::soundcloud);
    EXPECT_EQ(List(audio.begin(), audio.end()), (List{"soundcloud.com", "www.soundcloud.com", "m.soundcloud.com"}));
    const auto mix = ResolveRequest::pageHosts(SourceKind::mixcloud);
    EXPECT_EQ(List(mix.begin(), mix.end()), (List{"www.mixcloud.com", "mixcloud.com", "m.mixcloud.com"}));
    EXPECT_TRUE(ResolveRequest::pageHosts(SourceKind::radio).empty());
    EXPECT_EQ(ResolveRequest::pageHosts(SourceKind::youtubeLive).size(), 4u);

    EXPECT_EQ(resolveTierFromRawValue(0), std::nullopt);
    EXPECT_EQ(resolveTierFromRawValue(2), ResolveTier::quickjs);
    EXPECT_EQ(resolvePriorityFromRawValue(2), std::nullopt);
    EXPECT_EQ(resolvePriorityFromRawValue(1), ResolvePriority::user);
    EXPECT_LT(ResolvePriority::background, ResolvePriority::user);
    EXPECT_LT(ResolveTier::jsless, ResolveTier::quickjs);
}
