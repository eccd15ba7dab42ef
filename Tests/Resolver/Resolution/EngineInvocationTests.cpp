/*
 * Checks how a resolve request becomes an engine command line, or is refused, without running an
 * engine. The local `make` supplies a fixed layout and executable and hands the rest to
 * `EngineInvocation::make`; `refusal` turns either outcome into text that a test can compare. The
 * first test pins the whole tier-one argument list, and later ones look at single places by index,
 * so adding or moving an argument means adjusting those indexes too. The last test covers the part
 * of the list that depends on the source and the settings.
 */
#include "Resolver/Resolution/EngineInvocation.hpp"

#include <gtest/gtest.h>

using namespace resolver;
using catalog::SourceKind;
using List = std::vector<std::string>;

namespace {

// The ordinary and the canary cache directories differ, so a test can tell from the arguments
// which of them was used.
EngineLayout layout()
{
    EngineLayout l;
    l.enginesRoot = "/p/engines";
    l.home = "/p/engine-home";
    l.xdgCache = "/c/xdg";
    l.tmp = "/c/tmp";
    l.cacheDir = "/c/yt-dlp";
    l.canaryCacheDir = "/c/yt-dlp-canary";
    return l;
}

const std::string watchURL = "https://www.youtube.com/watch?v=jfKfPfyJRdk";
const std::filesystem::path enginePath = "/p/engines/2025.01.15/yt-dlp_linux";
const std::filesystem::path qjs = "/opt/qjs";

// Leaves the cache directory override unset, so the layout's `cacheDir` is expected. With the
// defaults it asks for tier one, with no QuickJS path and no proxy.
std::expected<EngineInvocation, ResolverError> make(ResolveRequest request, ResolveTier tier = ResolveTier::jsless,
                                                    std::optional<std::filesystem::path> quickjs = std::nullopt,
                                                    std::optional<std::string> proxy = std::nullopt,
                                                    const ResolverSettings& settings = ResolverSettings::standard())
{
    return EngineInvocation::make(request, tier, settings, layout(), enginePath, quickjs, proxy, std::nullopt);
}

// A success reads "built", which lets one table hold accepted and refused requests side by side.
std::string refusal(const std::expected<EngineInvocation, ResolverError>& result)
{
    return result ? "built" : result.error().description();
}

} // namespace

TEST(EngineInvocation, YouTubeTierOne)
{
    const auto run = make({SourceKind::youtube, watchURL});
    ASSERT_TRUE(run) << refusal(run);
    // The order matters as well as the content. The `--` before the URL ends the options, so what
    // follows is taken as a URL whatever it starts with.
    EXPECT_EQ(
        run->arguments,
        (List{"--ignore-config", "--no-plugin-dirs", "--no-update", "--no-js-runtimes", "--cache-dir", "/c/yt-dlp",
              "--no-playlist", "--socket-timeout", "10", "-J", "--extractor-args", "youtube:player_client=visionos",
              "-f", "bestaudio[ext=webm][format_id!*=drc]/bestaudio[format_id!*=drc]/bestaudio", "--", watchURL}));
    EXPECT_EQ(run->timeout, std::chrono::seconds(10));
    EXPECT_EQ(run->workingDirectory, "/p/engine-home");
    EXPECT_EQ(run->executable, enginePath);
    EXPECT_EQ(run->environment, layout().environment());
    EXPECT_EQ(run->environment.at("LANG"), "C.UTF-8");

    const auto spec = run->spec();
    // 32 MiB, that is 32 * 1024 * 1024.
    EXPECT_EQ(spec.outputLimit, 33'554'432);
    EXPECT_EQ(spec.timeout, std::chrono::seconds(10));
    EXPECT_EQ(spec.workingDirectory, std::filesystem::path("/p/engine-home"));
    EXPECT_EQ(spec.arguments, run->arguments);

    // The last parameter replaces the layout's cache directory; place 5 is the value that follows
    // `--cache-dir` in the tier-one list above.
    const auto cached = EngineInvocation::make({SourceKind::youtube, watchURL}, ResolveTier::jsless,
                                               ResolverSettings::standard(), layout(), enginePath, std::nullopt,
                                               std::nullopt, std::filesystem::path("/c/yt-dlp-canary"));
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->arguments[5], "/c/yt-dlp-canary");
}

TEST(EngineInvocation, TierTwoAndProxy)
{
    const auto run = make({SourceKind::youtube, watchURL}, ResolveTier::quickjs, qjs);
    ASSERT_TRUE(run) << refusal(run);
    // The runtime option and its value take places 4 and 5, so what follows moves by two: the
    // player clients, at 11 in tier one, are now at 13.
    EXPECT_EQ(run->arguments[4], "--js-runtimes");
    EXPECT_EQ(run->arguments[5], "quickjs:/opt/qjs");
    EXPECT_EQ(run->arguments[13], "youtube:player_client=visionos,tv_samsung");
    EXPECT_EQ(run->timeout, std::chrono::seconds(12));
    // Tier two without a QuickJS path is refused rather than run as tier one.
    EXPECT_EQ(refusal(make({SourceKind::youtube, watchURL}, ResolveTier::quickjs)),
              "tier 2 unavailable (no QuickJS-NG)");

    // The scheme is accepted in capitals and the proxy is passed on as written. Its pair goes
    // between the runtime and the cache directory, which moves `--cache-dir` from place 6 to 8.
    const auto proxied = make({SourceKind::youtube, watchURL}, ResolveTier::quickjs, qjs, "HTTP://h:8080");
    ASSERT_TRUE(proxied) << refusal(proxied);
    EXPECT_EQ(List(proxied->arguments.begin() + 4, proxied->arguments.begin() + 9),
              (List{"--js-runtimes", "quickjs:/opt/qjs", "--proxy", "HTTP://h:8080", "--cache-dir"}));
    // A proxy may be https and may leave out the port.
    EXPECT_TRUE(make({SourceKind::youtube, watchURL}, ResolveTier::jsless, std::nullopt, "https://proxy.example"));

    // In turn: another scheme, a user with and without a password, an empty host, no scheme, and a
    // space. All get the same message, which does not repeat the proxy and so keeps a password out
    // of the error text.
    for (const char* bad :
         {"socks5://h:1", "http://u:p@h:8080", "http://u@h:8080", "http:///x", "h:8080", "http://a b"})
        EXPECT_EQ(refusal(make({SourceKind::youtube, watchURL}, ResolveTier::jsless, std::nullopt, bad)),
                  "invalid request: proxy must be http(s)://host:port")
            << bad;
}

TEST(EngineInvocation, PageURLs)
{
    struct Case {
        ResolveRequest request;
        std::string expected;
    };
    // The scheme must be https in lower case, while the host may be in any case. An explicit port
    // 443 is accepted, 8443 is not. The host has to belong to the request's own source: a YouTube
    // page is refused for SoundCloud, and so is a host that only contains youtube.com in its
    // middle. A missing host is written as nil. Radio is refused for its kind, before its URL is
    // looked at, so even text that is no URL gets the radio message.
    const std::vector<Case> cases = {
        {{SourceKind::youtube, "http://www.youtube.com/watch?v=x"},
         "invalid request: not https: http://www.youtube.com/watch?v=x"},
        {{SourceKind::youtube, "HTTPS://www.youtube.com/watch?v=x"},
         "invalid request: not https: HTTPS://www.youtube.com/watch?v=x"},
        {{SourceKind::youtube, "https://www.youtube.com:8443/watch?v=x"},
         "invalid request: userinfo or port in https://www.youtube.com:8443/watch?v=x"},
        {{SourceKind::youtube, "https://me@www.youtube.com/watch?v=x"},
         "invalid request: userinfo or port in https://me@www.youtube.com/watch?v=x"},
        {{SourceKind::soundcloud, "https://www.youtube.com/watch?v=x"},
         "invalid request: host www.youtube.com is not a soundcloud page"},
        {{SourceKind::youtube, "https://evil.youtube.com.example/watch"},
         "invalid request: host evil.youtube.com.example is not a youtube page"},
        {{SourceKind::youtube, "https:/watch"}, "invalid request: host nil is not a youtube page"},
        {{SourceKind::radio, "not even a url"}, "radio streams are not resolved"},
        {{SourceKind::youtube, "https://www.youtube.com:443/watch?v=x"}, "built"},
        {{SourceKind::youtube, "https://WWW.YouTube.com/watch?v=x"}, "built"},
        {{SourceKind::mixcloud, "https://www.mixcloud.com/a/b/"}, "built"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(make(c.request)), c.expected) << c.request.url;
    // The URL goes on exactly as written.
    EXPECT_EQ(make({SourceKind::youtube, "https://WWW.YouTube.com/watch?v=x"})->arguments.back(),
              "https://WWW.YouTube.com/watch?v=x");
}

TEST(EngineInvocation, SourceFlags)
{
    const auto& standard = ResolverSettings::standard();
    // A live stream asks for HLS formats only, falling back to the worst HLS one instead of to any
    // other protocol.
    EXPECT_EQ(EngineInvocation::sourceFlags(SourceKind::youtubeLive, ResolveTier::quickjs, standard),
              (List{"--extractor-args", "youtube:player_client=visionos,tv_samsung", "-f",
                    "bestaudio[protocol^=m3u8]/worst[protocol^=m3u8]"}));
    EXPECT_EQ(EngineInvocation::sourceFlags(SourceKind::soundcloud, ResolveTier::jsless, standard),
              (List{"--extractor-args", "soundcloud:formats=hls_aac", "-f", "hls_aac_160k/hls_aac_96k/bestaudio"}));
    EXPECT_EQ(EngineInvocation::sourceFlags(SourceKind::mixcloud, ResolveTier::jsless, standard),
              (List{"-f", "hls-192/http/bestaudio"}));

    // A copy, so the changes do not reach the shared standard settings.
    auto s = standard;
    s.clients = {"web"};
    s.extractorArgs[SourceKind::youtube] = {"youtube:lang=en"};
    s.formats.erase(SourceKind::youtube);
    // With "web" as the only entry, tier two has no client list and gets no `player_client` at
    // all, while tier one gets web. The erased format leaves out `-f` altogether, and the extra
    // extractor argument gets an option of its own after the clients.
    EXPECT_EQ(EngineInvocation::sourceFlags(SourceKind::youtube, ResolveTier::quickjs, s),
              (List{"--extractor-args", "youtube:lang=en"}));
    EXPECT_EQ(EngineInvocation::sourceFlags(SourceKind::youtube, ResolveTier::jsless, s),
              (List{"--extractor-args", "youtube:player_client=web", "--extractor-args", "youtube:lang=en"}));

    // make validates again: a bad selector becomes the standard one.
    s = standard;
    // This selector starts with a dash and holds a space, so it could be read as an option; a
    // socket timeout of 0 is out of range too. The result must equal the arguments built from the
    // standard settings.
    s.formats[SourceKind::youtube] = "-o /tmp/x";
    s.socketTimeout = 0;
    const auto run = make({SourceKind::youtube, watchURL}, ResolveTier::jsless, std::nullopt, std::nullopt, s);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->arguments, make({SourceKind::youtube, watchURL})->arguments);
}
