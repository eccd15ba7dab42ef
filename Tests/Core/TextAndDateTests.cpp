/*
 * Checks the text and time helpers: grapheme counting, ISO 8601 reading and writing, UTF-8
 * validation with a Windows-1252 fallback, trimming, and clock arithmetic. Much of it is tables of
 * input and expected value, where a failing row streams its input into the message so that it can
 * be told apart. The tests share no state. The clock cases work from fixed dates, save for one
 * comparison with the real system clock.
 */
#include "Core/Graphemes.hpp"
#include "Core/Iso8601.hpp"
#include "Core/TimeSource.hpp"
#include "Core/Utf8.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace core;

TEST(Graphemes, CountsClustersNotBytesOrCodePoints)
{
    struct Case {
        std::string text;
        size_t count;
    };
    // The accented e is 3 bytes and 2 code points, the flag 8 bytes and 2 code points, the joined
    // pair 11 bytes and 3 code points; all are one cluster.
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"e\xcc\x81", 1},                                    // e + combining acute
        {"\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa", 1},             // regional indicators DE
        {"\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9", 1}, // ZWJ sequence
        {"\r\n", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Graphemes::count(c.text), c.count) << c.text;
    // The limit counts clusters: "a" is one and "e" with its accent the second, so four bytes come
    // back and only "z" is cut.
    EXPECT_EQ(Graphemes::prefix("ae\xcc\x81z", 2), "ae\xcc\x81");
    EXPECT_EQ(Graphemes::prefix("ab", 5), "ab");
    EXPECT_EQ(Graphemes::count(std::string(100000, 'x')), 100000u);
}

TEST(Iso8601, WritesWholeSecondsZuluAndReadsOffsets)
{
    const Date d = dateFromSeconds(1700000000.75);
    // The fraction .75 is dropped, not rounded; rounding would give 22:13:21.
    EXPECT_EQ(Iso8601::format(d), "2023-11-14T22:13:20Z");
    EXPECT_EQ(Iso8601::parse("2023-11-14T22:13:20Z"), dateFromSeconds(1700000000));
    // The offset is taken off to reach UTC: 23:13:20 at +01:00 is 22:13:20Z, the same instant as
    // above.
    EXPECT_EQ(Iso8601::parse("2023-11-14T23:13:20+01:00"), dateFromSeconds(1700000000));
    EXPECT_EQ(Iso8601::parse("2023-11-14T22:13:20.5Z"), dateFromSeconds(1700000000.5));
    // The strings fail in turn for a missing time, a missing zone, month 13, 30 February, trailing
    // text, a space in place of the T, and hour 24. The last two are well formed, but their years
    // are refused as too far from 1970.
    for (const char* bad : {"", "2023-11-14", "2023-11-14T22:13:20", "2023-13-01T00:00:00Z", "2023-02-30T00:00:00Z",
                            "2023-11-14T22:13:20Zjunk", "2023-11-14 22:13:20Z", "2023-11-14T24:00:00Z",
                            "6222-01-01T00:00:00Z", "1600-01-01T00:00:00Z"})
        EXPECT_FALSE(Iso8601::parse(bad)) << bad;
}

TEST(Utf8, RejectsOverlongsSurrogatesAndTruncation)
{
    EXPECT_TRUE(Utf8::isValid("plain \xc3\xa9 \xf0\x9f\x8e\xb5"));
    // In order: an overlong "/", the surrogate U+D800, U+110000 just past the last code point, a
    // three-byte sequence without its last byte, and a lone continuation byte.
    for (const char* bad : {"\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "\x80"})
        EXPECT_FALSE(Utf8::isValid(bad)) << bad;
}

TEST(Utf8, KeepsUtf8AndReadsOtherBytesAsWindows1252)
{
    struct Case {
        std::string bytes;
        std::string text;
    };
    // Byte literals are split where a letter such as c or e follows a hex escape, because the
    // escape would swallow it as another digit. Strings holding a NUL need an explicit length, or
    // they would end there.
    const Case cases[] = {
        {"", ""},
        {"Plain ASCII - 1", "Plain ASCII - 1"},
        // Valid UTF-8 stays byte for byte, C1 controls and NUL too.
        {"Ünïcødé Straße – Café Niño 🎵", "Ünïcødé Straße – Café Niño 🎵"},
        {std::string("a\xc2\x85\0b", 5), std::string("a\xc2\x85\0b", 5)},
        // Latin-1, as a mount without a charset sends it (the dash came through as an entity).
        {"\xdcn\xef"
         "c\xf8"
         "d\xe9 Stra\xdf"
         "e &#8211; Caf\xe9 Ni\xf1o",
         "Ünïcødé Straße &#8211; Café Niño"},
        {"\xa0\xa9\xbf\xc0\xff", "\u00a0©¿Àÿ"},
        // Windows-1252's letters and signs in 0x80-0x9F, and the five it leaves undefined.
        {"\x80\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8e", "€‚ƒ„…†‡ˆ‰Š‹ŒŽ"},
        {"\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9a\x9b\x9c\x9e\x9f", "‘’“”•–—˜™š›œžŸ"},
        {"\x81\x8d\x8f\x90\x9d", "\ufffd\ufffd\ufffd\ufffd\ufffd"},
        {"It\x92s \x93"
         "Caf\xe9\x94 \x96 \x80 5",
         "It’s “Café” – € 5"},
        // One bad byte makes the whole text Windows-1252: its UTF-8 pairs read as two letters.
        {"Caf\xc3\xa9 Ni\xf1o", "CafÃ© Niño"},
        {"abc\xe2\x82", "abcâ‚"},
        {"\xc0\xaf \xed\xa0\x80", "À¯ í\u00a0€"},
    };
    for (const auto& c : cases) {
        const std::string text = Utf8::fromUtf8OrWindows1252(c.bytes);
        EXPECT_EQ(text, c.text) << c.bytes;
        EXPECT_TRUE(Utf8::isValid(text)) << c.bytes;
    }
    // Bytes below 0x80 are valid UTF-8 by themselves and the rest take the fallback; both ways the
    // result must be valid UTF-8.
    for (int b = 0; b < 256; ++b)
        EXPECT_TRUE(Utf8::isValid(Utf8::fromUtf8OrWindows1252(std::string(1, static_cast<char>(b))))) << b;
}

TEST(TimeSource, FakeClockMovesBothWays)
{
    FakeTimeSource clock(dateFromSeconds(100));
    clock.advance(-50.5);
    EXPECT_DOUBLE_EQ(secondsSince1970(clock.now()), 49.5);
    // set() replaces the time instead of adding to it, so the earlier 49.5 leaves no trace.
    clock.set(dateFromSeconds(10));
    EXPECT_DOUBLE_EQ(secondsSince1970(clock.now()), 10);
    SystemTimeSource system(Environment{{"VARDLE_HOME", "/x"}});
    EXPECT_EQ(system.offset, 0);
    // The one-second tolerance covers the time that passes between the two clock reads.
    EXPECT_LE(std::chrono::abs(system.now() - std::chrono::system_clock::now()), std::chrono::seconds(1));
}

TEST(TimeSource, MovesAreHeldAtTheEndsOfTheClock)
{
    const Date start = dateFromSeconds(1800000000);
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double seconds;
        Date moved;
        Date deadline;
    };
    // A deadline never lies before the start, so backward moves give start there. NaN moves
    // nothing, and the smallest positive double is less than a tick. The size of the move counts
    // on its own: start - 9.3e9 s would be about -7.5e9 s, yet Date::min() is expected.
    const std::vector<Case> cases = {
        {90.5, dateFromSeconds(1800000090.5), dateFromSeconds(1800000090.5)},
        {-90.5, dateFromSeconds(1799999909.5), start},
        {0, start, start},
        {1e308, Date::max(), Date::max()},
        {9.3e9, Date::max(), Date::max()},
        {-1e308, Date::min(), start},
        {-9.3e9, Date::min(), start},
        {inf, Date::max(), Date::max()},
        {-inf, Date::min(), start},
        {nan, start, start},
        {-nan, start, start},
        {std::numeric_limits<double>::denorm_min(), start, start},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(addSeconds(start, c.seconds), c.moved) << c.seconds;
        EXPECT_EQ(deadlineAfter(start, c.seconds), c.deadline) << c.seconds;
    }
    // A move that only just fits is made; one tick more is held.
    const double room = secondsSince1970(Date::max()) - 1800000000;
    // The result must lie below the end and above that of a move one second shorter, which shows
    // that it was computed and not held too early.
    EXPECT_LT(addSeconds(start, room - 1), Date::max());
    EXPECT_GT(addSeconds(start, room - 1), addSeconds(start, room - 2));
    EXPECT_EQ(addSeconds(Date::max(), 1e-9), Date::max());
    EXPECT_EQ(addSeconds(Date::min(), -1e-9), Date::min());
    EXPECT_EQ(dateFromSeconds(1e300), Date::max());
    EXPECT_EQ(dateFromSeconds(-1e300), Date::min());
    // Infinity gives the epoch here, unlike the finite 1e300 above and unlike addSeconds(), which
    // holds it at the end.
    EXPECT_EQ(dateFromSeconds(inf), Date{});
}

TEST(Utf8, TrimStopsAtKeptCodePointsAndInvalidBytes)
{
    auto space = [](char32_t c) { return c == U' ' || c == U'\u3000'; };
    EXPECT_EQ(Utf8::trim("  a b \xe3\x80\x80", space), "a b");
    EXPECT_EQ(Utf8::trim("   ", space), "");
    // The byte 0xFF decodes to no code point, so the predicate cannot claim it and trimming stops
    // there from both sides.
    EXPECT_EQ(Utf8::trim(" \xff ", space), "\xff");
}
