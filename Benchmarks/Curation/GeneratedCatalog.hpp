// Generated inputs of the maintenance benchmarks: a source catalogue of 40 genre files with 60
// streams each (radio stations, mixes and live channels, with follow and discover rules) in the
// genre-file layout, and a feed of about 2 MiB in the indented layout of "feed.json".
#pragma once

#include <fmt/format.h>

#include <string>
#include <vector>

namespace curationbench {

// Formats JSON text from running numbers, with nothing random, so each call gives the same bytes
// and runs stay comparable. For the source catalogue, genreFiles calls genreFile per genre, which
// writes the header and the rules and fills the stream list from streamLine. indentedFeed stands
// apart: it writes a whole feed document with its own numbers of genres and streams. Commas are
// placed by hand, so an edit must leave the last element of each list without one.
inline constexpr int genreCount = 40;
inline constexpr int streamsPerGenre = 60;

// Returns one stream entry as a single line of JSON, without indent or comma, which genreFile
// adds. The remainder of i by 6 chooses the kind, so 60 entries hold 10 each of radio, live,
// SoundCloud and Mixcloud, and 20 of YouTube, which takes remainders 4 and 5.
inline std::string streamLine(int genre, int i)
{
    // Numbers run on from genre to genre, which keeps the refs distinct over the whole catalogue:
    // entry 5 of genre 2 is 2 * 60 + 5 = 125 and becomes v0000000125.
    const int n = genre * streamsPerGenre + i;
    switch (i % 6) {
    case 0:
        return fmt::format(
            R"({{"id": "radio:station-{0}", "source": "radio", "ref": "https://ice{1}.somafm.com/station{0}-128-mp3", "title": "Station {0}", "creator": "Broadcaster {1}", "homepage": "https://somafm.com/station{0}/"}})",
            n, n % 7);
    case 1:
        return fmt::format(
            R"({{"source": "youtube-live", "ref": "@channel{0}", "kind": "live", "title": "Live channel {0}", "creator": "Channel {0}"}})",
            n);
    case 2:
        return fmt::format(
            R"({{"source": "soundcloud", "ref": "artist{1}/set-{0}", "title": "Set {0}", "creator": "Artist {1}", "durationSec": {2}}})",
            n, n % 50, 3600 + n);
    case 3:
        return fmt::format(
            R"({{"source": "mixcloud", "ref": "DJ{1}/mix-{0}", "title": "Mix {0} – späte Stunde", "creator": "DJ {1}", "durationSec": {2}, "weight": 1.5}})",
            n, n % 40, 4000 + n);
    default:
        return fmt::format(
            R"({{"source": "youtube", "ref": "v{0:010}", "title": "Long mix {0}", "creator": "Mixer {1}", "durationSec": {2}}})",
            n, n % 30, 5400 + n);
    }
}

// genres/genre-<g>.json
inline std::string genreFile(int genre)
{
    std::string text =
        fmt::format("{{\n  \"id\": \"genre-{0}\",\n  \"name\": \"Genre {0}\",\n  \"order\": {1},\n", genre, genre * 10);
    // Ten of the 40 genres, 0, 4 and so on to 36, get a season, and it crosses the turn of the
    // year. This is a plain literal and not a format string, so its braces stand single where the
    // formatted lines double them.
    if (genre % 4 == 0)
        text += "  \"season\": {\"from\": \"12-01\", \"until\": \"01-06\"},\n";
    text += fmt::format("  \"discover\": {{\"about\": \"Long sets of genre {0}, one or two hours, no talk.\", "
                        "\"queries\": [\"genre {0} mix\", \"genre {0} dj set\", \"genre {0} live\"], \"keep\": 20}},\n",
                        genre);
    text += "  \"follow\": [\n";
    text += fmt::format(
        "    {{\"source\": \"mixcloud\", \"account\": \"label{0}\", \"match\": \"(?i)genre {0}\", \"keep\": 3}},\n",
        genre);
    // The doubled braces come out single, so the file holds the template {title}, which refers to
    // the group named title in the pattern.
    text += fmt::format("    {{\"source\": \"youtube\", \"account\": \"@label{0}\", \"parse\": \"^(?<creator>.+) - "
                        "(?<title>.+)$\", \"title\": \"{{title}}\", \"keep\": 5}}\n",
                        genre);
    text += "  ],\n  \"streams\": [\n";
    for (int i = 0; i < streamsPerGenre; ++i)
        text += "    " + streamLine(genre, i) + (i + 1 < streamsPerGenre ? ",\n" : "\n");
    text += "  ]\n}\n";
    return text;
}

// The position in the result is the genre's number, and the benchmarks name their files by that
// position. The texts are generated anew at each call, so callers keep the result.
inline std::vector<std::string> genreFiles()
{
    std::vector<std::string> files;
    for (int g = 0; g < genreCount; ++g)
        files.push_back(genreFile(g));
    return files;
}

// A feed of about 2 MiB, indented as json.dumps(indent=2) writes it.
inline std::string indentedFeed()
{
    std::string text = "{\n  \"schema\": 1,\n  \"revision\": 7,\n  \"generatedAt\": \"2026-12-15T00:00:00Z\",\n  "
                       "\"expiresAt\": \"2027-03-15T00:00:00Z\",\n  \"catalog\": {\n    \"genres\": [\n";
    for (int g = 0; g < 20; ++g)
        text += fmt::format("      {{\n        \"id\": \"genre-{0}\",\n        \"name\": \"Genre {0}\",\n        "
                            "\"order\": {1}\n      }}{2}\n",
                            g, g * 10, g + 1 < 20 ? "," : "");
    text += "    ],\n    \"streams\": [\n";
    // An entry takes about 260 bytes on average, so 2,097,152 / 260 gives 8,065 entries. If the
    // layout of an entry changes, the divisor has to follow for the feed to stay near 2 MiB.
    const int streams = 2 * 1024 * 1024 / 260;
    for (int i = 0; i < streams; ++i) {
        // Every fourth entry is a radio station. As the genre is i % 20 and 4 divides 20, stations
        // fall only into genres 3, 7, 11, 15 and 19.
        if (i % 4 == 3)
            text += fmt::format(
                "      {{\n        \"id\": \"radio:station-{0}\",\n        \"source\": \"radio\",\n        \"ref\": "
                "\"https://s{0}.somafm.com/live\",\n        \"title\": \"Station {0}\",\n        \"creator\": \"Radio "
                "{1}\",\n        \"genres\": [\n          \"genre-{2}\"\n        ],\n        \"homepage\": "
                "\"https://somafm.com/s{1}/\"\n      }}",
                i, i % 50, i % 20);
        else
            text += fmt::format(
                "      {{\n        \"source\": \"youtube\",\n        \"ref\": \"v{0:010}\",\n        \"title\": \"Mix "
                "{0} "
                "\u00e9t\u00e9\",\n        \"creator\": \"DJ {1}\",\n        \"genres\": [\n          \"genre-{2}\"\n "
                "       ],\n        \"durationSec\": {3},\n        \"weight\": 1.5\n      }}",
                i, i % 300, i % 20, 3600 + i);
        text += i + 1 < streams ? ",\n" : "\n";
    }
    text += "    ]\n  },\n  \"engine\": {\n    \"pin\": null\n  }\n}\n";
    return text;
}

} // namespace curationbench
