// The order-preserving JSON value: the parser's exact errors, number texts, escapes, printers,
// edits and byte-exact round trips of files in the printer's layout.
#include "Catalog/Curation/OrderedJSON.hpp"

#include "Support/TestFiles.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using curation::OrderedJSON;

namespace {

// Returns "parsed" for valid input, so accepted and refused texts can share one table.
std::string errorOf(std::string_view input)
{
    auto parsed = OrderedJSON::parse(input);
    return parsed ? std::string("parsed") : parsed.error().description();
}

// On bad input it records a failure and returns a default value, so the calling test goes on
// without dereferencing a failed result.
OrderedJSON parsed(std::string_view input)
{
    auto value = OrderedJSON::parse(input);
    EXPECT_TRUE(value) << input << ": " << (value ? "" : value.error().description());
    return value ? *value : OrderedJSON();
}

// Gives count opening brackets and as many closing ones: nested(2) is "[[]]".
std::string nested(int count)
{
    return std::string(static_cast<std::size_t>(count), '[') + std::string(static_cast<std::size_t>(count), ']');
}

} // namespace

TEST(OrderedJSONParse, ExactErrors)
{
    // Offsets count bytes from zero. A number is taken as one run of number characters and faulted
    // at its start, so "[1-2]" fails at byte 1 and "01" at byte 0, while "truex" reads a full
    // literal and fails at the rest. A duplicate key is reported just past its closing quote, here
    // byte 10. Depth 64 is accepted, and the 65th bracket fails at its own byte, 64. The byte
    // order mark is a separate literal because a hex escape would swallow the 1 after it.
    const struct {
        std::string input;
        std::string description;
    } cases[] = {
        {"", "JSON error at byte 0: unexpected end"},
        {" \t\r\n", "JSON error at byte 4: unexpected end"},
        {"{", "JSON error at byte 1: expected a key"},
        {"[", "JSON error at byte 1: unexpected end"},
        {"[1,]", "JSON error at byte 3: invalid value"},
        {R"({"a":1,})", "JSON error at byte 7: expected a key"},
        {R"({"a":1,"a":2})", R"(JSON error at byte 10: duplicate key "a")"},
        {"truex", "JSON error at byte 4: trailing characters"},
        {"\xEF\xBB\xBF"
         "1",
         "JSON error at byte 0: invalid value"},
        {"01", "JSON error at byte 0: invalid value"},
        {"+1", "JSON error at byte 0: invalid value"},
        {"1.", "JSON error at byte 0: invalid value"},
        {".5", "JSON error at byte 0: invalid value"},
        {"--", "JSON error at byte 0: invalid value"},
        {"[1-2]", "JSON error at byte 1: invalid value"},
        {"tru", "JSON error at byte 0: invalid literal"},
        {"[nul]", "JSON error at byte 1: invalid literal"},
        {R"({"a" 1})", "JSON error at byte 5: expected ':'"},
        {R"({"a":1 "b":2})", "JSON error at byte 7: expected ',' or '}'"},
        {"[1 2]", "JSON error at byte 3: expected ',' or ']'"},
        {"[1,", "JSON error at byte 3: unexpected end"},
        {R"({"a":1,)", "JSON error at byte 7: expected a key"},
        {R"({"a":1)", "JSON error at byte 6: unexpected end"},
        {R"("abc)", "JSON error at byte 4: unterminated string"},
        {R"("a\)", "JSON error at byte 3: unexpected end"},
        {R"("a\x")", "JSON error at byte 4: invalid escape"},
        {R"("\u12")", "JSON error at byte 3: invalid \\u escape"},
        {R"("\u12g4")", "JSON error at byte 3: invalid \\u escape"},
        {nested(64), "parsed"},
        {nested(65), "JSON error at byte 64: nested too deeply"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(c.input), c.description) << c.input;
}

TEST(OrderedJSONParse, StringFaults)
{
    // Invalid UTF-8 is reported where the plain run ends, not at the bad byte: at the backslash
    // when an escape follows, and one past the closing quote otherwise. The bytes ED A0 80 encode
    // a surrogate, which UTF-8 forbids. A high surrogate without its partner fails right after its
    // digits, at byte 7, but when a complete wrong escape follows, the offset lies past that one,
    // at byte 13. A low surrogate on its own counts as an invalid escape.
    const struct {
        std::string input;
        std::string description;
    } cases[] = {
        {"\"ab\x1f\"", "JSON error at byte 3: control character in string"},
        // An overlong "/" before an escape, then before the closing quote.
        {"\"\xC0\xAF\\n\"", "JSON error at byte 3: invalid UTF-8"},
        {"\"x\xC0\xAF\"", "JSON error at byte 5: invalid UTF-8"},
        {"\"\xED\xA0\x80\"", "JSON error at byte 5: invalid UTF-8"},
        {R"("\ud83c")", "JSON error at byte 7: unpaired surrogate"},
        {R"("\ud83cx")", "JSON error at byte 7: unpaired surrogate"},
        {R"("\ud83c\u0041")", "JSON error at byte 13: unpaired surrogate"},
        {R"("\ud83c\uzz")", "JSON error at byte 9: invalid \\u escape"},
        {R"("\udc00")", "JSON error at byte 7: invalid \\u escape"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(c.input), c.description) << c.input;
}

TEST(OrderedJSONParse, DuplicateKeysAreFoundByCanonicalForm)
{
    // The first key is one code point, the second an e with a combining accent. They are
    // canonically equal, so they clash although their bytes differ, and the message shows the
    // second spelling.
    EXPECT_EQ(errorOf("{\"\xC3\xA9\": 1, \"e\xCC\x81\": 2}"), "JSON error at byte 15: duplicate key \"e\xCC\x81\"");
    // Escapes are decoded before keys are compared, so the escaped spellings clash in the same
    // way.
    EXPECT_EQ(errorOf(R"({"\u00e9": 1, "e\u0301": 2})"), "JSON error at byte 23: duplicate key \"e\xCC\x81\"");
    // Keys need to be unique within one object, not across nested ones.
    EXPECT_EQ(errorOf(R"({"a": {"k": 1}, "b": {"k": 2}})"), "parsed");
    // Past the point where a set takes over from the linear scan.
    std::string many = "{";
    for (int i = 0; i < 40; ++i)
        many += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
    // many.size() is the offset of the repeated key's opening quote, and the key with its quotes
    // takes 5 bytes, so the error lies just past it.
    EXPECT_EQ(errorOf(many + "\"k39\": 0}"),
              "JSON error at byte " + std::to_string(many.size() + 5) + ": duplicate key \"k39\"");
    EXPECT_EQ(errorOf(many + "\"k40\": 0}"), "parsed");
}

TEST(OrderedJSONNumbers, TextsSurvive)
{
    // A number keeps its source text. Going through a double would lose the spelling of 1.50 or
    // 1E+2, and the long negative number does not fit in 64 bits.
    for (const char* text : {"1.50", "-0", "1E+2", "0.0", "42", "-12345678901234567890", "3.25e-10"}) {
        const auto value = parsed(text);
        EXPECT_EQ(value.compact(), text);
        EXPECT_EQ(value.pretty(0), text);
    }
    // Numbers are compared by text, so equal values with different spellings are unequal.
    EXPECT_NE(parsed("1.0"), parsed("1"));
    EXPECT_EQ(parsed("[1.0]"), parsed("[ 1.0 ]"));
}

TEST(OrderedJSONNumbers, IntLiteral)
{
    // This is the largest size shown to be accepted; one more nine is refused below, although it
    // would still fit in a 64-bit integer.
    EXPECT_EQ(parsed("9999999999999999").intLiteral(), 9999999999999999);
    EXPECT_EQ(parsed("-9999999999999999").intLiteral(), -9999999999999999);
    EXPECT_EQ(parsed("-0").intLiteral(), 0);
    EXPECT_EQ(parsed("0").intLiteral(), 0);
    // Built through number(), which does not validate its text, because the parser would reject
    // "-" before intLiteral saw it. The same goes for "007" below.
    for (const char* text : {"99999999999999999", "1.0", "1e3", "-"})
        EXPECT_FALSE(OrderedJSON::number(text).intLiteral()) << text;
    EXPECT_FALSE(OrderedJSON::number("007").intLiteral());
    EXPECT_FALSE(OrderedJSON::string("1").intLiteral());
}

TEST(OrderedJSONNumbers, JsonValue)
{
    // A number too large for a double becomes an infinity with its sign instead of an error.
    EXPECT_EQ(parsed("1e400").jsonValue().doubleValue(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(parsed("-1e400").jsonValue().doubleValue(), -std::numeric_limits<double>::infinity());
    const double tiny = *parsed("-1e-400").jsonValue().doubleValue();
    EXPECT_EQ(tiny, 0.0);
    // Negative zero compares equal to 0.0, so signbit is needed to show that underflow keeps the
    // sign.
    EXPECT_TRUE(std::signbit(tiny));
    EXPECT_EQ(parsed("0.000001e-400").jsonValue().doubleValue(), 0.0);
    EXPECT_EQ(parsed("1.5e2").jsonValue().doubleValue(), 150.0);
    EXPECT_EQ(parsed("-0.25").jsonValue().doubleValue(), -0.25);
    // Text that is no JSON number gives NaN. "inf" is the telling case, since common C and C++
    // number readers accept it and would return infinity. isnan is needed because NaN is unequal
    // even to itself.
    for (const char* text : {"abc", "inf", "nan", "", "1x"})
        EXPECT_TRUE(std::isnan(*OrderedJSON::number(text).jsonValue().doubleValue())) << text;
}

TEST(OrderedJSONPrinting, Quote)
{
    const auto value = parsed(R"("\/\u00e9\u001F")");
    // Printing does not bring back the input's escapes: the slash comes out bare, the accented
    // letter as UTF-8 and the control character as lower-case hex.
    EXPECT_EQ(OrderedJSON::quote(*value.stringValue()), "\"/\xC3\xA9\\u001f\"");
    // Control characters with a short escape use it, while 0x7F is printed raw.
    EXPECT_EQ(OrderedJSON::quote("a\"b\\c\b\f\n\r\t\x7f"), "\"a\\\"b\\\\c\\b\\f\\n\\r\\t\x7f\"");
    // The two halves of a surrogate pair join into one character of four UTF-8 bytes.
    EXPECT_EQ(*parsed(R"("\ud83c\udfb5")").stringValue(), "\xF0\x9F\x8E\xB5");
    EXPECT_EQ(parsed(R"("\ud83c\udfb5")").compact(), "\"\xF0\x9F\x8E\xB5\"");
    // The expected string is built by count, because a plain literal would end at the zero byte
    // and compare as empty.
    EXPECT_EQ(*parsed(R"("\u0000")").stringValue(), std::string(1, '\0'));
}

TEST(OrderedJSONPrinting, CompactAndPretty)
{
    EXPECT_EQ(parsed(R"({"a":1,"b":[true,null]})").compact(), R"({"a": 1, "b": [true, null]})");
    const auto value = parsed(R"({"a":{},"b":[],"c":[{"d":false}]})");
    // Levels are indented by two spaces, and empty objects and arrays stay on one line.
    EXPECT_EQ(value.pretty(0), "{\n  \"a\": {},\n  \"b\": [],\n  \"c\": [\n    {\n      \"d\": false\n    }\n  ]\n}");
    // The argument is the depth the value sits at. At depth 2 the element gets 6 spaces and the
    // closing bracket 4, while the opening bracket is not indented, so the text can follow a key.
    EXPECT_EQ(parsed("[1]").pretty(2), "[\n      1\n    ]");
    EXPECT_EQ(parsed("{}").pretty(3), "{}");
}

TEST(OrderedJSONAccess, AccessorsAnswerOnlyTheirCase)
{
    const auto value = parsed(R"({"s":"x","n":2,"b":true,"a":[1],"o":{"k":null}})");
    EXPECT_EQ(value.keys(), (std::vector<std::string>{"s", "n", "b", "a", "o"}));
    EXPECT_EQ(*value["s"]->stringValue(), "x");
    EXPECT_FALSE(value["n"]->stringValue());
    EXPECT_EQ(value["b"]->boolValue(), true);
    EXPECT_EQ(value["a"]->elements()->size(), 1u);
    EXPECT_EQ((*value["o"])["k"]->kind(), OrderedJSON::Kind::null);
    EXPECT_FALSE(value["missing"]);
    // Looking up a name in something that is not an object finds nothing rather than failing, and
    // keys() is empty for the same reason.
    EXPECT_FALSE((*value["a"])["s"]);
    EXPECT_TRUE(value["a"]->keys().empty());
    EXPECT_FALSE(value.elements());
    EXPECT_FALSE(value["a"]->members());
    // Lookups see canonical equivalence.
    EXPECT_EQ(parsed(R"({"\u00e9": 1})")["e\xCC\x81"]->intLiteral(), 1);
}

TEST(OrderedJSONEdit, SettingAndRemoving)
{
    const auto value = parsed(R"({"a":1,"b":2})");
    // A known key is replaced where it stands and a new one is appended, which keeps the order of
    // the rest of the file.
    EXPECT_EQ(value.setting("a", OrderedJSON::number("9")).compact(), R"({"a": 9, "b": 2})");
    EXPECT_EQ(value.setting("c", OrderedJSON::null()).compact(), R"({"a": 1, "b": 2, "c": null})");
    // Both edits returned changed copies; the original is untouched.
    EXPECT_EQ(value.compact(), R"({"a": 1, "b": 2})");
    const auto array = parsed("[1]");
    // Editing by key leaves an array as it was.
    EXPECT_EQ(array.setting("a", OrderedJSON::number("1")), array);
    EXPECT_EQ(array.removing("a"), array);

    using Member = OrderedJSON::Member;
    // The parser refuses repeated keys, but object() allows them. removing drops all of them,
    // setting changes the first and leaves the later one, and both lookups answer with the first.
    const auto repeated =
        OrderedJSON::object({Member("k", OrderedJSON::number("1")), Member("x", OrderedJSON::boolean(true)),
                             Member("k", OrderedJSON::number("2"))});
    EXPECT_EQ(repeated.removing("k").compact(), R"({"x": true})");
    EXPECT_EQ(repeated.setting("k", OrderedJSON::number("3")).compact(), R"({"k": 3, "x": true, "k": 2})");
    EXPECT_EQ(repeated.jsonValue().member("k")->doubleValue(), 1.0);
    EXPECT_EQ(repeated["k"]->intLiteral(), 1);
}

TEST(OrderedJSONEquality, ByCaseOrderAndCanonicalText)
{
    EXPECT_EQ(parsed(R"({"a":1,"b":2})"), parsed(R"({ "a": 1, "b": 2 })"));
    // Member order is part of the value, so the same members in another order are unequal.
    EXPECT_NE(parsed(R"({"a":1,"b":2})"), parsed(R"({"b":2,"a":1})"));
    // Strings compare by canonical equivalence, unlike numbers, whose text must be the same.
    EXPECT_EQ(parsed(R"("\u00e9")"), parsed(R"("e\u0301")"));
    EXPECT_NE(parsed("true"), parsed("false"));
    EXPECT_NE(parsed("null"), parsed("false"));
    EXPECT_NE(parsed(R"("1")"), parsed("1"));
}

TEST(OrderedJSONRoundTrip, FilesInThePrinterLayoutComeBackByteForByte)
{
    for (const auto& path : {testsupport::fixture("Curation/python-indent2.json"), testsupport::fixture("feed.json"),
                             std::filesystem::path(VARDLE_SOURCE_DIR) / "Resources/catalog/feed.json"}) {
        const std::string bytes = testsupport::readFile(path);
        // Stops here on an empty file, which could not be parsed and would only produce misleading
        // failures below.
        ASSERT_FALSE(bytes.empty()) << path;
        const auto value = parsed(bytes);
        // pretty ends without a newline, so the file's final one is added before comparing.
        EXPECT_EQ(value.pretty(0) + "\n", bytes) << path;
        // The compact form loses the layout but not the value: order and number texts must come
        // back the same.
        EXPECT_EQ(parsed(value.compact()), value) << path;
    }
}
