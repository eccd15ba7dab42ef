// The creation options, merging, and the per-file option map.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "MPV/LoadFileOptions.hpp"
#include "MPV/MPVOptions.hpp"

using mpv::LoadFileOptions;
using mpv::LoadFileOptionsError;
using mpv::MPVOption;

// Pins the options a client is created with, the merging of overrides into them, and the per-file
// map that LoadFileOptions builds. optionMap checks the fields and gives either a map of option
// texts or one error; the tests that expect a map go through mapOf, and the failing cases call
// optionMap directly. The order of the creation options is checked by index, because merging keeps
// an option's place.
TEST(MPVOptions, DefaultsFor0351)
{
    const auto& d = mpv::MPVOptions::defaults();
    ASSERT_EQ(d.size(), 26u);
    EXPECT_EQ(d[0], MPVOption("config", "no"));
    EXPECT_EQ(d[1], MPVOption("load-scripts", "no"));
    EXPECT_EQ(d[2], MPVOption("osc", "no"));
    EXPECT_EQ(d[5], MPVOption("load-osd-console", "no"));
    EXPECT_EQ(d[6], MPVOption("load-auto-profiles", "no"));
    EXPECT_EQ(d[7], MPVOption("vid", "no"));
    EXPECT_EQ(d[10], MPVOption("ao", "pcm"));
    EXPECT_EQ(d[17], MPVOption("af", ""));
    EXPECT_EQ(d[15], MPVOption("volume", "100"));
    EXPECT_EQ(d.back(), MPVOption("msg-level", "all=warn"));
    // insert reports false for a name already present. Repeats matter because merged replaces only
    // the first entry of a name, so a second default would survive an override.
    std::set<std::string> names;
    for (const auto& o : d)
        EXPECT_TRUE(names.insert(o.name).second) << o.name;
    EXPECT_FALSE(names.contains("media-controls"));
    EXPECT_EQ(mpv::MPVOptions::observedProperties().size(), 11u);
    EXPECT_EQ(mpv::MPVOptions::observedProperties().back(), "idle-active");
}

TEST(MPVOptions, Merged)
{
    // volume keeps its place at index 15 and takes the later of its two overrides, 90. new-one is
    // not in the 26 defaults and goes to the end, at index 26, for 27 in all.
    auto m =
        mpv::MPVOptions::merged(mpv::MPVOptions::defaults(), {{"volume", "80"}, {"new-one", "x"}, {"volume", "90"}});
    ASSERT_EQ(m.size(), 27u);
    EXPECT_EQ(m[15], MPVOption("volume", "90"));
    EXPECT_EQ(m[26], MPVOption("new-one", "x"));
    // Only the first "a" is replaced; the second stays as it was.
    auto twice = mpv::MPVOptions::merged({{"a", "1"}, {"a", "2"}}, {{"a", "3"}});
    EXPECT_EQ(twice, (std::vector<MPVOption>{{"a", "3"}, {"a", "2"}}));
}

namespace {
// A refused set of options is recorded as a failure and gives an empty map, so a following at()
// throws instead of reading an unset result.
std::map<std::string, std::string> mapOf(const LoadFileOptions& o)
{
    auto m = o.optionMap();
    EXPECT_TRUE(m) << m.error().rendering();
    return m ? *m : std::map<std::string, std::string>{};
}
} // namespace

TEST(LoadFileOptions, HeadersSortedAndCommasEscaped)
{
    LoadFileOptions o;
    // The header list is joined with commas, so a comma inside a value gets a backslash. A
    // backslash already in a value is left alone, as A shows.
    o.httpHeaders = {{"X-B", "one,two"}, {"Referer", "https://a.example/"}, {"A", "\\x"}};
    EXPECT_EQ(mapOf(o).at("http-header-fields"), "A: \\x,Referer: https://a.example/,X-B: one\\,two");
    EXPECT_TRUE(LoadFileOptions{}.optionMap()->empty());
}

TEST(LoadFileOptions, Fields)
{
    LoadFileOptions o;
    o.userAgent = "UA/1";
    // An empty title is still a title: the option is sent with an empty text, not left out.
    o.mediaTitle = "";
    // Whole seconds are written with a decimal, so 90 becomes 90.0.
    o.start = 90;
    o.httpProxy = "http://127.0.0.1:8080";
    auto m = mapOf(o);
    EXPECT_EQ(m.at("user-agent"), "UA/1");
    EXPECT_EQ(m.at("force-media-title"), "");
    EXPECT_EQ(m.at("start"), "90.0");
    EXPECT_EQ(m.at("http-proxy"), "http://127.0.0.1:8080");
    EXPECT_EQ(LoadFileOptions::positionText(0), "0.0");
    EXPECT_EQ(LoadFileOptions::positionText(12.25), "12.25");
}

TEST(LoadFileOptions, FirstFailureWins)
{
    using E = LoadFileOptionsError;
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        LoadFileOptions options;
        E error;
    };
    std::vector<Case> cases;
    // Each case starts from default options and changes one field, so nothing else can cause the
    // error. The generic parameter lets each case pass its own lambda.
    auto add = [&](auto change, E error) {
        LoadFileOptions o;
        change(o);
        cases.push_back({o, error});
    };
    // Both headers are bad, and the one reported is the value of A, although Bad Name is written
    // first.
    add([](auto& o) { o.httpHeaders = {{"Bad Name", "v"}, {"A", "x\ny"}}; }, E::invalidValue("x\ny"));
    add([](auto& o) { o.httpHeaders = {{"Bad Name", "v"}}; }, E::invalidHeaderName("Bad Name"));
    add([](auto& o) { o.httpHeaders = {{"", "v"}}; }, E::invalidHeaderName(""));
    add([](auto& o) { o.userAgent = "a\rb"; }, E::invalidValue("a\rb"));
    // The length is given because a string built from the literal alone would stop at the zero
    // byte.
    add([](auto& o) { o.mediaTitle = std::string("a\0b", 3); }, E::invalidValue(std::string("a\0b", 3)));
    add([](auto& o) { o.start = -1; }, E::invalidValue("start=-1.0"));
    add([=](auto& o) { o.start = nan; }, E::invalidValue("start=nan"));
    add([=](auto& o) { o.start = inf; }, E::invalidValue("start=inf"));
    // The scheme is compared with its case, and only plain http is accepted: the upper-case form
    // is refused, and so is https.
    add([](auto& o) { o.httpProxy = "HTTP://p:1"; }, E::invalidValue("HTTP://p:1"));
    add([](auto& o) { o.httpProxy = "https://p:1"; }, E::invalidValue("https://p:1"));
    // The next four cases break the lavf rules one at a time: an upper-case name, an empty value,
    // a space and a comma. These options are later joined with commas, so a comma in a value would
    // start another option.
    add([](auto& o) { o.lavf = {{"Reconnect", "1"}}; }, E::invalidLavfOption("Reconnect=1"));
    add([](auto& o) { o.lavf = {{"reconnect", ""}}; }, E::invalidLavfOption("reconnect="));
    add([](auto& o) { o.lavf = {{"headers", "a b"}}; }, E::invalidLavfOption("headers=a b"));
    add([](auto& o) { o.lavf = {{"headers", "a,b"}}; }, E::invalidLavfOption("headers=a,b"));
    add([](auto& o) { o.extra = {{"cache-secs", "3\n"}}; }, E::invalidValue("3\n"));
    // Only the player's own per-file options may be set through `extra`.
    add([](auto& o) { o.extra = {{"stream-record", "/tmp/x"}}; }, E::invalidValue("stream-record=/tmp/x"));
    add([](auto& o) { o.extra = {{"stream-dump", "/tmp/x"}}; }, E::invalidValue("stream-dump=/tmp/x"));
    add([](auto& o) { o.extra = {{"scripts", "/tmp/x.lua"}}; }, E::invalidValue("scripts=/tmp/x.lua"));
    // The joined lavf text cannot be set whole through extra, which would go round the checks on
    // the lavf field.
    add(
        [](auto& o) {
            o.extra = {{"stream-lavf-o", "protocol_whitelist=file"}};
        },
        E::invalidValue("stream-lavf-o=protocol_whitelist=file"));
    for (const auto& c : cases) {
        auto m = c.options.optionMap();
        ASSERT_FALSE(m) << c.error.rendering();
        EXPECT_EQ(m.error(), c.error);
    }
    LoadFileOptions negativeZero;
    // Negative zero is not less than zero, so it passes the check that refuses -1.
    negativeZero.start = -0.0;
    EXPECT_TRUE(negativeZero.optionMap());
}

TEST(LoadFileOptions, ExtraOptionsReplaceEarlierEntries)
{
    LoadFileOptions o;
    o.start = 5;
    // Extra entries go in last and in order, so start becomes 7 instead of the field's 5, and the
    // second cache-secs wins.
    o.extra = {{"start", "7"}, {"cache-secs", "30"}, {"cache-secs", "31"}, {"demuxer-max-back-bytes", "8MiB"}};
    auto m = mapOf(o);
    EXPECT_EQ(m.at("start"), "7");
    EXPECT_EQ(m.at("cache-secs"), "31");
    EXPECT_EQ(m.at("demuxer-max-back-bytes"), "8MiB");
}

TEST(LoadFileOptions, Presets)
{
    auto radio = mapOf(LoadFileOptions::radio());
    EXPECT_EQ(radio,
              (std::map<std::string, std::string>{{"stream-lavf-o", "reconnect_streamed=1,reconnect_delay_max=10"}}));
    // The size given fills both the request size and the short seek size, and the lavf entries
    // keep the order of their list.
    EXPECT_EQ(mapOf(LoadFileOptions::progressive(1'048'576)).at("stream-lavf-o"),
              "request_size=1048576,short_seek_size=1048576,reconnect=1,reconnect_streamed=1,reconnect_delay_max=10");
    EXPECT_EQ(LoadFileOptions::progressive(-3).lavf[0].value, "-3");
}

TEST(LoadFileOptions, Equality)
{
    LoadFileOptions a, b;
    // The same headers inserted in a different order still compare equal. The lavf options are a
    // list, so there the order counts.
    a.httpHeaders.emplace("A", "1");
    a.httpHeaders.emplace("B", "2");
    b.httpHeaders.emplace("B", "2");
    b.httpHeaders.emplace("A", "1");
    EXPECT_EQ(a, b);
    a.lavf = {{"x", "1"}, {"y", "2"}};
    b.lavf = {{"y", "2"}, {"x", "1"}};
    EXPECT_NE(a, b);
}
