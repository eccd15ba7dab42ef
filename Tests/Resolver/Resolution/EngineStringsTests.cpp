/*
 * Pins which strings the `EngineStrings` checks accept as client lists, format selectors,
 * extractor arguments and host suffixes. Each test runs one list that must pass and one that must
 * fail, and prints the string that went wrong.
 */
#include "Resolver/Resolution/EngineStrings.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace resolver;

TEST(EngineStrings, ClientLists)
{
    for (const char* good : {"visionos", "visionos,tv_samsung", "a", "a_b,c"})
        EXPECT_TRUE(EngineStrings::isClientList(good)) << good;
    // Lower-case ASCII letters and underscores only, with no empty item between commas.
    for (const char* bad : {"", ",a", "a,", "a,,b", "a b", "Web", "web2", "a;b", "caf\u00e9"})
        EXPECT_FALSE(EngineStrings::isClientList(bad)) << bad;
}

TEST(EngineStrings, Formats)
{
    for (const char* good : {"bestaudio[ext=webm][format_id!*=drc]/bestaudio", "hls-192/http/bestaudio",
                             "bestaudio[protocol^=m3u8]", "a<=b>?:+,."})
        EXPECT_TRUE(EngineStrings::isFormat(good)) << good;
    // A dash is refused only in front, where the selector would look like an option; hls-192 above
    // is fine.
    for (const char* bad : {"", "-x", "best audio", "a;b", "a\"b", "a'b", "b\u00e9st", "a\tb", "a$b"})
        EXPECT_FALSE(EngineStrings::isFormat(bad)) << bad;
}

TEST(EngineStrings, ExtractorArgs)
{
    for (const char* good : {"soundcloud:formats=hls_aac", "a:b=c", "yt:k_k=1,2_x"})
        EXPECT_TRUE(EngineStrings::isExtractorArg(good)) << good;
    // Exactly one colon and one equals sign, in that order, with no part empty. Digits are allowed
    // in the value only: k=1,2_x passes, k1=v does not.
    for (const char* bad : {"Soundcloud:formats=hls_aac", ":k=v", "a:=v", "a:k=", "a:k=V", "a=k:v", "a:k=v;b=c",
                            "a:k=v=w", "a:k:x=v", "akv", "a1:k=v", "a:k1=v"})
        EXPECT_FALSE(EngineStrings::isExtractorArg(bad)) << bad;
}

TEST(EngineStrings, HostSuffixes)
{
    const std::string label63(63, 'a');
    const std::string label64(64, 'a');
    // Three labels of 63, three dots and 61 more make 189 + 3 + 61 = 253. With one more b the last
    // label is 62, still within the label limit, so only the total length can refuse it.
    std::string long253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b'); // 253 bytes
    ASSERT_EQ(long253.size(), 253u);
    for (const std::string& good : {std::string("googlevideo.com"), std::string("a-b.c0"), label63 + ".com", long253})
        EXPECT_TRUE(EngineStrings::isHostSuffix(good)) << good;
    for (const std::string& bad : {std::string(""), std::string("com"), std::string(".a.com"), std::string("a.com."),
                                   std::string("a..com"), std::string("A.com"), std::string("-a.com"),
                                   std::string("a-.com"), std::string("a_b.com"), label64 + ".com", long253 + "b"})
        EXPECT_FALSE(EngineStrings::isHostSuffix(bad)) << bad;
}
