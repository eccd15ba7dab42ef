/*
 * Checks the code that turns pasted text into a source and a canonical ref, and the parts it can
 * be split into: ref checking, page URLs, start times, radio slugs and error texts. Most tests are
 * tables of input and expected result, with successes and errors flattened into one string so that
 * a row shows either. Ref and URL checks also run on their own, as stored refs would reach them
 * without a paste. Rows do not depend on each other, and the one shared value is a constant video
 * id.
 */
#include "Catalog/Canonicaliser.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace catalog;
namespace C = catalog::Canonicaliser;

namespace {

// "source ref [@start]" or "! <error text>", so tables read as plain text.
std::string show(const std::expected<PastedRef, CanonicalError>& result)
{
    // The leading "! " keeps an error from being taken for a successful result, since no source
    // name in these tables begins that way.
    if (!result)
        return "! " + result.error().description();
    std::string text = std::string(toString(result->source)) + " " + result->ref;
    // Tests for presence, not for a nonzero value, so a start of 0 would show as "@0" and stay
    // distinct from having no start.
    if (result->startSeconds)
        text += " @" + std::to_string(*result->startSeconds);
    return text;
}

// Eleven characters with both letter cases, an underscore, a hyphen and digits, so lower-casing or
// a narrower alphabet would break the rows that use it.
const std::string video = "AbC_dEf-123";

} // namespace

// Video, channel and track refs are accepted as they stand or refused; a leading space is an error
// here, although parse trims pasted text. Radio refs are URLs and come back normalised.
TEST(Canonicaliser, CanonicalRefChecksWithoutChanging)
{
    struct Row {
        SourceKind source;
        std::string ref;
        std::string expected;
    };
    // Rows sit on both sides of each limit. A video id has 11 characters, a handle 3 to 30 after
    // the @, and a channel id is a capital UC plus 22 more. SoundCloud refs must already be lower
    // case, while Mixcloud refs keep theirs. The radio row lowers scheme and host and drops the
    // fragment, but keeps port 8000 and the query.
    const Row rows[] = {
        {SourceKind::youtube, video, video},
        {SourceKind::youtube, "AbC_dEf-12", "! invalid youtube ref 'AbC_dEf-12'"},
        {SourceKind::youtube, " " + video, "! invalid youtube ref ' AbC_dEf-123'"},
        {SourceKind::youtubeLive, "@abc", "@abc"},
        {SourceKind::youtubeLive, "@ab", "! invalid youtube-live ref '@ab'"},
        {SourceKind::youtubeLive, "@" + std::string(30, 'a'), "@" + std::string(30, 'a')},
        {SourceKind::youtubeLive, "@" + std::string(31, 'a'),
         "! invalid youtube-live ref '@" + std::string(31, 'a') + "'"},
        {SourceKind::youtubeLive, "@a.b-c_d", "@a.b-c_d"},
        {SourceKind::youtubeLive, "UC" + std::string(22, 'x'), "UC" + std::string(22, 'x')},
        {SourceKind::youtubeLive, "uc" + std::string(22, 'x'),
         "! invalid youtube-live ref 'uc" + std::string(22, 'x') + "'"},
        {SourceKind::soundcloud, "artist/track-1", "artist/track-1"},
        {SourceKind::soundcloud, "Artist/track", "! invalid soundcloud ref 'Artist/track'"},
        {SourceKind::soundcloud, "artist/track/x", "! invalid soundcloud ref 'artist/track/x'"},
        {SourceKind::soundcloud, "/track", "! invalid soundcloud ref '/track'"},
        {SourceKind::mixcloud, "DJ_Name/Mix-1", "DJ_Name/Mix-1"},
        {SourceKind::mixcloud, "DJ Name/Mix", "! invalid mixcloud ref 'DJ Name/Mix'"},
        {SourceKind::radio, "HTTP://Stream.Example.net:8000/live?x=1#f", "http://stream.example.net:8000/live?x=1"},
        {SourceKind::radio, "http://10.0.0.1/live", "! IP-literal host"},
    };
    for (const Row& row : rows) {
        auto ref = C::canonicalRef(row.ref, row.source);
        // Folds value and error into one string, so a row that should fail but succeeds prints the
        // ref it produced.
        EXPECT_EQ(ref ? *ref : "! " + ref.error().description(), row.expected) << row.ref;
        if (ref) { // canonical refs are fixed points
            // Feeding the result back in must give the same ref. For radio this shows that one
            // pass of normalising is enough, so a stored ref can be checked again without
            // drifting.
            EXPECT_EQ(C::canonicalRef(*ref, row.source), ref);
        }
    }
}

// The ref is checked before it is placed in an address, so a handle without its @ or a radio ref
// with another scheme gives no URL. Handles and channel ids lead to different paths, both ending
// in /live, and a radio URL without a path gains a slash.
TEST(Canonicaliser, PageURLs)
{
    EXPECT_EQ(C::url(SourceKind::youtube, video), "https://www.youtube.com/watch?v=" + video);
    EXPECT_EQ(C::url(SourceKind::youtubeLive, "@lofi"), "https://www.youtube.com/@lofi/live");
    EXPECT_EQ(C::url(SourceKind::youtubeLive, "UC" + std::string(22, 'x')),
              "https://www.youtube.com/channel/UC" + std::string(22, 'x') + "/live");
    EXPECT_EQ(C::url(SourceKind::youtubeLive, "lofi"), std::nullopt);
    EXPECT_EQ(C::url(SourceKind::soundcloud, "a/b"), "https://soundcloud.com/a/b");
    EXPECT_EQ(C::url(SourceKind::mixcloud, "A/b"), "https://www.mixcloud.com/A/b/");
    EXPECT_EQ(C::url(SourceKind::radio, "https://stream.example.net"), "https://stream.example.net/");
    EXPECT_EQ(C::url(SourceKind::radio, "ftp://stream.example.net"), std::nullopt);
}

// Text is trimmed, a missing scheme becomes https, the host selects the site, and path and query
// supply the ref. The error shows how far a link got: malformed text, a known site with an unknown
// page shape, or a known shape with a bad ref. A host that belongs to no site is tried as radio,
// which is why youtu.be.example.net is accepted there, while gaming.youtube.com is refused and
// does not fall through to radio.
TEST(Canonicaliser, ParsesPastedLinks)
{
    // Has the 24 characters of a valid channel id, so the rows using it test the path around it
    // and not the id.
    const std::string channel = "UC" + std::string(22, 'x');
    struct Row {
        // Unusual characters are written as byte escapes. Where the letter b follows one, the
        // literal is split in two, because b is a hex digit and would be read as part of the
        // escape.
        std::string text;
        // Written in the form that show produces, with the start time last and left out when there
        // is none.
        std::string expected;
    };
    const Row rows[] = {
        // video site
        {"  youtu.be/" + video + "?t=42 \n", "youtube " + video + " @42"},
        {"https://www.youtube.com/watch?v=" + video, "youtube " + video},
        {"https://www.youtube.com/watch?v=AbC_dEf-12", "! invalid youtube ref 'AbC_dEf-12'"},
        {"https://www.youtube.com/watch?v=", "! invalid youtube ref ''"},
        {"https://www.youtube.com/watch?v", "! not a recognised stream URL"},
        {"https://www.youtube.com/watch?list=x", "! not a recognised stream URL"},
        {"https://www.youtube.com/watch?feature=x&v=" + video + "&v=zzz", "youtube " + video},
        {"https://www.youtube.com/watch?v=AbC%5FdEf-123", "youtube " + video},
        {"https://www.youtube.com/watch?start=10&t=20&v=" + video, "youtube " + video + " @10"},
        {"https://www.youtube.com/watch?t=abc&start=20&v=" + video, "youtube " + video},
        {"https://www.youtube.com/watch?t&start=20&v=" + video, "youtube " + video},
        {"https://www.youtube.com/watch?T=20&v=" + video, "youtube " + video},
        {"https://m.youtube.com/watch?v=" + video + "&t=1h2m3s", "youtube " + video + " @3723"},
        {"https://music.youtube.com/watch?v=" + video, "youtube " + video},
        {"youtube.com/watch?v=" + video, "youtube " + video},
        {"https://WWW.YouTube.COM./watch?v=" + video, "youtube " + video},
        {"https://www.youtube.com:443/watch?v=" + video, "youtube " + video},
        {"http://www.youtube.com:80/watch?v=" + video, "youtube " + video},
        {"https://www.youtube.com:8443/watch?v=" + video, "! port 8443 not allowed"},
        {"https://youtu.be:8443/" + video, "! port 8443 not allowed"},
        {"https://youtu.be/" + video + "/x", "! not a recognised stream URL"},
        {"https://youtu.be/", "! not a recognised stream URL"},
        {"https://youtu.be/abc", "! invalid youtube ref 'abc'"},
        {"https://www.youtube.com/@lofi", "youtube-live @lofi"},
        {"https://www.youtube.com/@lofi?t=30", "youtube-live @lofi"},
        {"https://www.youtube.com/@lofi/live", "youtube-live @lofi"},
        {"https://www.youtube.com/@lofi/videos", "! not a recognised stream URL"},
        {"https://www.youtube.com/@lo", "! invalid youtube-live ref '@lo'"},
        {"https://www.youtube.com/live/" + video + "?t=5", "youtube " + video + " @5"},
        {"https://www.youtube.com/embed/" + video, "youtube " + video},
        {"https://www.youtube.com/shorts/" + video, "youtube " + video},
        {"https://www.youtube.com/v/" + video, "youtube " + video},
        {"https://www.youtube.com/Shorts/" + video, "! not a recognised stream URL"},
        {"https://www.youtube.com/live/abc", "! invalid youtube ref 'abc'"},
        {"https://www.youtube.com/channel/" + channel, "youtube-live " + channel},
        {"https://www.youtube.com/channel/" + channel + "/live", "youtube-live " + channel},
        {"https://www.youtube.com/channel/" + channel + "/videos", "! not a recognised stream URL"},
        {"https://www.youtube.com/channel/xyz", "! invalid youtube-live ref 'xyz'"},
        {"https://www.youtube.com/", "! not a recognised stream URL"},
        {"https://www.youtube.com/a/b/c/d", "! not a recognised stream URL"},
        {"https://gaming.youtube.com/watch?v=" + video, "! not a recognised stream URL"},
        // audio site
        {"https://soundcloud.com/Some-Artist/A_Track#t=1:30", "soundcloud some-artist/a_track @90"},
        {"https://m.soundcloud.com/artist/track#t=1::30", "soundcloud artist/track @90"},
        {"https://www.soundcloud.com/artist/track#t=1:2:3:4", "soundcloud artist/track"},
        {"https://soundcloud.com/artist/track#t=-5", "soundcloud artist/track"},
        {"https://soundcloud.com/artist/track#start=5", "soundcloud artist/track"},
        {"https://soundcloud.com/artist/track?t=5", "soundcloud artist/track"},
        {"https://soundcloud.com/artist/track/extra", "! not a recognised stream URL"},
        {"https://soundcloud.com/artist/sets", "! not a recognised stream URL"},
        {"https://soundcloud.com/artist/SETS", "! not a recognised stream URL"},
        {"https://soundcloud.com/artist", "! not a recognised stream URL"},
        {"https://soundcloud.com/art%20ist/track", "! invalid soundcloud ref 'art%20ist/track'"},
        {"https://soundcloud.com:8443/artist/track", "! port 8443 not allowed"},
        {"https://on.soundcloud.com/AbCdE", "! not a recognised stream URL"},
        // mix site
        {"https://www.mixcloud.com/Some_DJ/Late-Mix/", "mixcloud Some_DJ/Late-Mix"},
        {"https://mixcloud.com/discover/jazz/", "! not a recognised stream URL"},
        {"https://mixcloud.com/Discover/jazz/", "! not a recognised stream URL"},
        {"https://m.mixcloud.com/dj/favorites/", "! not a recognised stream URL"},
        {"https://www.mixcloud.com/dj/", "! not a recognised stream URL"},
        {"https://www.mixcloud.com:80/dj/mix", "mixcloud dj/mix"},
        {"https://www.mixcloud.com/dj/mix.1/", "! invalid mixcloud ref 'dj/mix.1'"},
        {"https://api.mixcloud.com/dj/mix/", "! not a recognised stream URL"},
        // radio and refusals
        {"stream.example.net:8000/live", "radio https://stream.example.net:8000/live"},
        {"HTTP://Stream.Example.net/live#x", "radio http://stream.example.net/live"},
        {"http://stream.example.net/list.pls", "! playlist file, not a direct stream"},
        {"https://10.0.0.1/x", "! IP-literal host"},
        {"https://youtu.be.example.net/x", "radio https://youtu.be.example.net/x"},
        {"ftp://user@stream.example.net/", "! unsupported scheme 'ftp'"},
        {"FTP://stream.example.net/", "! unsupported scheme 'ftp'"},
        {"https://user@www.youtube.com/watch?v=" + video, "! URL contains userinfo"},
        {"https://:pw@www.youtube.com/watch?v=" + video, "! URL contains userinfo"},
        {"https://@www.youtube.com/watch?v=" + video, "! URL contains userinfo"},
        {"https:///watch", "! malformed URL"},
        {"", "! malformed URL"},
        {" \t\n", "! malformed URL"},
        {"https://www.youtube.com/watch?v=" + video + "\tx", "! malformed URL"},
        {"youtube watch", "! malformed URL"},
        {"https://www.youtube.com\\watch", "! malformed URL"},
        {"https://www.youtube.com/watch?v=\x7f", "! malformed URL"},
        {"https://www.youtube.com/watch?v=a\xc2\x85"
         "b",
         "! malformed URL"},
        {"https://www.youtube.com/watch?v=a\xe2\x80\xa8"
         "b",
         "! malformed URL"},
        {"https://www.youtube.com/watch?v=\xe2\x80\xa8",
         "! invalid youtube ref ''"}, // trailing line separator is trimmed
        {"https://www.youtube.com/w\xc3\xa4tch", "! malformed URL"},
        {"https://www.youtube.com/watch?v=\xff", "! malformed URL"},
        {"\xc2\xa0https://youtu.be/" + video + "\xe3\x80\x80", "youtube " + video},
        {"https://[::1/x", "! malformed URL"},
        {"https://www.youtube.com:99999/watch", "! malformed URL"},
        {"https://" + std::string(2040, 'a'), "! invalid host name"},
        {"https://" + std::string(2041, 'a'), "! malformed URL"},
    };
    // Prints the pasted text on a mismatch, since the rows carry no names of their own.
    for (const Row& row : rows)
        EXPECT_EQ(show(C::parse(row.text)), row.expected) << row.text;
}

TEST(Canonicaliser, LengthLimitCountsTheTrimmedText)
{
    // The scheme and host take 26 characters and the slash one, so 2021 letters bring the URL to
    // 2048, the longest accepted.
    std::string path = "/" + std::string(2048 - std::string("https://stream.example.net").size() - 1, 'a');
    std::string exact = "https://stream.example.net" + path;
    ASSERT_EQ(exact.size(), 2048u);
    // The four blanks bring the raw text to 2052, so this passes only if the length is measured
    // after trimming. One more letter in the URL itself is then too much.
    EXPECT_EQ(show(C::parse("  " + exact + "  ")), "radio " + exact);
    EXPECT_EQ(show(C::parse(exact + "a")), "! malformed URL");
}

TEST(Canonicaliser, StreamIDOfPastedRefs)
{
    EXPECT_EQ(C::parse("youtu.be/" + video)->streamID()->rawValue(), "yt:" + video);
    // The id is built from the canonical ref, so the capitals in the pasted link are already
    // lowered and both spellings lead to the same stream.
    EXPECT_EQ(C::parse("https://soundcloud.com/A/B")->streamID()->rawValue(), "sc:a/b");
    // A radio link parses but has no stream id of its own, so callers must handle a valid ref
    // without one.
    auto radio = C::parse("https://stream.example.net/live");
    ASSERT_TRUE(radio);
    EXPECT_FALSE(radio->streamID());
    EXPECT_EQ((PastedRef{SourceKind::youtube, video, std::nullopt}),
              (PastedRef{SourceKind::youtube, video, std::nullopt}));
    // A start of zero and no start are different values, so the two refs do not compare equal.
    EXPECT_NE((PastedRef{SourceKind::youtube, video, 0}), (PastedRef{SourceKind::youtube, video, std::nullopt}));
}

// Takes the bare parameter value, either plain seconds or groups with units. Blanks, fractions and
// unknown letters make the whole value unreadable; no leading part is used.
TEST(Canonicaliser, VideoStartTimes)
{
    struct Row {
        const char* text;
        std::optional<std::int64_t> seconds;
    };
    // Units must come in the order h, m, s, each at most once, and a number after a group needs
    // its own unit: 1h30s is 3630, but 1h2 gives none. A plain number may have a sign as long as
    // the result is not negative, so -0 is 0. The largest accepted total, 9223372036, is also the
    // last whole second whose nanosecond count fits in a signed 64-bit integer. The long hour row
    // would fit as seconds but lies far above that bound.
    const Row rows[] = {
        {"90", 90},
        {"+90", 90},
        {"-0", 0},
        {"0", 0},
        {"007", 7},
        {"1h2m3s", 3723},
        {"2m", 120},
        {"1h", 3600},
        {"1h30s", 3630},
        {"45s", 45},
        {"-5", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"1s2m", std::nullopt},
        {"1h1h", std::nullopt},
        {"h", std::nullopt},
        {"1x", std::nullopt},
        {"1h2", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"1.5", std::nullopt},
        {"--5", std::nullopt},
        {"+", std::nullopt},
        // totals that cannot be a position give none, never an overflow
        {"99999999999h", std::nullopt},
        {"99999999999", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"9223372036854775807", std::nullopt},
        {"2562047788015215h", std::nullopt},
        {"9223372036854775807s", std::nullopt},
        {"9223372036s", 9223372036},
        {"9223372037s", std::nullopt},
        // a group too long to read counts as zero
        {"99999999999999999999h5s", 5},
    };
    // Compares optionals, so a missing value and a zero are told apart.
    for (const Row& row : rows)
        EXPECT_EQ(C::videoStartSeconds(row.text), row.seconds) << row.text;
}

// Takes the fragment without its # sign. The key must be a lower-case t at the very start, so T=5,
// start=5 and :t=1 give no time.
TEST(Canonicaliser, AudioSiteStartTimes)
{
    struct Row {
        const char* text;
        std::optional<std::int64_t> seconds;
    };
    // Up to three parts are joined, each step multiplying the total by 60: 1:02:03 is (1 * 60 + 2)
    // * 60 + 3 = 3723. Empty parts are skipped and do not count as zero, so 1::30 is 90 and not
    // 3630, and a lone colon leaves no parts at all. The first long row would overflow 64 bits
    // when multiplied; the second would fit, but is too large to be a position.
    const Row rows[] = {
        {"t=90", 90},
        {"t=1:30", 90},
        {"t=1:02:03", 3723},
        {"t=1::30", 90},
        {":t=1", std::nullopt},
        {"t=", std::nullopt},
        {"t=:", std::nullopt},
        {"t=1:2:3:4", std::nullopt},
        {"t=-5", std::nullopt},
        {"t=1:x", std::nullopt},
        {"T=5", std::nullopt},
        {"start=5", std::nullopt},
        {"t=+5", 5},
        {"t=9223372036854775807:59", std::nullopt},
        {"t=99999999999:0:0", std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(C::audioSiteStartSeconds(row.text), row.seconds) << row.text;
}

// A slug has 1 to 64 lower-case letters, digits or hyphens, and a hyphen must stand between two
// other characters.
TEST(Canonicaliser, RadioSlugs)
{
    EXPECT_TRUE(C::isValidRadioSlug(std::string(64, 'a')));
    EXPECT_FALSE(C::isValidRadioSlug(std::string(65, 'a')));
    // Each entry breaks one rule, so a failure points to the rule that was lost.
    for (const char* bad : {"", "-a", "a-", "a--b", "A", "a_b", "a b", "a.b"})
        EXPECT_FALSE(C::isValidRadioSlug(bad)) << bad;
    EXPECT_TRUE(C::isValidRadioSlug("jazz-24-7"));
}

TEST(CanonicalError, TextsAndEquality)
{
    struct Row {
        CanonicalError error;
        const char* text;
    };
    // The texts are compared in full because the tables above match on them; a change of wording
    // here has to be made there too. The source appears by its printed name, youtube-live, and not
    // by the name of the enum value.
    const Row rows[] = {
        {CanonicalError::invalidRef(SourceKind::youtubeLive, "x"), "invalid youtube-live ref 'x'"},
        {CanonicalError::unsupportedScheme("ftp"), "unsupported scheme 'ftp'"},
        {CanonicalError::forbiddenHost("a.local"), "forbidden host 'a.local'"},
        {CanonicalError::invalidPort(22), "port 22 not allowed"},
        {CanonicalError::nonPublicAddress("10.0.0.1"), "host resolves to non-public address 10.0.0.1"},
        {CanonicalError::malformedURL(), "malformed URL"},
        {CanonicalError::userinfo(), "URL contains userinfo"},
        {CanonicalError::ipLiteral(), "IP-literal host"},
        {CanonicalError::singleLabelHost(), "single-label host"},
        {CanonicalError::invalidHost(), "invalid host name"},
        {CanonicalError::notDirectStream(), "playlist file, not a direct stream"},
        {CanonicalError::unrecognisedURL(), "not a recognised stream URL"},
        {CanonicalError::unresolvable(), "host did not resolve"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.error.description(), row.text);
    // Equality covers the kind of error and the values it carries: another port, another source
    // with the same ref, or another kind with the same text all make two errors differ.
    EXPECT_EQ(CanonicalError::invalidPort(22), CanonicalError::invalidPort(22));
    EXPECT_NE(CanonicalError::invalidPort(22), CanonicalError::invalidPort(23));
    EXPECT_NE(CanonicalError::invalidRef(SourceKind::youtube, "x"),
              CanonicalError::invalidRef(SourceKind::soundcloud, "x"));
    EXPECT_NE(CanonicalError::forbiddenHost("a"), CanonicalError::unsupportedScheme("a"));
}
