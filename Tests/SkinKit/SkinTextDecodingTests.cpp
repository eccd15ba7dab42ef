/*
 * Checks the conversion of raw skin text bytes to UTF-8. Decoding drops a leading UTF-8 mark,
 * keeps bytes that are valid UTF-8 and reads the rest as Windows-1252, so any input gives some
 * text. The code page table is compared byte by byte with ICU. The separate repair step keeps
 * UTF-8 as it is and puts U+FFFD in place of ill-formed parts.
 */
#include <memory>

#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include "SkinKit/Text/SkinTextDecoding.hpp"

using namespace skinkit;

TEST(SkinTextDecoding, Cases)
{
    struct Case {
        std::string bytes;
        std::string text;
    };
    // Some literals are split because a hex escape would swallow a following letter such as a. The
    // last case gives its lengths because it holds a zero byte: 4 bytes go in and 6 come out, as
    // the first two characters each take two bytes in UTF-8.
    const Case cases[] = {
        {"", ""},
        {"\xEF\xBB\xBF", ""},
        {"\xEF\xBB\xBF[Text]", "[Text]"},
        {"Caf\xC3\xA9", "Caf\u00E9"},
        {"\x43\x61\x66\xE9", "Caf\u00E9"},
        // A mark before bytes that are not UTF-8 is gone, not read as three cp1252 characters.
        {"\xEF\xBB\xBF\xE9", "\u00E9"},
        {"\x80\x9F", "\u20AC\u0178"},
        // The five undefined bytes become the C1 controls of the same number.
        {"\x81\x8D\x8F\x90\x9D", "\u0081\u008D\u008F\u0090\u009D"},
        // UTF-16 is not recognised: its mark goes through the code page like any other bytes.
        {std::string("\xFF\xFE"
                     "a\0",
                     4),
         std::string("\u00FF\u00FE"
                     "a\0",
                     6)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SkinTextDecoding::decode(c.bytes), c.text);
}

TEST(SkinTextDecoding, Windows1252MatchesICU)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, void (*)(UConverter*)> converter(ucnv_open("windows-1252", &status), ucnv_close);
    ASSERT_TRUE(U_SUCCESS(status));
    for (int b = 0; b < 256; ++b) {
        // These five bytes have no character in the code page; the test above fixes what they
        // become.
        if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D)
            continue;
        const char in = static_cast<char>(b);
        UChar buffer[4];
        status = U_ZERO_ERROR;
        // The converter is shared by all rounds, so state left by one byte must not reach the
        // next.
        ucnv_reset(converter.get());
        const int32_t n = ucnv_toUChars(converter.get(), buffer, 4, &in, 1, &status);
        ASSERT_TRUE(U_SUCCESS(status)) << b;
        ASSERT_EQ(n, 1) << b;
        const std::string ours = SkinTextDecoding::fromWindows1252(std::string(1, in));
        // One UTF-16 unit takes at most three bytes in UTF-8, so eight are enough. The string is
        // built from the reported length, not from a terminator.
        char expected[8];
        int32_t length = 0;
        UErrorCode s2 = U_ZERO_ERROR;
        u_strToUTF8(expected, 8, &length, buffer, 1, &s2);
        EXPECT_EQ(ours, std::string(expected, static_cast<std::size_t>(length))) << b;
    }
}

TEST(SkinTextDecoding, Repair)
{
    struct Case {
        std::string bytes;
        std::string text;
    };
    // A cut-off but valid start counts as one part, so F0 9F 98 gives one mark. In ED A0 80 the
    // second byte may not follow ED, so each of the three bytes is replaced alone. C0 can never
    // start a character. The last case is a real U+FFFD and passes unchanged.
    const Case cases[] = {
        {"ok", "ok"},
        {"a\xFF"
         "b",
         "a\uFFFD"
         "b"},
        // One replacement per maximal ill-formed subpart.
        {"\xE2\x82", "\uFFFD"},
        {"\xE2\x82"
         "A",
         "\uFFFD"
         "A"},
        {"\xF0\x9F\x98", "\uFFFD"},
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
        {"\xC0\xAF", "\uFFFD\uFFFD"},
        {"\xEF\xBF\xBD", "\uFFFD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SkinTextDecoding::repair(c.bytes), c.text);
}
