/*
 * Decodes small engine sections written as JSON text and checks the outcome against a previous
 * configuration. The text goes through json() to EngineConfig::decode together with that
 * configuration, and the result carries the merged config plus a list of issues, which texts()
 * turns into strings for exact comparison. A refused value leaves the previous one in place and
 * adds an issue. The remaining tests call the source lookups, the EngineValidation predicates and
 * the JSON form of EnginePin directly.
 */
#include "Catalog/EngineConfig.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

using namespace catalog;

namespace {

// A parse failure is recorded with EXPECT, because ASSERT macros can only be used in functions
// returning void. The caller goes on with a default JSONValue, so later checks may fail after this
// message.
JSONValue json(std::string_view text)
{
    auto value = JSONValue::parse(text);
    EXPECT_TRUE(value) << text;
    return value.value_or(JSONValue());
}

// Keeps the order of the issues, so one vector comparison in a test covers their number, order and
// wording together.
std::vector<std::string> texts(const std::vector<EngineIssue>& issues)
{
    std::vector<std::string> out;
    for (const auto& issue : issues)
        out.push_back(issue.description());
    return out;
}

// Sets minAppVersion, pin, block and canary to values that differ from the defaults. A decode that
// fell back to the defaults instead of the previous configuration would therefore show up as a
// difference in the tests that use it.
EngineConfig previousWithPin()
{
    EngineConfig c = EngineConfig::defaults();
    c.minAppVersion = "1.2.3";
    c.pin = EnginePin{"2025.01.15", std::string(64, 'a')};
    c.block = {"2024.12.01"};
    c.canary = {*StreamID::make(SourceKind::youtube, "jfKfPfyJRdk")};
    return c;
}

} // namespace

TEST(EngineConfig, Defaults)
{
    const auto& d = EngineConfig::defaults();
    EXPECT_FALSE(d.minAppVersion);
    EXPECT_FALSE(d.pin);
    EXPECT_TRUE(d.block.empty());
    EXPECT_EQ(d.sources.size(), 4u);
    // The live source has no switch of its own by default; isSourceEnabled then answers with the
    // switch of the youtube source.
    EXPECT_FALSE(d.sources.contains(SourceKind::youtubeLive));
    EXPECT_TRUE(d.nightlyEscalation);
    EXPECT_EQ(d.fastStartRank, (std::vector<SourceKind>{SourceKind::radio, SourceKind::soundcloud, SourceKind::mixcloud,
                                                        SourceKind::youtube}));
    EXPECT_EQ(d.clients, (std::vector<std::string>{"visionos", "visionos,tv_samsung"}));
    EXPECT_EQ(d.format(SourceKind::youtube),
              "bestaudio[ext=webm][format_id!*=drc]/bestaudio[format_id!*=drc]/bestaudio");
    EXPECT_EQ(d.format(SourceKind::youtubeLive), "bestaudio[protocol^=m3u8]/worst[protocol^=m3u8]");
    EXPECT_EQ(d.format(SourceKind::soundcloud), "hls_aac_160k/hls_aac_96k/bestaudio");
    EXPECT_EQ(d.format(SourceKind::mixcloud), "hls-192/http/bestaudio");
    // Radio has no selector, and a formats member naming it is refused as an unknown source.
    EXPECT_EQ(d.format(SourceKind::radio), std::nullopt);
    EXPECT_EQ(d.extractorArgs.at(SourceKind::soundcloud), (std::vector<std::string>{"soundcloud:formats=hls_aac"}));
    EXPECT_EQ(d.mediaHosts.size(), 4u);
    // The built-in hosts and format selectors have to pass the validators too, so an edit that
    // breaks a default fails here.
    for (const auto& host : d.mediaHosts)
        EXPECT_TRUE(EngineValidation::isValidMediaHost(host)) << host;
    for (const auto& [source, format] : d.formats)
        EXPECT_TRUE(EngineValidation::isValidFormat(format)) << format;
    EXPECT_TRUE(d.canary.empty());
}

TEST(EngineConfig, AbsentEmptyAndNullSections)
{
    const auto previous = previousWithPin();
    // A null pointer stands for a document without an engine section. It and the empty object
    // below both return the previous configuration unchanged and raise no issue.
    auto absent = EngineConfig::decode(nullptr, previous);
    EXPECT_EQ(absent.config, previous);
    EXPECT_TRUE(absent.issues.empty());

    const auto empty = json("{}");
    auto none = EngineConfig::decode(&empty, previous);
    EXPECT_EQ(none.config, previous);
    EXPECT_TRUE(none.issues.empty());

    for (const char* text : {"null", "[]", "\"x\"", "3"}) {
        const auto value = json(text);
        auto result = EngineConfig::decode(&value, previous);
        EXPECT_EQ(result.config, previous) << text;
        // The issue concerns the section itself, so its path is empty and the colon follows
        // directly on the "engine." prefix.
        EXPECT_EQ(texts(result.issues), (std::vector<std::string>{"engine.: not an object"})) << text;
    }
}

// One member at a time: the issue text it gives (empty: accepted) and whether the field changed.
TEST(EngineConfig, MemberRefusalsToTheByte)
{
    struct Row {
        const char* engine;
        const char* issue;
    };
    // A version part may have six digits but not seven, and eight client lists pass where nine do
    // not, although the issue text quotes only the pattern. Nine extractor arguments are refused
    // in the same way. An empty list is accepted for block and canary but refused for clients,
    // mediaHosts and fastStartRank. In ["radio", "tv", "radio"] the repeat is reported and not the
    // unknown name, so the list's shape is judged before its names. A member with an unknown name
    // raises no issue.
    const Row rows[] = {
        {R"({"minAppVersion": 5})", "engine.minAppVersion: not major.minor.patch"},
        {R"({"minAppVersion": "1.2"})", "engine.minAppVersion: not major.minor.patch"},
        {R"({"minAppVersion": "1.2.1234567"})", "engine.minAppVersion: not major.minor.patch"},
        {R"({"minAppVersion": "123456.0.1"})", ""},
        {R"({"pin": {"version": "2025.02.01", "sha256": "ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef0123456789"}})",
         "engine.pin: needs a YYYY.MM.DD version and a lower-case hex sha256"},
        {R"({"pin": {"version": "2025.2.1", "sha256": "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789"}})",
         "engine.pin: needs a YYYY.MM.DD version and a lower-case hex sha256"},
        {R"({"pin": "2025.02.01"})", "engine.pin: needs a YYYY.MM.DD version and a lower-case hex sha256"},
        {R"({"pin": {"version": "2025.02.01.3", "sha256": "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789"}})",
         ""},
        {R"({"block": ["2025.01.01", "latest"]})", "engine.block: every entry must be a YYYY.MM.DD version"},
        {R"({"block": "2025.01.01"})", "engine.block: every entry must be a YYYY.MM.DD version"},
        {R"({"block": []})", ""},
        {R"({"sources": []})", "engine.sources: not an object"},
        {R"({"sources": {"YouTube": true}})", "engine.sources.YouTube: unknown source"},
        {R"({"sources": {"radio": "yes"}})", "engine.sources.radio: not a boolean"},
        {R"({"nightlyEscalation": 1})", "engine.nightlyEscalation: not a boolean"},
        {R"({"fastStartRank": []})", "engine.fastStartRank: must be a non-empty list of distinct sources"},
        {R"({"fastStartRank": ["radio", "tv", "radio"]})",
         "engine.fastStartRank: must be a non-empty list of distinct sources"},
        {R"({"fastStartRank": ["radio", 3]})", "engine.fastStartRank: must be a non-empty list of distinct sources"},
        {R"({"fastStartRank": ["tv"]})", "engine.fastStartRank: unknown source"},
        {R"({"clients": ["a","b","c","d","e","f","g","h","i"]})",
         "engine.clients: every entry must match ^[a-z_]+(,[a-z_]+)*$"},
        {R"({"clients": ["web ios"]})", "engine.clients: every entry must match ^[a-z_]+(,[a-z_]+)*$"},
        {R"({"clients": ["Web"]})", "engine.clients: every entry must match ^[a-z_]+(,[a-z_]+)*$"},
        {R"({"clients": []})", "engine.clients: every entry must match ^[a-z_]+(,[a-z_]+)*$"},
        {R"({"clients": ["web,"]})", "engine.clients: every entry must match ^[a-z_]+(,[a-z_]+)*$"},
        {R"({"clients": ["a","b","c","d","e","f","g","web_safari,tv"]})", ""},
        {R"({"formats": 1})", "engine.formats: not an object"},
        {R"({"formats": {"youtube": "-x"}})", "engine.formats.youtube: invalid format selector"},
        {R"({"formats": {"youtube": "best audio"}})", "engine.formats.youtube: invalid format selector"},
        {R"({"formats": {"radio": "best"}})", "engine.formats.radio: unknown source"},
        {R"({"formats": {"tv": "best"}})", "engine.formats.tv: unknown source"},
        {R"({"extractorArgs": []})", "engine.extractorArgs: not an object"},
        {R"({"extractorArgs": {"radio": []}})", "engine.extractorArgs.radio: unknown source"},
        {R"({"extractorArgs": {"youtube": "youtube:player_client=Web"}})",
         "engine.extractorArgs.youtube: every entry must match ^[a-z]+:[a-z_]+=[a-z0-9_,]+$"},
        {R"({"extractorArgs": {"youtube": ["a:b=c","a:b=c","a:b=c","a:b=c","a:b=c","a:b=c","a:b=c","a:b=c","a:b=c"]}})",
         "engine.extractorArgs.youtube: every entry must match ^[a-z]+:[a-z_]+=[a-z0-9_,]+$"},
        {R"({"mediaHosts": []})", "engine.mediaHosts: every entry must be a lower-case DNS suffix"},
        {R"({"mediaHosts": ["example.org."]})", "engine.mediaHosts: every entry must be a lower-case DNS suffix"},
        {R"({"mediaHosts": ["Example.org"]})", "engine.mediaHosts: every entry must be a lower-case DNS suffix"},
        {R"({"mediaHosts": ["org"]})", "engine.mediaHosts: every entry must be a lower-case DNS suffix"},
        {R"({"mediaHosts": ["cdn.example.org"]})", ""},
        {R"({"canary": "yt:jfKfPfyJRdk"})", "engine.canary: not a list of strings"},
        {R"({"canary": ["yt:jfKfPfyJRdk", 1]})", "engine.canary: not a list of strings"},
        {R"({"canary": ["yt:jfKfPfyJRdk", "radio:fip"]})", "engine.canary: every entry must be a non-radio stream id"},
        {R"({"canary": ["tv:jfKfPfyJRdk"]})", "engine.canary: every entry must be a non-radio stream id"},
        {R"({"canary": []})", ""},
        {R"({"unknown": 1})", ""},
    };
    const auto previous = previousWithPin();
    for (const auto& row : rows) {
        const auto value = json(row.engine);
        auto result = EngineConfig::decode(&value, previous);
        if (*row.issue) {
            EXPECT_EQ(texts(result.issues), (std::vector<std::string>{row.issue})) << row.engine;
            EXPECT_EQ(result.config, previous) << row.engine; // a refusal keeps the previous value
        } else {
            // Accepted rows are checked for the absence of issues only; the next test looks at
            // resulting values.
            EXPECT_TRUE(result.issues.empty()) << row.engine;
        }
    }
}

TEST(EngineConfig, AcceptedMembersReplaceOrMerge)
{
    const auto previous = previousWithPin();
    const auto value = json(R"({
        "minAppVersion": null, "pin": null, "block": ["2025.03.01"],
        "sources": {"soundcloud": false, "bogus": true},
        "nightlyEscalation": false, "fastStartRank": ["youtube", "radio"],
        "clients": ["web_safari"], "formats": {"mixcloud": "http"},
        "extractorArgs": {"youtube": "youtube:player_client=web", "soundcloud": []},
        "mediaHosts": ["cdn.example.org"], "canary": []})");
    auto result = EngineConfig::decode(&value, previous);
    // The unknown key is refused by itself: soundcloud, in the same object, is still switched off
    // below. A refusal inside sources does not reject the whole member.
    EXPECT_EQ(texts(result.issues), (std::vector<std::string>{"engine.sources.bogus: unknown source"}));
    const auto& c = result.config;
    // An explicit null clears minAppVersion and pin, unlike an absent member, which keeps the
    // previous 1.2.3 and the previous pin.
    EXPECT_FALSE(c.minAppVersion);
    EXPECT_FALSE(c.pin);
    EXPECT_EQ(c.block, (std::vector<std::string>{"2025.03.01"}));
    EXPECT_EQ(c.sources.at(SourceKind::soundcloud), false);
    // Not named in the section, so this switch and the next two keep their previous value: sources
    // is merged key by key.
    EXPECT_EQ(c.sources.at(SourceKind::youtube), true);
    EXPECT_EQ(c.sources.at(SourceKind::mixcloud), true);
    EXPECT_EQ(c.sources.at(SourceKind::radio), true);
    EXPECT_FALSE(c.nightlyEscalation);
    EXPECT_EQ(c.fastStartRank, (std::vector<SourceKind>{SourceKind::youtube, SourceKind::radio}));
    EXPECT_EQ(c.clients, (std::vector<std::string>{"web_safari"}));
    EXPECT_EQ(c.format(SourceKind::mixcloud), "http");
    EXPECT_EQ(c.format(SourceKind::youtube), previous.format(SourceKind::youtube));
    // A bare string is taken as a list with one entry.
    EXPECT_EQ(c.extractorArgs.at(SourceKind::youtube), (std::vector<std::string>{"youtube:player_client=web"}));
    // An empty list is a valid value here and stays under its key; at() would throw if the key had
    // been removed.
    EXPECT_TRUE(c.extractorArgs.at(SourceKind::soundcloud).empty());
    EXPECT_EQ(c.mediaHosts, (std::vector<std::string>{"cdn.example.org"}));
    EXPECT_TRUE(c.canary.empty());
}

TEST(EngineConfig, IssuesFollowMemberOrder)
{
    // The members are written neither alphabetically nor in the expected order. The issues still
    // come out as minAppVersion, pin, clients, canary, so their order does not depend on the
    // document.
    const auto value = json(R"({"canary": 1, "pin": 1, "minAppVersion": 1, "clients": 1})");
    auto result = EngineConfig::decode(&value, EngineConfig::defaults());
    EXPECT_EQ(texts(result.issues),
              (std::vector<std::string>{"engine.minAppVersion: not major.minor.patch",
                                        "engine.pin: needs a YYYY.MM.DD version and a lower-case hex sha256",
                                        "engine.clients: every entry must match ^[a-z_]+(,[a-z_]+)*$",
                                        "engine.canary: not a list of strings"}));
}

TEST(EngineConfig, SourceSwitchesFallBackToThePlatform)
{
    EngineConfig c = EngineConfig::defaults();
    c.sources = {};
    EXPECT_TRUE(c.isSourceEnabled(SourceKind::youtubeLive));
    c.sources = {{SourceKind::youtube, false}};
    EXPECT_FALSE(c.isSourceEnabled(SourceKind::youtube));
    EXPECT_FALSE(c.isSourceEnabled(SourceKind::youtubeLive));
    EXPECT_TRUE(c.isSourceEnabled(SourceKind::radio));
    // An entry for the live source itself takes precedence over the youtube switch, which is still
    // false.
    c.sources[SourceKind::youtubeLive] = true;
    EXPECT_TRUE(c.isSourceEnabled(SourceKind::youtubeLive));
}

TEST(EngineConfig, FastStartPosition)
{
    EngineConfig c = EngineConfig::defaults();
    c.fastStartRank = {SourceKind::radio, SourceKind::youtube, SourceKind::soundcloud};
    // A source that is not ranked gets the length of the list, 3 here, and so sorts behind the
    // ranked positions 0 to 2.
    EXPECT_EQ(c.fastStartPosition(SourceKind::mixcloud), 3u);
    EXPECT_EQ(c.fastStartPosition(SourceKind::youtubeLive), 1u);
    EXPECT_EQ(c.fastStartPosition(SourceKind::radio), 0u);
    c.fastStartRank = {SourceKind::youtubeLive};
    // The fallback goes one way only: youtube does not borrow the position of the live source and
    // gets the list length, 1.
    EXPECT_EQ(c.fastStartPosition(SourceKind::youtube), 1u);
}

TEST(EngineValidation, Patterns)
{
    using namespace EngineValidation;
    EXPECT_TRUE(isValidAppVersion("0.1.0"));
    EXPECT_FALSE(isValidAppVersion("0.1.0-dev"));
    EXPECT_FALSE(isValidAppVersion("1..0"));
    EXPECT_TRUE(isValidEngineVersion("2025.10.22"));
    EXPECT_TRUE(isValidEngineVersion("2025.10.22.123456"));
    EXPECT_FALSE(isValidEngineVersion("2025.10.22."));
    EXPECT_FALSE(isValidEngineVersion("25.10.22"));
    EXPECT_TRUE(isValidSHA256(std::string(64, '0')));
    EXPECT_FALSE(isValidSHA256(std::string(63, '0')));
    // The length limit is 128 characters; both strings match the character pattern, so only the
    // length decides.
    EXPECT_FALSE(isValidClientList(std::string(129, 'a')));
    EXPECT_TRUE(isValidClientList(std::string(128, 'a')));
    EXPECT_FALSE(isValidClientList(",web"));
    EXPECT_TRUE(isValidFormat("ba[abr<=?128]/best"));
    EXPECT_FALSE(isValidFormat(std::string(257, 'b')));
    EXPECT_FALSE(isValidFormat(""));
    EXPECT_TRUE(isValidExtractorArg("youtube:player_client=web,tv"));
    // Each of the three parts around the colon and the equals sign must be non-empty; this line
    // and the next two leave out one each.
    EXPECT_FALSE(isValidExtractorArg("youtube:player_client="));
    EXPECT_FALSE(isValidExtractorArg(":a=b"));
    EXPECT_FALSE(isValidExtractorArg("a:=b"));
    EXPECT_FALSE(isValidMediaHost("-a.example.org"));
    EXPECT_FALSE(isValidMediaHost("a..org"));
    EXPECT_FALSE(isValidMediaHost(std::string(64, 'a') + ".org"));
    EXPECT_TRUE(isValidMediaHost(std::string(63, 'a') + ".org"));
}

TEST(EnginePin, CodesWithItsKeys)
{
    // The conversion to and from JSON does not validate: "ab" is no valid sha256 and still makes
    // the round trip. The keys come out sorted, sha256 before version, because nlohmann::json
    // keeps object members in an ordered map.
    nlohmann::json j = EnginePin{"2025.01.01", "ab"};
    EXPECT_EQ(j.dump(), R"({"sha256":"ab","version":"2025.01.01"})");
    EXPECT_EQ(j.get<EnginePin>(), (EnginePin{"2025.01.01", "ab"}));
    EXPECT_EQ((EngineIssue{"sources.x", "unknown source"}).description(), "engine.sources.x: unknown source");
}
