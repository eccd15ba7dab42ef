/*
 * Checks the INI reader on small documents, comparing the whole parsed result so that stray
 * sections or keys also fail. The table covers line endings, headers, comments, letter case and
 * quotes; the second test tries the quote stripping directly.
 */
#include <gtest/gtest.h>

#include "SkinKit/Text/IniParser.hpp"

using namespace skinkit;

TEST(IniParser, Documents)
{
    struct Case {
        const char* name;
        std::string text;
        IniDocument expected;
    };
    // Section and key names are lower-cased while values keep their case. A repeated header starts
    // its section afresh, but a repeated key only replaces its value. A second = ends the value,
    // so "#00FF00=junk" keeps just the colour.
    const Case cases[] = {
        {"key up to the first =", "[Text]\nNormal = #00FF00=junk\n", {{"text", {{"normal", "#00FF00"}}}}},
        {"comment", "[a]\n;x=1\n", {{"a", {}}}},
        {"blank before ;", "[a]\n ;x=1\n", {{"a", {{";x", "1"}}}}},
        {"# and // are keys", "[a]\n#k=1\n//k=2\n", {{"a", {{"#k", "1"}, {"//k", "2"}}}}},
        {"second header empties the section",
         "[Text]\nNormal=#111111\n[TEXT]\nCurrent=#222222\n",
         {{"text", {{"current", "#222222"}}}}},
        {"later value wins", "[a]\nk=1\nK=2\n", {{"a", {{"k", "2"}}}}},
        {"CR alone ends lines", "[a]\rk=1\r\r[b]\rj=2", {{"a", {{"k", "1"}}}, {"b", {{"j", "2"}}}}},
        {"CR LF", "[a]\r\nk=1\r\n", {{"a", {{"k", "1"}}}}},
        {"property before a header is dropped", "k=1\n[a]\n", {{"a", {}}}},
        {"blank name", "[ ]\nk=v\n", {{"", {{"k", "v"}}}}},
        {"inner ] stays", "[a]b]  \n", {{"a]b", {}}}},
        {"header-like property", "[s]\n[a=b]\n", {{"s", {{"[a", "b]"}}}}},
        {"no header", "k=1\nj=2\n", {}},
        {"full lower-casing", "[\u00C4RGER]\n\u0130K=1\n", {{"\u00E4rger", {{"i\u0307k", "1"}}}}},
        {"quotes",
         "[q]\na=\"x\"\nb='x'\nc=\"x'\nd=\"x\ne=x'\nf=\"\ng=\" x \"\nh=\"\u0301x\"\n",
         {{"q",
           {{"a", "x"}, {"b", "x"}, {"c", "x"}, {"d", "x"}, {"e", "x"}, {"f", ""}, {"g", " x "}, {"h", "\"\u0301x"}}}}},
        {"blank-only line is ignored", "[a]\n   \nk=1\n", {{"a", {{"k", "1"}}}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IniParser::parse(c.text), c.expected) << c.name;
}

TEST(IniParser, StripQuotes)
{
    // At most one quote goes from each end, so three single quotes leave one. A lone quote leaves
    // nothing.
    EXPECT_EQ(IniParser::stripQuotes("\"a\"b\""), "a\"b");
    EXPECT_EQ(IniParser::stripQuotes("'"), "");
    EXPECT_EQ(IniParser::stripQuotes("''"), "");
    EXPECT_EQ(IniParser::stripQuotes("'''"), "'");
    EXPECT_EQ(IniParser::stripQuotes(""), "");
    // A quote followed by a combining accent counts as another character and stays.
    EXPECT_EQ(IniParser::stripQuotes("x\"\u0301"), "x\"\u0301");
}
