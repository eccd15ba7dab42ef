/*
 * Generates indented feed text of a chosen size by appending to one string. largeFeed writes the
 * header, then the genres, then the streams, then a fixed engine section, and the helpers derive
 * each entry from its index alone. largeFeedOfSize turns a byte target into counts by measuring
 * one reference feed, then calls largeFeed. Streams pick their genres modulo the genre count, so
 * there must be at least one genre whenever there are streams.
 */
#include "LargeFeed.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include <fmt/format.h>

namespace catalogbench {

namespace {

// The shipped feed's streams in its order: two live videos and a mix, five live channels, a track,
// a cloud mix and eleven stations, with these counts of genres.
enum class Shape { liveVideo, mix, live, track, cloudMix, station };
// Read in parallel with genreCounts at the same index, so both tables must keep the same length
// and order. Stream 29 falls on 29 % 21 = 8: a track with three genres.
constexpr std::array<Shape, 21> shapes{
    Shape::liveVideo, Shape::mix,     Shape::liveVideo, Shape::live,    Shape::live,    Shape::live,    Shape::live,
    Shape::live,      Shape::track,   Shape::cloudMix,  Shape::station, Shape::station, Shape::station, Shape::station,
    Shape::station,   Shape::station, Shape::station,   Shape::station, Shape::station, Shape::station, Shape::station};
constexpr std::array<int, 21> genreCounts{4, 2, 1, 2, 3, 3, 1, 2, 3, 1, 3, 3, 2, 1, 2, 2, 1, 1, 1, 1, 1};

// Appends straight to the string without a temporary, and fmt::format_string has the format
// checked against the arguments at compile time.
template <typename... T>
void add(std::string& out, fmt::format_string<T...> format, T&&... args)
{
    fmt::format_to(std::back_inserter(out), format, std::forward<T>(args)...);
}

void appendGenre(std::string& out, int g, bool last)
{
    // Picks genres 4, 9, 14 and so on. Their season runs from December into January, so its end
    // comes before its start in the calendar.
    const bool seasonal = g % 5 == 4;
    // Literal braces are doubled here because this is a format string. The seasonal text is passed
    // as an argument and copied as it is, so its braces are single.
    fmt::format_to(std::back_inserter(out),
                   "      {{\n"
                   "        \"id\": \"genre-{:04}\",\n"
                   "        \"name\": \"Genre {} Lounge & Chill\",\n"
                   "        \"order\": {}{}\n"
                   "      }}{}\n",
                   g, g, (g + 1) * 10,
                   seasonal ? ",\n        \"surprise\": false,\n        \"season\": {\n          \"from\": "
                              "\"12-01\",\n          \"until\": \"01-06\"\n        }"
                            : "",
                   last ? "" : ",");
}

// Writes the members in three steps: the identity fields by shape, the genres, then the extra
// members by shape. The caller passes last so that the final entry gets no comma, which JSON would
// reject.
void appendStream(std::string& out, int i, int genres, bool last)
{
    const Shape shape = shapes[static_cast<std::size_t>(i) % shapes.size()];
    const int count = genreCounts[static_cast<std::size_t>(i) % genreCounts.size()];
    out += "      {\n";
    switch (shape) {
    // Both shapes are written alike here; the second switch tells them apart, with a live kind for
    // one and a duration for the other.
    case Shape::liveVideo:
    case Shape::mix:
        add(out, "        \"source\": \"youtube\",\n        \"ref\": \"v{:010}\",\n", i);
        add(out, "        \"title\": \"lofi hip hop radio {} - beats to relax/study to\",\n", i);
        add(out, "        \"creator\": \"Lofi Channel {}\",\n", i % 400);
        break;
    case Shape::live:
        add(out, "        \"source\": \"youtube-live\",\n        \"ref\": \"@LiveChannel{}\",\n", i);
        add(out, "        \"title\": \"Chill Radio {} - jazzy & lofi hip hop beats\",\n", i);
        add(out, "        \"creator\": \"Live Channel {}\",\n", i);
        break;
    case Shape::track:
        add(out, "        \"source\": \"soundcloud\",\n        \"ref\": \"artist-{}/track-{}\",\n", i % 500, i);
        add(out, "        \"title\": \"Flickermood {}\",\n        \"creator\": \"Artist {}\",\n", i, i % 500);
        break;
    case Shape::cloudMix:
        add(out, "        \"source\": \"mixcloud\",\n        \"ref\": \"dj-{}/party-time-{}\",\n", i % 500, i);
        add(out, "        \"title\": \"Party Time {}\",\n        \"creator\": \"DJ {}\",\n", i, i % 500);
        break;
    case Shape::station:
        add(out, "        \"id\": \"radio:station-{}\",\n        \"source\": \"radio\",\n", i);
        add(out, "        \"ref\": \"https://stream.radio{}.fm/mellow-128\",\n", i);
        add(out, "        \"title\": \"Radio {} Mellow Mix\",\n        \"creator\": \"Broadcaster {}\",\n", i, i % 700);
        add(out, "        \"homepage\": \"https://radio{}.fm/\",\n", i);
        break;
    }
    out += "        \"genres\": [\n";
    // Distinct genres while there are enough of them; the decoder folds any repeat.
    const int step = genres > 4 ? genres / 4 + 1 : 1;
    for (int k = 0; k < count; ++k)
        add(out, "          \"genre-{:04}\"{}\n", (i + k * step) % genres, k + 1 < count ? "," : "");
    // Ends without a comma or newline, because a shape may add nothing more. Each extra member
    // below therefore begins with its own comma.
    out += "        ]";
    switch (shape) {
    case Shape::liveVideo:
        out += ",\n        \"kind\": \"live\"";
        // The cycle of 21 is odd, so a position changes parity each round: streams 0 and 2 get the
        // weight, 21 and 23 don't.
        if (i % 2 == 0)
            out += ",\n        \"weight\": 2";
        break;
    case Shape::mix:
    case Shape::track:
        // Durations run from 600 to 7799 seconds; stream 1 gets 601.
        add(out, ",\n        \"durationSec\": {}", 600 + i % 7200);
        break;
    case Shape::live:
        // Leaves some live channels without a homepage: of streams 3 to 7, only 5 goes without.
        if (i % 3 != 2)
            add(out, ",\n        \"homepage\": \"https://live{}.tv/\"", i);
        break;
    case Shape::cloudMix:
        add(out, ",\n        \"homepage\": \"https://www.mixcloud.com/dj-{}/\"", i % 500);
        break;
    default:
        break;
    }
    add(out, "\n      }}{}\n", last ? "" : ",");
}

} // namespace

std::string largeFeed(int genres, int streams)
{
    std::string out;
    // An estimate that avoids repeated regrowth; the string still grows if it falls short. The
    // casts come before the products so that large counts don't overflow int.
    out.reserve(static_cast<std::size_t>(streams) * 340 + static_cast<std::size_t>(genres) * 120 + 1024);
    out += "{\n  \"schema\": 1,\n  \"revision\": 1,\n  \"generatedAt\": \"2026-12-15T00:00:00Z\",\n"
           "  \"expiresAt\": \"2027-06-15T00:00:00Z\",\n  \"catalog\": {\n    \"genres\": [\n";
    for (int g = 0; g < genres; ++g)
        appendGenre(out, g, g + 1 == genres);
    out += "    ],\n    \"streams\": [\n";
    for (int i = 0; i < streams; ++i)
        appendStream(out, i, genres, i + 1 == streams);
    // The canaries name streams 1 (a mix) and 8 (a track) as appendStream writes them, so a change
    // to the shape order or the ref formats must be carried over here. Both are present only from
    // nine streams up.
    out += "    ]\n  },\n  \"engine\": {\n    \"minAppVersion\": \"0.1.0\",\n    \"block\": [],\n"
           "    \"sources\": {\n      \"youtube\": true,\n      \"soundcloud\": true,\n      \"mixcloud\": true,\n"
           "      \"radio\": true\n    },\n    \"nightlyEscalation\": true,\n    \"fastStartRank\": [\n"
           "      \"radio\",\n      \"soundcloud\",\n      \"mixcloud\",\n      \"youtube\"\n    ],\n"
           "    \"canary\": [\n      \"yt:v0000000001\",\n      \"sc:artist-8/track-8\"\n    ]\n  }\n}\n";
    return out;
}

std::string largeFeedOfSize(std::size_t bytes)
{
    // Built and measured once per process, on the first call, and only its size is kept.
    static const std::size_t reference = largeFeed(2000, 20000).size();
    // Scales in floating point, as an integer ratio would be 0 for targets below the reference.
    // Half the reference size gives about 10,000 streams and 1,000 genres. Small targets round
    // down, so the next line raises both counts to at least 1.
    const auto streams = static_cast<int>(static_cast<double>(bytes) / static_cast<double>(reference) * 20000);
    return largeFeed(std::max(1, streams / 10), std::max(1, streams));
}

} // namespace catalogbench
