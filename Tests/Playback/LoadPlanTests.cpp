/*
 * Checks the mpv options built for a load, for resolved streams and for radio. A stream's
 * protocol, URL path, chunk size and live status decide its lavf options and back buffer, while
 * title, start, headers and proxy are carried alongside. The proxy passes through a filter of its
 * own, which the radio path applies as well. The helpers build a stream and the expected option
 * lists, which are compared element by element, so the order of options matters.
 */
#include "Playback/LoadPlan.hpp"

#include <gtest/gtest.h>

#include "PlaybackTestSupport.hpp"

using namespace playback;
using mpv::LavfOption;
using mpv::MPVOption;

namespace {

// The default URL ends in .webm, so a case using it can be taken for HLS only through its
// protocol.
resolver::ResolvedStream stream(std::optional<std::string> protocol, std::optional<std::int64_t> chunk,
                                std::optional<std::string> liveStatus = std::nullopt,
                                std::string url = "https://media.example.org/a.webm")
{
    resolver::ResolvedStream s;
    s.url = std::move(url);
    s.protocol = std::move(protocol);
    s.httpChunkSize = chunk;
    s.liveStatus = std::move(liveStatus);
    s.httpHeaders = {{"Referer", "https://www.youtube.com/"}};
    s.userAgent = "Mozilla/5.0";
    return s;
}

const std::vector<LavfOption> reconnect = {
    {"reconnect", "1"}, {"reconnect_streamed", "1"}, {"reconnect_delay_max", "10"}};

std::vector<MPVOption> cache(const char* backBytes)
{
    return {{"cache-secs", "30"}, {"demuxer-donate-buffer", "no"}, {"demuxer-max-back-bytes", backBytes}};
}

} // namespace

TEST(LoadPlan, ProxyRule)
{
    struct Case {
        std::optional<std::string> proxy;
        std::optional<std::string> expected;
    };
    // The scheme must be http, in upper or lower case, and a host must follow it. An accepted
    // proxy comes back exactly as given, with its case and trailing slash; a refused one becomes
    // nullopt.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"http://proxy.example.org:3128", "http://proxy.example.org:3128"},
        {"HTTP://Proxy.example.org:3128/", "HTTP://Proxy.example.org:3128/"},
        {"https://proxy.example.org:3128", std::nullopt},
        {"socks5://127.0.0.1:1080", std::nullopt},
        {"http:///nohost", std::nullopt},
        {"http:relative", std::nullopt},
        {"proxy.example.org:3128", std::nullopt},
        {"http://bad host/", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoadPlan::mpvProxy(c.proxy), c.expected) << c.proxy.value_or("(none)");
}

TEST(LoadPlan, ResolvedStreams)
{
    struct Case {
        const char* name;
        resolver::ResolvedStream stream;
        std::vector<LavfOption> lavf;
        const char* backBytes;
    };
    // A positive chunk size sets both request_size and short_seek_size, ahead of the reconnect
    // options: 10485760 is 10 * 1024 * 1024 bytes.
    std::vector<LavfOption> progressive = {{"request_size", "10485760"}, {"short_seek_size", "10485760"}};
    progressive.insert(progressive.end(), reconnect.begin(), reconnect.end());
    // HLS gets no lavf options, even with a chunk size. Sizes 0 and -5 count as none, leaving the
    // reconnect options alone. is_live shrinks the back buffer to 1MiB, while was_live keeps 8MiB.
    const Case cases[] = {
        {"HLS by protocol, chunk size ignored", stream("m3u8_native", 10485760), {}, "8MiB"},
        {"HLS by path, live",
         stream(std::nullopt, std::nullopt, "is_live", "https://m.example.org/x/index.m3u8"),
         {},
         "1MiB"},
        {"chunk size", stream("https", 10485760), progressive, "8MiB"},
        {"chunk size 0", stream("https", 0), reconnect, "8MiB"},
        {"negative chunk size", stream("https", -5), reconnect, "8MiB"},
        {"no chunk size", stream("https", std::nullopt, "was_live"), reconnect, "8MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto options = LoadPlan::options(c.stream, "Creator - Title", "http://127.0.0.1:3128", 0.0);
        EXPECT_EQ(options.lavf, c.lavf);
        EXPECT_EQ(options.extra, cache(c.backBytes));
        EXPECT_EQ(options.httpHeaders, c.stream.httpHeaders);
        EXPECT_EQ(options.userAgent, "Mozilla/5.0");
        EXPECT_EQ(options.mediaTitle, "Creator - Title");
        EXPECT_EQ(options.start, 0.0);
        EXPECT_EQ(options.httpProxy, "http://127.0.0.1:3128");
        // The streamed message is evaluated only when the check fails, so error() is not asked of
        // a good result.
        EXPECT_TRUE(options.optionMap()) << options.optionMap().error().rendering();
    }
    const auto bare = LoadPlan::options(stream("https", std::nullopt), std::nullopt, std::nullopt, std::nullopt);
    EXPECT_FALSE(bare.mediaTitle);
    // An absent start stays absent, unlike the 0.0 above, which is kept as a value.
    EXPECT_FALSE(bare.start);
    EXPECT_FALSE(bare.httpProxy);
}

TEST(LoadPlan, Radio)
{
    // The socks5 proxy is dropped by the same rule as in ProxyRule, so httpProxy must be empty
    // below.
    const auto options = LoadPlan::radio("Station - Jazz", "socks5://127.0.0.1:1080");
    EXPECT_EQ(options.lavf, (std::vector<LavfOption>{{"reconnect_streamed", "1"}, {"reconnect_delay_max", "10"}}));
    EXPECT_EQ(options.extra, cache("1MiB"));
    EXPECT_EQ(options.mediaTitle, "Station - Jazz");
    EXPECT_FALSE(options.httpProxy);
    EXPECT_TRUE(options.httpHeaders.empty());
    EXPECT_FALSE(options.userAgent);
    EXPECT_FALSE(options.start);
}

TEST(LoadPlan, DisplayTitle)
{
    EXPECT_EQ(LoadPlan::displayTitle(playbacktest::video()), "Creator - Title");
}
