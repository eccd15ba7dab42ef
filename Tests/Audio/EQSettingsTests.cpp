/*
 * Tests the equaliser settings and the headroom rule that limits their preamp. Settings are
 * normalised on construction and on decoding, which gives the rest of the code ten bands within 12
 * dB, though the fields can still be written directly afterwards. Headroom is either off or a cap
 * on the total boost. The last test joins the two by working out the preamp that is really applied
 * from the peak of the bands' response.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/EQHeadroom.hpp"
#include "Audio/EQSettings.hpp"
#include "Core/Json.hpp"

using audio::EQHeadroom;
using audio::EQSettings;

namespace {

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

nlohmann::json parse(const char* text)
{
    return nlohmann::json::parse(text);
}

} // namespace

TEST(EQSettings, ClampsGains)
{
    struct Case {
        float input;
        float expected;
    };
    // Infinity is too large and goes to the limit, while NaN has no direction and becomes 0. A
    // plain min and max chain could let NaN through, depending on the order of its arguments.
    for (const Case& c : std::vector<Case>{{20, 12},
                                           {-30, -12},
                                           {notANumber, 0},
                                           {5.5f, 5.5f},
                                           {12, 12},
                                           {-12, -12},
                                           {std::numeric_limits<float>::infinity(), 12}}) {
        EXPECT_EQ(EQSettings::clamp(c.input), c.expected) << c.input;
    }
}

TEST(EQSettings, InitialiserNormalisesBands)
{
    // Twelve bands are cut to the first ten and three are filled up with zeros. Each value is
    // cleaned separately, so a NaN in one band leaves its neighbours alone.
    const std::vector<float> twelve{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(EQSettings(true, 0, twelve).bands, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(EQSettings(true, 0, {1, 2, 3}).bands, (std::vector<float>{1, 2, 3, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(EQSettings(true, 0, {notANumber, 30, -40}).bands, (std::vector<float>{0, 12, -12, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(EQSettings(true, 20, {}).preamp, 12);
    EXPECT_EQ(EQSettings(true, -30, {}).preamp, -12);
    EXPECT_EQ(EQSettings(true, notANumber, {}).preamp, 0);
}

TEST(EQSettings, FlatnessIgnoresEnabled)
{
    EQSettings settings = EQSettings::flat();
    EXPECT_TRUE(settings.enabled);
    EXPECT_TRUE(settings.isFlat());
    // Flat describes the gains alone; turning the equaliser off neither makes settings flat nor
    // stops them being so.
    settings.enabled = false;
    EXPECT_TRUE(settings.isFlat());
    settings.bands[3] = 0.5f;
    EXPECT_FALSE(settings.isFlat());
    EXPECT_FALSE(EQSettings(true, 1, {}).isFlat());
    // Writing the field directly bypasses the padding of the constructor, so the flatness test
    // must cope with fewer than ten bands. No bands means no gain.
    settings.bands.clear();
    EXPECT_TRUE(settings.isFlat());
}

TEST(EQSettings, NegativeZeroPreampEqualsAndHashesAlike)
{
    // 0.0 and -0.0 compare equal but have different bits. Equal settings must hash alike or hashed
    // containers would miss them, so the hash cannot use the raw bits unchanged.
    const EQSettings positive(true, 0.0f, {});
    const EQSettings negative(true, -0.0f, {});
    EXPECT_EQ(positive, negative);
    EXPECT_EQ(std::hash<EQSettings>{}(positive), std::hash<EQSettings>{}(negative));
    EXPECT_NE(positive, EQSettings(false, 0, {}));
}

TEST(EQSettings, DecodesWithDefaultsAndClamping)
{
    // Absent fields take the flat defaults, including enabled being true, so an empty object is
    // valid input.
    auto empty = EQSettings::fromJson(parse("{}"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, EQSettings::flat());

    // Numbers out of range are corrected as in the constructor, not refused: -30 becomes -12 and
    // two bands become ten.
    auto partial = EQSettings::fromJson(parse(R"({"enabled": false, "preamp": -30, "bands": [1, 2]})"));
    ASSERT_TRUE(partial);
    EXPECT_FALSE(partial->enabled);
    EXPECT_EQ(partial->preamp, -12);
    EXPECT_EQ(partial->bands, (std::vector<float>{1, 2, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(EQSettings, RefusesWrongTypes)
{
    // Leniency ends at types. A number is not a boolean, a quoted number is not a number, one bad
    // element spoils the whole band list, and the top level must be an object.
    for (const char* text :
         {R"({"enabled": 1})", R"({"preamp": "3"})", R"({"bands": 3})", R"({"bands": [1, "x"]})", "[]"}) {
        auto decoded = EQSettings::fromJson(parse(text));
        ASSERT_FALSE(decoded) << text;
        EXPECT_EQ(decoded.error().kind, audio::DecodingError::Kind::typeMismatch) << text;
    }
}

TEST(EQSettings, JsonRoundTripWritesFloatsShortest)
{
    // 0.1f widened to double would print as 0.10000000149011612. The writer has to give the
    // shortest text that still reads back to the same float, or saved files would fill with such
    // digits.
    const EQSettings settings(false, 0.1f, {1.5f, -3.2f});
    auto text = core::Json::write(settings.toJson());
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, R"({"bands":[1.5,-3.2,0,0,0,0,0,0,0,0],"enabled":false,"preamp":0.1})");
    auto back = EQSettings::fromJson(nlohmann::json::parse(*text));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, settings);
}

TEST(EQHeadroom, JsonForms)
{
    // The single key names the case and its object holds the payload, so off still carries an
    // empty object. The default is a cap of 6 dB.
    EXPECT_EQ(*core::Json::write(EQHeadroom::defaultValue().toJson()), R"({"cap":{"maxBoostDB":6}})");
    EXPECT_EQ(*core::Json::write(EQHeadroom::off().toJson()), R"({"off":{}})");
    EXPECT_EQ(*EQHeadroom::fromJson(parse(R"({"cap":{"maxBoostDB":3.5}})")), EQHeadroom::cap(3.5f));
    EXPECT_EQ(*EQHeadroom::fromJson(parse(R"({"off":{}})")), EQHeadroom::off());
}

TEST(EQHeadroom, RefusesZeroOrSeveralCases)
{
    // Exactly one known key is required. An unknown key counts as none, which is why the third
    // text gives the same error as the empty object.
    for (const char* text : {"{}", R"({"cap":{"maxBoostDB":6},"off":{}})", R"({"other":{}})"}) {
        auto decoded = EQHeadroom::fromJson(parse(text));
        ASSERT_FALSE(decoded) << text;
        EXPECT_EQ(decoded.error().kind, audio::DecodingError::Kind::typeMismatch);
        EXPECT_EQ(decoded.error().description(), "Invalid number of keys found, expected one.");
    }
    // Here the case is recognised but its value is absent, so the error is of another kind than
    // for a wrong number of cases.
    auto missing = EQHeadroom::fromJson(parse(R"({"cap":{}})"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, audio::DecodingError::Kind::keyNotFound);
}

TEST(EQHeadroom, EqualityAndHash)
{
    EXPECT_EQ(EQHeadroom::cap(0.0f), EQHeadroom::cap(-0.0f));
    EXPECT_EQ(std::hash<EQHeadroom>{}(EQHeadroom::cap(0.0f)), std::hash<EQHeadroom>{}(EQHeadroom::cap(-0.0f)));
    EXPECT_NE(EQHeadroom::cap(6), EQHeadroom::off());
    EXPECT_NE(EQHeadroom::cap(6), EQHeadroom::cap(5));
    // The off case has a fixed hash of 0; changing it breaks this test even if equality still
    // holds.
    EXPECT_EQ(std::hash<EQHeadroom>{}(EQHeadroom::off()), 0u);
}

TEST(EQHeadroom, AppliedPreamp)
{
    struct Case {
        const char* name;
        EQHeadroom headroom;
        EQSettings settings;
        float expected;
        float tolerance;
    };
    // The limit is the cap minus the peak of the bands, and the lower of limit and preamp wins.
    // One band at +12 gives 6 - 12 = -6, and ten give 6 - 34.04 = -28.04. With everything cut the
    // limit is above 0, yet the preamp stays 0, as the cap never raises it. A preamp of -9 is
    // already under -6 and is kept, and nothing goes below -96.
    const std::vector<Case> cases{
        {"flat under the cap", EQHeadroom::defaultValue(), EQSettings::flat(), 0, 0},
        {"one band +12", EQHeadroom::defaultValue(), EQSettings(true, 0, {12}), -6, 1e-4f},
        {"all bands +12", EQHeadroom::defaultValue(), EQSettings(true, 0, std::vector<float>(10, 12)), -28.04f, 0.01f},
        {"all bands -12", EQHeadroom::defaultValue(), EQSettings(true, 0, std::vector<float>(10, -12)), 0, 0},
        {"preamp below the limit", EQHeadroom::defaultValue(), EQSettings(true, -9, {12}), -9, 0},
        {"off keeps a boosted preamp", EQHeadroom::off(), EQSettings(true, 12, std::vector<float>(10, 12)), 12, 0},
        {"cap of -100 floors at -96", EQHeadroom::cap(-100), EQSettings::flat(), -96, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.headroom.appliedPreamp(c.settings), c.expected, c.tolerance) << c.name;
}
