/*
 * Checks that JSON text becomes an exact value tree, and that the two ways of reading it agree.
 * The first tests go through JSONValue::parse and look at lookups, number ranges, equality and the
 * kind given for each refusal. The next ones drive StrictJSONReader directly and take nlohmann's
 * parser as the reference, comparing the dumps of both trees. The last ones hand the reader a tap,
 * so that the elements of the array at a.b go to the tap while the returned tree holds that array
 * empty.
 */
#include "Catalog/JSONValue.hpp"
#include "Catalog/StrictJSONReader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <limits>
#include <string>

using namespace catalog;

namespace {
// A failed parse is recorded with its text but does not end the test. The helper then returns a
// default JSONValue, so the caller's own expectations run on that and may fail as well.
JSONValue parsed(std::string_view text)
{
    auto value = JSONValue::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(JSONValue());
}
} // namespace

TEST(JSONValue, TrueAndOneStayDistinct)
{
    const auto value = parsed("[true, 1]");
    const auto* array = value.arrayValue();
    ASSERT_TRUE(array);
    ASSERT_EQ(array->size(), 2u);
    EXPECT_EQ((*array)[0].boolValue(), true);
    // Each element is also asked for the other type. A tree that kept true as the number 1 would
    // pass the checks for the matching type but fail here.
    EXPECT_EQ((*array)[0].doubleValue(), std::nullopt);
    EXPECT_EQ((*array)[1].intValue(), 1);
    EXPECT_EQ((*array)[1].boolValue(), std::nullopt);
}

TEST(JSONValue, MemberLookup)
{
    const auto object = parsed(R"({"a": null})");
    ASSERT_NE(object.member("a"), nullptr);
    // A member holding null gives a pointer to a null value, while a missing name gives nullptr,
    // so callers can tell {"a": null} from an object without "a".
    EXPECT_TRUE(object.member("a")->isNull());
    EXPECT_EQ(object.member("b"), nullptr);
    // Arrays and strings answer nullptr too, even when they contain the text "a", so a lookup
    // needs no type check before it.
    EXPECT_EQ(parsed(R"(["a"])").member("a"), nullptr);
    EXPECT_EQ(parsed(R"("a")").member("a"), nullptr);
}

TEST(JSONValue, IntValueOnlyInsideExactRange)
{
    struct Row {
        const char* text;
        std::optional<std::int64_t> expected;
    };
    // intValue answers for whole numbers from -2^53 to 2^53, both ends included. Just above 2^53 =
    // 9007199254740992 doubles lie 2 apart, so the next one is the refused 9007199254740994. Only
    // the value counts, not the spelling: 3.0 gives 3.
    const Row rows[] = {
        {"9007199254740992", 9007199254740992LL},
        {"9007199254740994", std::nullopt}, // the next double above 2^53
        {"-9007199254740992", -9007199254740992LL},
        {"2.5", std::nullopt},
        {"1.5", std::nullopt},
        {"1e300", std::nullopt},
        {"3.0", 3},
        {"-4", -4},
        {"0", 0},
        {"18446744073709551615", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(parsed(row.text).intValue(), row.expected) << row.text;
    // A string of digits is not turned into a number.
    EXPECT_EQ(parsed("\"3\"").intValue(), std::nullopt);
}

TEST(JSONValue, RoundTripsThroughNlohmann)
{
    const auto value = parsed(R"([1.25, "x", [], {}])");
    auto again = JSONValue::fromJson(value.toJson());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, value);
    // Equality keeps the types apart, so 1 and true differ.
    EXPECT_NE(parsed("[1]"), parsed("[true]"));
    // Neither the order of members nor the spelling of a number counts: "a" is 1 on one side and
    // 1.0 on the other.
    EXPECT_EQ(parsed(R"({"a":1,"b":[null]})"), parsed(R"({"b":[null],"a":1.0})"));
}

TEST(JSONValue, RefusesBadBytes)
{
    using Kind = JSONParseError::Kind;
    struct Row {
        // Held as std::string, since some rows contain a zero byte at which a C string would end.
        std::string bytes;
        Kind kind;
    };
    // Bad UTF-8 and too much depth both outrank a syntax fault, even one that comes earlier: "[1
    // 2," is already wrong, but the 600 brackets after it still give tooDeep. 513 levels is one
    // past the limit. The explicit lengths keep the zero bytes in: without the 7, the text would
    // end after "[1]" and be valid JSON.
    const Row rows[] = {
        {"{", Kind::syntax},
        {"", Kind::syntax},
        {"[1,]", Kind::syntax},
        {"nul", Kind::syntax},
        {"\"\xff\"", Kind::invalidUTF8},
        {"\"\xc0\xaf\"", Kind::invalidUTF8},
        {"[1e400]", Kind::syntax}, // the reader refuses numbers out of double range
        {"-1e400", Kind::syntax},
        {std::string(600, '[') + std::string(600, ']'), Kind::tooDeep},
        {std::string(513, '[') + std::string(513, ']'), Kind::tooDeep},
        // The refusals keep their order whatever the reader meets first.
        {std::string(600, '[') + "x", Kind::tooDeep},
        {"[1 2," + std::string(600, '['), Kind::tooDeep},
        {"[1,]\xff", Kind::invalidUTF8},
        {"[1]\xff", Kind::invalidUTF8},
        {std::string("[1]\0[2]", 7), Kind::syntax},
        {std::string("\0\xff", 2), Kind::invalidUTF8},
        {"[\"\xed\xa0\x80\"]", Kind::invalidUTF8}, // an encoded surrogate
    };
    for (const auto& row : rows) {
        auto value = JSONValue::parse(row.bytes);
        // An accepted row ends the test here, because the line below may ask for error() on a
        // failed parse only. The message is cut to 20 bytes since some rows are over a thousand
        // long.
        ASSERT_FALSE(value) << row.bytes.substr(0, 20);
        EXPECT_EQ(value.error().kind, row.kind) << row.bytes.substr(0, 20);
    }
    EXPECT_EQ(JSONParseError{Kind::invalidUTF8}.description(), "JSON text is not valid UTF-8");
}

TEST(JSONValue, RepeatedMemberKeepsOneValue)
{
    const auto value = parsed(R"({"a": 1, "a": 2})");
    ASSERT_NE(value.member("a"), nullptr);
    EXPECT_EQ(value.objectValue()->size(), 1u);
    EXPECT_EQ(value.member("a")->intValue(), 2);
}

TEST(JSONValue, MembersAreFoundWhateverTheirOrderAndTheLastRepeatWins)
{
    // Names come out of order, "id" is given twice, and "z" is given twice inside the nested
    // object, so one text covers sorting, repeats and nesting.
    const auto value = parsed(R"({"weight":1,"id":"a","b":{"z":0,"a":1,"z":2},"title":"t","id":"b","":3})");
    const auto* object = value.objectValue();
    ASSERT_NE(object, nullptr);
    std::vector<std::string> names;
    for (const auto& [name, member] : *object)
        names.push_back(name);
    // Iteration goes in sorted order of the names, with the empty name first. Six members were
    // written and five remain, because the two "id" entries share one place.
    EXPECT_EQ(names, (std::vector<std::string>{"", "b", "id", "title", "weight"}));
    EXPECT_EQ(*value.member("id")->stringValue(), "b");
    EXPECT_EQ(value.member("")->intValue(), 3);
    EXPECT_EQ(value.member("b")->member("z")->intValue(), 2);
    EXPECT_EQ(value.member("b")->objectValue()->size(), 2u);
    EXPECT_EQ(value.member("missing"), nullptr);
    // "titl" is the start of "title", so a search that compared just the length of the shorter
    // name would wrongly find it.
    EXPECT_EQ(value.member("titl"), nullptr);
    EXPECT_TRUE(object->contains("title"));
    // An Object built in code follows the same rule as parsed text: of the two "x" entries the
    // later one, 2, is kept.
    EXPECT_EQ(JSONValue(JSONValue::Object{{"x", JSONValue(1.0)}, {"x", JSONValue(2.0)}}), parsed(R"({"x":2})"));
}

TEST(JSONValue, DeepButAllowedNesting)
{
    const std::string text = std::string(500, '[') + std::string(500, ']');
    EXPECT_TRUE(JSONValue::parse(text));
    // 512 levels is the deepest nesting accepted; RefusesBadBytes shows 513 refused.
    EXPECT_TRUE(JSONValue::parse(std::string(512, '[') + std::string(512, ']')));
    // Objects count towards the same limit as arrays: 256 arrays, 1 object and 255 more arrays
    // make exactly 512 levels.
    EXPECT_TRUE(JSONValue::parse(std::string(256, '[') + R"({"a":)" + std::string(255, '[') + std::string(255, ']')
                                 + "}" + std::string(256, ']')));
}

TEST(JSONValue, NonFiniteTreeValuesAreRefused)
{
    // JSON text cannot spell infinity, so such a value can come in just by way of a tree built in
    // code. That is why this test goes through fromJson and not through parse.
    auto value = JSONValue::fromJson(nlohmann::json::array({1.0, std::numeric_limits<double>::infinity()}));
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error().kind, JSONParseError::Kind::notRepresentable);
}

TEST(StrictJSONReader, ReadsPlainTextAsNlohmannDoesAndLeavesTheRestToIt)
{
    // taken: the strict reader reads it (to nlohmann's tree); otherwise it leaves it to nlohmann.
    struct Row {
        std::string text;
        bool taken;
    };
    // A row marked false is one the strict reader declines, which does not make it invalid:
    // nlohmann accepts the byte order mark, 1e-400 and the 513 levels, but rejects "[01]" and
    // "[1,]". A row marked true must give the very tree that nlohmann gives, including the last of
    // repeated names and the rounding of integers too big for a double.
    const Row rows[] = {
        {R"({"b": [1, 2.5, -0, -0.0, true, false, null], "a": "x", "a": "y"})", true},
        {R"(["\u00e9\ud83c\udfb5\"\\\/\b\f\n\r\t", "caf)"
         "\xc3\xa9"
         R"(", "\u0000"])",
         true},
        {"[9007199254740993, 18446744073709551615, 18446744073709551616, -9223372036854775809]", true},
        {"[1e308, 4.9e-324, 2.2250738585072014e-308, 0.1, 1E+2, 1e-2]", true},
        {" \t\r\n 3 \n", true},
        {std::string(512, '[') + std::string(512, ']'), true},
        {std::string(513, '[') + std::string(513, ']'), false},
        {"\xef\xbb\xbf[1]", false}, // a byte order mark: nlohmann's reader skips it
        {"[1e400]", false},
        {"[1e-400]", false}, // nlohmann's reader makes it 0
        {"[01]", false},
        {"[1.]", false},
        {"[.5]", false},
        {"[\"\\ud800\"]", false},
        {"[\"\\udc00\"]", false},
        {"[\"\xed\xa0\x80\"]", false},
        {"[\"\xc0\xaf\"]", false},
        {"[\"\xf4\x90\x80\x80\"]", false},
        {"[\"a\tb\"]", false},
        {"[1,]", false},
        {"{\"a\" 1}", false},
        {"[1] x", false},
        {"", false},
        {"tru", false},
    };
    for (const auto& row : rows) {
        const auto strict = StrictJSONReader::read(row.text, JSONValue::maxDepth);
        EXPECT_EQ(strict.has_value(), row.taken) << row.text.substr(0, 40);
        // The null is for no callback and the false turns exceptions off, so a fault comes back as
        // a discarded value.
        const auto json = nlohmann::json::parse(row.text, nullptr, false);
        if (strict) {
            // The strict reader may decline text that nlohmann takes, but it must not take text
            // that nlohmann rejects.
            ASSERT_FALSE(json.is_discarded()) << row.text.substr(0, 40);
            const auto reference = JSONValue::fromJson(json);
            ASSERT_TRUE(reference) << row.text.substr(0, 40);
            // The dumps are compared and not the trees, because text shows the sign of -0.0 while
            // number equality treats it as equal to 0.
            EXPECT_EQ(strict->toJson().dump(), reference->toJson().dump()) << row.text.substr(0, 40);
        }
        // The whole parse answers as before either way.
        const auto parsed = JSONValue::parse(row.text);
        // The size limit leaves out the two nesting rows of 1024 and 1026 bytes. nlohmann has no
        // depth limit and reads the 513 levels, while JSONValue::parse refuses them as too deep,
        // so the two would not agree there.
        if (!json.is_discarded() && row.text.size() < 600) {
            const auto reference = JSONValue::fromJson(json);
            ASSERT_EQ(parsed.has_value(), reference.has_value()) << row.text.substr(0, 40);
            if (parsed) {
                EXPECT_EQ(parsed->toJson().dump(), reference->toJson().dump()) << row.text.substr(0, 40);
            }
        }
    }
}

TEST(StrictJSONReader, ReadsTheShippedFeedsShape)
{
    const std::string feed = R"({
  "schema": 1,
  "catalog": {
    "genres": [
      {
        "id": "lofi",
        "name": "Lofi & Chillhop",
        "order": 10
      }
    ],
    "streams": [
      {
        "source": "youtube",
        "ref": "jfKfPfyJRdk",
        "genres": [
          "lofi"
        ],
        "weight": 2
      }
    ]
  }
}
)";
    // The reader is called directly because JSONValue::parse would hide a refusal here: nlohmann
    // would read the text in its place and the result would look right.
    const auto strict = StrictJSONReader::read(feed, JSONValue::maxDepth);
    ASSERT_TRUE(strict);
    EXPECT_EQ(*strict, *JSONValue::fromJson(nlohmann::json::parse(feed)));
}

namespace {

// Records what a tap on a.b is given.
class RecordingTap final : public StrictJSONReader::ArrayTap {
public:
    // The span points at a static array, so it stays valid however long the reader keeps it.
    std::span<const std::string_view> path() const override { return names; }
    // Runs once for each tapped array, before its elements, with the members of the enclosing
    // object read so far. One list is added per call, so the length of before is also the number
    // of arrays tapped.
    void begin(std::span<const JSONObject::value_type> membersBefore) override
    {
        std::vector<std::string> names;
        for (const auto& member : membersBefore)
            names.push_back(member.first);
        before.push_back(names);
    }
    void element(JSONValue&& value) override { elements.push_back(std::move(value)); }
    // A repeat on the path means that elements already handed over may belong to a member that a
    // later one replaces, which a tap cannot see from the elements alone.
    void repeatedName() override { ++repeated; }

    // Static, so that the second tap class below can return the same path.
    static constexpr std::string_view names[] = {"a", "b"};
    std::vector<std::vector<std::string>> before;
    JSONValue::Array elements;
    int repeated = 0;
};

} // namespace

TEST(StrictJSONReader, ATapTakesTheElementsOfItsArrayAsTheyAreRead)
{
    struct Row {
        std::string text;
        std::vector<std::vector<std::string>> before; // one list of earlier members per tapped array
        std::size_t elements;
        int repeated;
        std::string tree; // the tree read with the tap, as plain JSON
    };
    // In the first row begin is given y and z, but neither w, which follows the array, nor x,
    // which belongs to the outer object. In the row with "b" twice, begin runs twice, the second
    // time with the first "b" as an earlier member, and 1 + 2 elements arrive with one repeat. In
    // the row with "a" twice, the element from the first "a" has been delivered although the tree
    // ends with an empty "a".
    const std::vector<Row> rows = {
        {R"({"x": 1, "a": {"y": 2, "z": [0], "b": [1, {"c": [2]}, "s"], "w": 3}})",
         {{"y", "z"}},
         3,
         0,
         R"({"a": {"b": [], "w": 3, "y": 2, "z": [0]}, "x": 1})"},
        {R"({"a": {"b": []}})", {{}}, 0, 0, R"({"a": {"b": []}})"},
        // Not an array, or not on the path: nothing is tapped.
        {R"({"a": {"b": 4}})", {}, 0, 0, R"({"a": {"b": 4}})"},
        {R"({"q": {"a": {"b": [1]}}})", {}, 0, 0, R"({"q": {"a": {"b": [1]}}})"},
        {R"([{"a": {"b": [1]}}])", {}, 0, 0, R"([{"a": {"b": [1]}}])"},
        {R"({"b": [1], "a": [{"b": [1]}]})", {}, 0, 0, R"({"a": [{"b": [1]}], "b": [1]})"},
        // Repeated names on the path are told; elsewhere they are not.
        {R"({"a": {"b": [1], "b": [2, 3]}})", {{}, {"b"}}, 3, 1, R"({"a": {"b": []}})"},
        {R"({"a": {"b": [1]}, "a": {}})", {{}}, 1, 1, R"({"a": {}})"},
        {R"({"a": {"b": [{"k": 1, "k": 2}]}, "x": {"k": 1, "k": 2}})",
         {{}},
         1,
         0,
         R"({"a": {"b": []}, "x": {"k": 2}})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // A new tap for each row, since its records add up over reads.
        RecordingTap tap;
        const auto tree = StrictJSONReader::read(row.text, JSONValue::maxDepth, tap);
        ASSERT_TRUE(tree);
        EXPECT_EQ(tap.before, row.before);
        EXPECT_EQ(tap.elements.size(), row.elements);
        EXPECT_EQ(tap.repeated, row.repeated);
        EXPECT_EQ(*tree, parsed(row.tree));
    }
    // The elements come whole and in order.
    RecordingTap tap;
    ASSERT_TRUE(StrictJSONReader::read(R"({"a": {"b": [1, {"c": [2]}, "s"]}})", JSONValue::maxDepth, tap));
    EXPECT_EQ(JSONValue(tap.elements), parsed(R"([1, {"c": [2]}, "s"])"));
    // A fault after the array still refuses the text.
    RecordingTap late;
    EXPECT_FALSE(StrictJSONReader::read(R"({"a": {"b": [1, 2]}, "x": tru})", JSONValue::maxDepth, late));
    // Elements handed over before the fault are not taken back. Whoever uses a tap must drop what
    // it gathered when the read fails.
    EXPECT_EQ(late.elements.size(), 2u);
}

TEST(StrictJSONReader, ATapMayTakeObjectElementsAsTheirMembersInTextOrder)
{
    // Members as written, repeated names and all; the other elements come as values.
    class MembersTap final : public StrictJSONReader::ArrayTap {
    public:
        std::span<const std::string_view> path() const override { return RecordingTap::names; }
        void begin(std::span<const JSONObject::value_type>) override { }
        void element(JSONValue&& value) override { values.push_back(std::move(value)); }
        // With this override an object element arrives here and not in element(). The members are
        // still in text order with repeats unmerged, and the span is mutable so that names and
        // values can be moved out instead of copied.
        void elementMembers(std::span<JSONObject::value_type> members) override
        {
            std::vector<std::pair<std::string, JSONValue>> taken;
            for (auto& member : members)
                taken.emplace_back(std::move(member.first), std::move(member.second));
            objects.push_back(std::move(taken));
        }
        void repeatedName() override { }
        std::vector<std::vector<std::pair<std::string, JSONValue>>> objects;
        JSONValue::Array values;
    };
    MembersTap tap;
    const auto tree = StrictJSONReader::read(
        R"({"a": {"b": [{"z": 1, "k": "one", "k": [2, {"q": null}]}, 5, {}, {"y": "long enough to need its own block"}]}})",
        JSONValue::maxDepth, tap);
    ASSERT_TRUE(tree);
    EXPECT_EQ(*tree, parsed(R"({"a": {"b": []}})"));
    // Of the four elements three are objects, the empty one included, and 5 goes to element().
    ASSERT_EQ(tap.objects.size(), 3u);
    // Both "k" members are there, in the order written. In a tree the first of them would be gone.
    const std::vector<std::pair<std::string, JSONValue>> first = {
        {"z", JSONValue(1.0)}, {"k", JSONValue(std::string("one"))}, {"k", parsed(R"([2, {"q": null}])")}};
    EXPECT_EQ(tap.objects[0], first);
    EXPECT_TRUE(tap.objects[1].empty());
    // Common standard libraries keep a string of this length on the heap and short ones inside the
    // object, so moving out of the span is checked for both.
    const std::vector<std::pair<std::string, JSONValue>> third = {
        {"y", JSONValue(std::string("long enough to need its own block"))}};
    EXPECT_EQ(tap.objects[2], third);
    EXPECT_EQ(JSONValue(tap.values), parsed("[5]"));

    // By default the members become the object a tree holds (the last of repeated names kept).
    RecordingTap plain;
    ASSERT_TRUE(
        StrictJSONReader::read(R"({"a": {"b": [{"z": 1, "k": "one", "k": 2}, 5]}})", JSONValue::maxDepth, plain));
    EXPECT_EQ(JSONValue(plain.elements), parsed(R"([{"k": 2, "z": 1}, 5])"));
}
