/*
 * Checks how a link the user gives becomes a stream to play, and how a playing stream becomes a
 * link to copy. The two-stream catalogue from feed() decides the first half: a link that matches
 * it resolves to Catalog with the catalogue's own id, and another playable link resolves to AdHoc,
 * a stream described from the link alone. For the second half, info() builds a playing stream
 * whose source, link and live flag decide whether a position is added to the copied URL. The last
 * test covers which texts the prompt offers as a link.
 */
#include <gtest/gtest.h>

#include "Catalog/Canonicaliser.hpp"
#include "Core/FileDigest.hpp"
#include "Shell/App/CopyLink.hpp"
#include "Shell/App/StreamURLOpener.hpp"
#include "Shell/App/StreamURLPrompt.hpp"

using catalog::CanonicalError;
using catalog::SourceKind;
namespace Opener = shell::StreamURLOpener;

namespace {

// Mixed case, an underscore and a hyphen, so changing the id's case or dropping its punctuation
// would show up in the comparisons.
const std::string videoID = "AbC_dEf-123";
const std::string stationURL = "https://stream.example.net/live";

// Builds a stream from the few fields these tests vary. An invalid reference makes value() throw,
// so bad test data fails the test at once. "Title" and "Creator" come back in the text CopyLink is
// expected to give.
catalog::StreamRef ref(SourceKind source, const std::string& id, const std::string& reference, catalog::StreamKind kind)
{
    return catalog::StreamRef::make({*catalog::StreamID::fromRawValue(id),
                                     source,
                                     reference,
                                     kind,
                                     "Title",
                                     "Creator",
                                     {},
                                     std::nullopt,
                                     1.0,
                                     std::nullopt})
        .value();
}

catalog::FeedCatalog feed()
{
    // The catalogue entry holds the canonical form of the station's link, the same form the ad hoc
    // test hashes for its id.
    const auto station = *catalog::Canonicaliser::parse(stationURL);
    return catalog::FeedCatalog(
        {}, {ref(SourceKind::youtube, "yt:" + videoID, videoID, catalog::StreamKind::mix),
             ref(SourceKind::radio, "radio:catalogued", station.ref, catalog::StreamKind::station)});
}

// Starts from the YouTube mix whatever the source, then overwrites three fields. The id therefore
// stays "yt:" even in the SoundCloud and Mixcloud cases; the title and creator stay too.
playback::StreamInfo info(SourceKind source, const std::string& link, bool live = false)
{
    playback::StreamInfo stream =
        playback::StreamInfo::from(ref(SourceKind::youtube, "yt:" + videoID, videoID, catalog::StreamKind::mix));
    stream.source = source;
    stream.link = link;
    stream.isLive = live;
    return stream;
}

} // namespace

TEST(StreamURLOpener, CatalogueStreamsKeepTheirStartOffset)
{
    // "&t=90" must arrive as 90.0 seconds beside the catalogue's id; the station link below
    // carries no offset and yields nullopt.
    auto video = Opener::resolve("https://www.youtube.com/watch?v=" + videoID + "&t=90", feed(), std::nullopt);
    ASSERT_TRUE(video);
    EXPECT_EQ(*video, Opener::Outcome(Opener::Catalog{*catalog::StreamID::fromRawValue("yt:" + videoID), 90.0}));

    auto station = Opener::resolve(stationURL, feed(), std::nullopt);
    ASSERT_TRUE(station);
    EXPECT_EQ(*station,
              Opener::Outcome(Opener::Catalog{*catalog::StreamID::fromRawValue("radio:catalogued"), std::nullopt}));
}

TEST(StreamURLOpener, PastedRadioOutsideTheCatalogueGetsAStableAdHocID)
{
    const std::string url = "https://other.example.org/radio.mp3";
    const auto genre = catalog::GenreID::fromRawValue("lo-fi");
    auto first = Opener::resolve(url, feed(), genre);
    auto second = Opener::resolve(url, feed(), std::nullopt);
    ASSERT_TRUE(first && second);
    // std::get throws if the outcome is a Catalog, so this also checks that the link was not
    // matched. The reference points into first.
    const auto& adHoc = std::get<Opener::AdHoc>(*first).ref;
    const std::string canonical = catalog::Canonicaliser::parse(url)->ref;
    // The id depends on the canonical link alone: a fixed prefix and the first 12 characters of
    // its SHA-256. Resolving the link again without a genre must give the same id.
    EXPECT_EQ(adHoc.id().rawValue(), "radio:pasted-" + core::FileDigest::sha256(canonical).substr(0, 12));
    EXPECT_EQ(std::get<Opener::AdHoc>(*second).ref.id(), adHoc.id());
    EXPECT_EQ(adHoc.title(), "other.example.org");
    EXPECT_EQ(adHoc.creator(), "other.example.org");
    EXPECT_EQ(adHoc.kind(), catalog::StreamKind::station);
    EXPECT_EQ(adHoc.genres(), std::vector<catalog::GenreID>{*genre});
    EXPECT_TRUE(std::get<Opener::AdHoc>(*second).ref.genres().empty());
}

TEST(StreamURLOpener, AdHocSiteStreams)
{
    // No scheme is given, and the link must still resolve. Nothing but the id is known of the
    // video, so it doubles as the title.
    auto video = Opener::resolve("youtu.be/zzzzzzzzzzz", feed(), std::nullopt);
    ASSERT_TRUE(video);
    const auto& adHoc = std::get<Opener::AdHoc>(*video);
    EXPECT_EQ(adHoc.ref.id().rawValue(), "yt:zzzzzzzzzzz");
    EXPECT_EQ(adHoc.ref.title(), "zzzzzzzzzzz");
    EXPECT_EQ(adHoc.ref.creator(), "YouTube");
    EXPECT_EQ(adHoc.ref.kind(), catalog::StreamKind::mix);
    EXPECT_FALSE(adHoc.startAt);
}

TEST(StreamURLOpener, Explanations)
{
    EXPECT_EQ(Opener::explanation(CanonicalError::unsupportedScheme("ftp")),
              "Only http and https links can be played.");
    EXPECT_EQ(Opener::explanation(CanonicalError::unrecognisedURL()),
              "That page isn't a single mix, track, live stream or station.");
    // Errors without a sentence of their own are wrapped around their description.
    EXPECT_EQ(Opener::explanation(CanonicalError::malformedURL()),
              "That link can't be played: " + CanonicalError::malformedURL().description() + ".");
    auto refused = Opener::resolve("ftp://x.example/a", feed(), std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(Opener::explanation(refused.error()), "Only http and https links can be played.");
}

TEST(CopyLink, OffsetsBySource)
{
    const std::string video = "https://www.youtube.com/watch?v=" + videoID;
    const std::string track = "https://soundcloud.com/a/b";
    struct Case {
        SourceKind source;
        std::string link;
        bool live;
        std::optional<double> position;
        std::string expected;
    };
    // Offsets are cut to whole seconds: 61.9 gives 61, while 0.5 gives 0 and so adds nothing. A
    // live stream, a missing position and an infinite one leave the link bare. SoundCloud takes
    // minutes and seconds, 125 = 2 * 60 + 5 giving 2:05, and Mixcloud takes no offset.
    const Case cases[] = {
        {SourceKind::youtube, video, false, 61.9, video + "&t=61s"},
        {SourceKind::youtube, video, false, 0.5, video},
        {SourceKind::youtube, video, false, std::nullopt, video},
        {SourceKind::youtube, video, true, 61.9, video},
        {SourceKind::youtube, video, false, std::numeric_limits<double>::infinity(), video},
        {SourceKind::soundcloud, track, false, 125, track + "#t=2:05"},
        {SourceKind::mixcloud, "https://www.mixcloud.com/a/b/", false, 125, "https://www.mixcloud.com/a/b/"},
    };
    for (const auto& c : cases) {
        auto link = shell::CopyLink::link(info(c.source, c.link, c.live), c.position);
        ASSERT_TRUE(link);
        EXPECT_EQ(link->url, c.expected);
        EXPECT_EQ(link->text, "Creator - Title " + c.expected);
    }
    // Without a link there is nothing to copy, even when a position is known.
    auto noLink = info(SourceKind::youtube, video);
    noLink.link.reset();
    EXPECT_FALSE(shell::CopyLink::link(noLink, 10));
    // Minutes run on past an hour, 3725 = 62 * 60 + 5, seconds are padded to two digits, and a
    // negative time counts as zero.
    EXPECT_EQ(shell::CopyLink::soundCloudTime(75), "1:15");
    EXPECT_EQ(shell::CopyLink::soundCloudTime(5), "0:05");
    EXPECT_EQ(shell::CopyLink::soundCloudTime(3725), "62:05");
    EXPECT_EQ(shell::CopyLink::soundCloudTime(-3), "0:00");
}

TEST(StreamURLPrompt, OffersOnlyLinksWorthPlaying)
{
    namespace Prompt = shell::StreamURLPrompt;
    EXPECT_EQ(Prompt::offeredLink(" \n\t" + stationURL + " \r\n"), stationURL);
    EXPECT_EQ(Prompt::offeredLink("youtu.be/" + videoID), "youtu.be/" + videoID);
    EXPECT_FALSE(Prompt::offeredLink("We should listen to some music tonight."));
    EXPECT_FALSE(Prompt::offeredLink("ftp://x.example/a"));
    // Both links have a scheme and host that are accepted above. They differ by a length of over
    // 2100 characters and by a byte that cannot occur in UTF-8.
    EXPECT_FALSE(Prompt::offeredLink("https://stream.example.net/" + std::string(2100, 'a')));
    EXPECT_FALSE(Prompt::offeredLink("https://stream.example.net/\xff"));
    EXPECT_FALSE(Prompt::offeredLink(""));
}
