/*
 * Checks how an engine's JSON document becomes a ResolvedStream: which format's URL is picked, how
 * loosely typed members are read, and what is derived from them, such as the waiting time, the
 * expiry date and the HLS and live flags. Most parsing tests send in-memory JSON through the two
 * helpers, which fix the source and the clock, so the expected values depend on the document
 * alone. The last test runs the installed yt-dlp against a file served on loopback, and is skipped
 * where the tools are missing.
 */
#include "Resolver/Resolution/ResolvedStream.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "Core/FileBytes.hpp"
#include "Core/Json.hpp"
#include "Core/Subprocess.hpp"
#include "Support/LoopbackHTTPServer.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"

using namespace resolver;
using catalog::SourceKind;

namespace {

// The half second is there to show that fractions survive: an available_at of 1700000100 gives a
// wait of 99.5, where a clock cut to whole seconds would give 100.
const core::Date parseTime = core::dateFromSeconds(1'700'000'000.5);

std::expected<ResolvedStream, ResolvedStreamError> parse(const nlohmann::json& document)
{
    return ResolvedStream::parse(document.dump(), SourceKind::youtube, 1, parseTime);
}

// A parse error is recorded with the whole document, then an empty stream is returned. EXPECT does
// not stop the test, so the caller's next checks fail by value instead of reading a result that is
// not there.
ResolvedStream parsed(const nlohmann::json& document)
{
    auto stream = parse(document);
    EXPECT_TRUE(stream) << document.dump();
    return stream.value_or(ResolvedStream{});
}

bool toolExists(const char* path)
{
    return std::filesystem::exists(path);
}

} // namespace

TEST(ResolvedStream, DocumentErrors)
{
    // Valid JSON is not enough: a top level that is an array gives the same notJSON as broken text
    // or no text.
    EXPECT_EQ(ResolvedStream::parse("[]", SourceKind::youtube, 1, parseTime).error(), ResolvedStreamError::notJSON);
    EXPECT_EQ(ResolvedStream::parse("not json", SourceKind::youtube, 1, parseTime).error(),
              ResolvedStreamError::notJSON);
    EXPECT_EQ(ResolvedStream::parse("", SourceKind::youtube, 1, parseTime).error(), ResolvedStreamError::notJSON);
    // These are all proper objects, so the error moves on to noMediaURL: a number, an empty text,
    // null, a space in the host, no url at all, and an empty format list.
    for (const auto& doc : {nlohmann::json{{"url", 5}}, nlohmann::json{{"url", ""}}, nlohmann::json{{"url", nullptr}},
                            nlohmann::json{{"url", "https://a b/"}}, nlohmann::json{{"title", "no url"}},
                            nlohmann::json{{"requested_formats", nlohmann::json::array()}}})
        EXPECT_EQ(parse(doc).error(), ResolvedStreamError::noMediaURL) << doc.dump();
}

TEST(ResolvedStream, ChoosesTheAudioFormat)
{
    // The video entry comes first and is marked "none" as its audio codec, so taking the first
    // entry blindly would fail here.
    const nlohmann::json doc = {
        {"title", "Mix"},
        {"duration", 3600},
        {"id", "abc"},
        {"requested_formats",
         {{{"url", "https://v.example/video"}, {"acodec", "none"}, {"format_id", "137"}},
          {{"url", "https://a.example/audio"},
           {"acodec", "opus"},
           {"format_id", "251"},
           {"ext", "webm"},
           {"protocol", "https"},
           {"abr", 130.5},
           {"http_headers", {{"User-Agent", "UA"}, {"X-Num", 5}}}}}},
    };
    const auto stream = parsed(doc);
    EXPECT_EQ(stream.url, "https://a.example/audio");
    EXPECT_EQ(stream.formatID, "251");
    EXPECT_EQ(stream.acodec, "opus");
    EXPECT_EQ(stream.ext, "webm");
    EXPECT_EQ(stream.protocol, "https");
    EXPECT_EQ(stream.abr, 130.5);
    // X-Num is dropped because its value is a number. One such header does not make the rest of
    // the headers, or the document, unusable.
    EXPECT_EQ(stream.httpHeaders, (std::map<std::string, std::string>{{"User-Agent", "UA"}}));
    EXPECT_EQ(stream.userAgent, "UA");
    // These three come from the document's root, while the fields checked above come from the
    // chosen format entry.
    EXPECT_EQ(stream.title, "Mix");
    EXPECT_EQ(stream.duration, 3600);
    EXPECT_EQ(stream.id, "abc");
    EXPECT_EQ(stream.resolvedAt, 1'700'000'000.5);

    // Every entry video-only: the first one.
    const auto first =
        parsed({{"requested_formats", {{{"url", "https://v/1"}, {"acodec", "none"}}, {{"url", "https://v/2"}}}}});
    // The second entry has no acodec at all and still is not preferred: a missing codec does not
    // count as audio.
    EXPECT_EQ(first.url, "https://v/1");
    // A top-level "url" wins over "requested_formats".
    const auto root =
        parsed({{"url", "https://root/x"}, {"requested_formats", {{{"url", "https://a/x"}, {"acodec", "aac"}}}}});
    EXPECT_EQ(root.url, "https://root/x");
}

TEST(ResolvedStream, Members)
{
    // One document mixes numbers written as text, a fraction where a whole number is wanted, and
    // members of the wrong kind, to show that each is converted or dropped on its own.
    const auto stream = parsed({
        {"url", "https://m.example/a.m3u8"},
        {"abr", "128.5"},
        {"downloader_options", {{"http_chunk_size", 2.9}}},
        {"available_at", "1700000100"},
        {"channel", "Chan"},
        {"uploader_id", "@id"},
        {"webpage_url", "https://page.example/w"},
        {"thumbnail", "not a url with spaces"},
        {"live_status", "is_live"},
        {"is_live", false},
        {"title", 7},
    });
    EXPECT_EQ(stream.abr, 128.5);
    // 2.9 is cut to 2, not rounded to 3.
    EXPECT_EQ(stream.httpChunkSize, 2);
    EXPECT_EQ(stream.availableAt, 1'700'000'100);
    // The channel comes before uploader_id, which is used when no better name is present, as the
    // "@id" check further down shows.
    EXPECT_EQ(stream.uploader, "Chan");
    EXPECT_EQ(stream.webpageURL, "https://page.example/w");
    // A thumbnail that is not a URL and a title that is a number count as absent; neither makes
    // the parse fail.
    EXPECT_FALSE(stream.thumbnail);
    EXPECT_FALSE(stream.title);
    // live_status decides here, although is_live says false.
    EXPECT_TRUE(stream.isLive());
    // There is no protocol member, so the .m3u8 ending of the URL is what marks it as HLS. The
    // later "m3u8_native" check covers the opposite case, a protocol without the ending.
    EXPECT_TRUE(stream.isHLS());
    // 1700000100 minus 1700000000.5 is 99.5. Once the date has passed, the wait stays at 0 and
    // does not go negative.
    EXPECT_NEAR(stream.wait(parseTime), 99.5, 1e-6);
    EXPECT_EQ(stream.wait(core::addSeconds(parseTime, 1000)), 0);

    // A JSON boolean is not taken as the number 1.
    EXPECT_FALSE(parsed({{"url", "https://x/"}, {"abr", true}}).abr);
    // 1e300 fits no integer type, and C++ leaves such a conversion undefined, so the value has to
    // be dropped before it is converted.
    EXPECT_FALSE(parsed({{"url", "https://x/"}, {"downloader_options", {{"http_chunk_size", 1e300}}}}).httpChunkSize);
    EXPECT_EQ(parsed({{"url", "https://x/"}, {"uploader_id", "@id"}}).uploader, "@id");
    EXPECT_TRUE(parsed({{"url", "https://x/a"}, {"protocol", "m3u8_native"}}).isHLS());
    EXPECT_FALSE(parsed({{"url", "https://x/a.mp3"}, {"protocol", "https"}}).isHLS());
    EXPECT_FALSE(parsed({{"url", "https://x/"}, {"live_status", "was_live"}}).isLive());
    // The format's own "available_at" comes first.
    EXPECT_EQ(parsed({{"requested_formats", {{{"url", "https://a/"}, {"acodec", "aac"}, {"available_at", 5}}}},
                      {"available_at", 9}})
                  .availableAt,
              5);
}

TEST(ResolvedStream, Expiry)
{
    struct Case {
        std::string url;
        std::optional<double> expected;
    };
    // The query goes before the path: the third row gives 1735600000, not the path's 1735689600.
    // Values that are too small or too large for a plausible date are refused, and the name is
    // case-sensitive. In the query a bare "expire" is passed over for the next one, but in the
    // path the first "expire" segment settles it, so "/expire/x/expire/1735689600" gives nothing.
    const std::vector<Case> cases = {
        {"https://r.example/videoplayback?expire=1735689600&x=1", 1735689600},
        {"https://r.example/videoplayback/expire/1735689600/ip/1", 1735689600},
        {"https://r.example/expire/1735689600?expire=1735600000", 1735600000},
        {"https://r.example/?expires=1735689600.5", 1735689600.5},
        {"https://r.example/?expire=123", std::nullopt},
        {"https://r.example/?expire=100000000000", std::nullopt},
        {"https://r.example/?Expire=1735689600", std::nullopt},
        {"https://r.example/?expire&expire=1735689600", 1735689600},
        {"https://r.example/a/expire", std::nullopt},
        {"https://r.example/expire/x/expire/1735689600", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolvedStream::expiry(c.url), c.expected) << c.url;
}

TEST(ResolvedStream, MediaHosts)
{
    const std::vector<std::string> suffixes = {"googlevideo.com"};
    EXPECT_TRUE(ResolvedStream::isAllowedMediaHost("https://rr1---sn.googlevideo.com/x", suffixes));
    // The suffix itself is an allowed host, not just names below it, and letter case does not
    // matter.
    EXPECT_TRUE(ResolvedStream::isAllowedMediaHost("https://GOOGLEVIDEO.COM/x", suffixes));
    EXPECT_FALSE(ResolvedStream::isAllowedMediaHost("http://r.googlevideo.com/x", suffixes));
    // A user part before the host is refused even though the host alone would match.
    EXPECT_FALSE(ResolvedStream::isAllowedMediaHost("https://u@r.googlevideo.com/x", suffixes));
    // The suffix has to start at a dot: this host ends in the same letters but is a different
    // domain.
    EXPECT_FALSE(ResolvedStream::isAllowedMediaHost("https://evilgooglevideo.com/x", suffixes));
    // An empty list allows no host; it does not mean "no restriction".
    EXPECT_FALSE(ResolvedStream::isAllowedMediaHost("https://r.googlevideo.com/x", {}));
    EXPECT_FALSE(ResolvedStream::isAllowedMediaHost("https:/x", suffixes));
}

TEST(ResolvedStream, JSONRoundTrip)
{
    // The three timestamped lines of the description give the stream a track list, so the round
    // trip also covers nested optional data.
    auto stream = parsed({{"url", "https://a/x?expire=1735689600"},
                          {"http_headers", {{"user-agent", "UA"}}},
                          {"downloader_options", {{"http_chunk_size", 10485760}}},
                          {"description", "0:00 A\n1:00 B\n2:00 C - D"}});
    ASSERT_TRUE(stream.tracks);
    const auto json = stream.encode();
    EXPECT_EQ(json["source"], "youtube");
    // An absent member is left out of the JSON, not written as null.
    EXPECT_FALSE(json.contains("title"));
    EXPECT_EQ(ResolvedStream::decode(json), stream);
    auto bytes = core::Json::write(json);
    ASSERT_TRUE(bytes);
    // The second trip goes through written text, which would show a number or string that survives
    // in memory but not in a file.
    EXPECT_EQ(ResolvedStream::decode(*core::Json::parse(*bytes)), stream);
    // The date and a known source name are both required; without either, the whole record is
    // refused.
    auto bad = json;
    bad.erase("resolvedAt");
    EXPECT_FALSE(ResolvedStream::decode(bad));
    bad = json;
    bad["source"] = "vimeo";
    EXPECT_FALSE(ResolvedStream::decode(bad));
}

// The engine's real document for a plain file on a loopback server.
TEST(ResolvedStream, RealEngineDocument)
{
    if (!toolExists("/usr/bin/yt-dlp") || !toolExists("/usr/bin/ffmpeg"))
        GTEST_SKIP() << "needs /usr/bin/yt-dlp and /usr/bin/ffmpeg";
    testsupport::TempDir dir;
    // A HOME of its own and a short PATH keep the tester's settings out of both tools.
    const core::Environment env = {{"HOME", dir.path().string()}, {"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}};
    const auto mp3 = dir / "song.mp3";
    auto made =
        testsupport::run(core::Subprocess::run("/usr/bin/ffmpeg",
                                               {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                                "sine=frequency=440:duration=1", "-c:a", "libmp3lame", mp3.string()},
                                               env, std::chrono::seconds(60)));
    ASSERT_TRUE(made && made->succeeded()) << (made ? made->stderrString() : made.error().description());
    auto bytes = core::FileBytes::read(mp3);
    ASSERT_TRUE(bytes);

    testsupport::LoopbackHTTPServer server;
    server.route("/song.mp3", {.headers = {{"Content-Type", "audio/mpeg"}}, .body = *bytes});
    const std::string url = server.url("/song.mp3");
    // -J makes yt-dlp print its JSON document without downloading the media, and "--" keeps the
    // URL from being read as an option.
    auto run = testsupport::run(
        core::Subprocess::run("/usr/bin/yt-dlp",
                              {"--ignore-config", "--no-update", "--cache-dir", (dir / "cache").string(),
                               "--no-playlist", "--socket-timeout", "10", "-J", "--", url},
                              env, std::chrono::seconds(60)));
    ASSERT_TRUE(run && run->succeeded()) << (run ? run->stderrString() : run.error().description());

    // The source is whatever the caller passes: a loopback URL is still reported as soundcloud
    // below.
    const auto stream = ResolvedStream::parse(run->stdout, SourceKind::soundcloud, 1, parseTime);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->url, url);
    EXPECT_EQ(stream->protocol, "http");
    // yt-dlp's generic extractor names the format after the subtype of the served Content-Type, so
    // changing "audio/mpeg" above changes this value.
    EXPECT_EQ(stream->formatID, "mpeg");
    EXPECT_EQ(stream->ext, "mp3");
    EXPECT_TRUE(stream->title);
    // ASSERT is needed in these two lines because the next check dereferences the optional and
    // calls at(), which throws for a missing header.
    ASSERT_TRUE(stream->userAgent);
    ASSERT_TRUE(stream->httpHeaders.contains("User-Agent"));
    EXPECT_EQ(stream->httpHeaders.at("User-Agent"), *stream->userAgent);
    EXPECT_EQ(stream->source, SourceKind::soundcloud);
    EXPECT_FALSE(stream->isHLS());
}
