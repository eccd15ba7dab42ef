// Node conversions both ways, accessors and text forms.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "MPV/MPVNode.hpp"

using mpv::CNodeArena;
using mpv::MPVNode;

namespace {

// Converts hand-built C nodes into MPVNode values, checks those values, and sends a tree back to C
// through CNodeArena. The C records only point at the test's own storage, so that storage has to
// stay alive until fromC returns. Much of the input is what a C library could hand over at its
// worst: null pointers, a negative count, broken UTF-8, text past the size limit and very deep
// nesting. Each must give a bounded, valid value.
mpv_node stringNode(const char* s)
{
    mpv_node n{};
    n.format = MPV_FORMAT_STRING;
    n.u.string = const_cast<char*>(s);
    return n;
}

mpv_node intNode(int64_t v)
{
    mpv_node n{};
    n.format = MPV_FORMAT_INT64;
    n.u.int64 = v;
    return n;
}

} // namespace

TEST(MPVNode, CMapSkipsNullKeysAndNullKeysArrayGivesEmptyMap)
{
    mpv_node values[3] = {intNode(1), intNode(2), intNode(3)};
    // The entry with the null key is dropped together with its value 2, so two of the three remain
    // and "c" still maps to 3, not to its neighbour's value.
    char* keys[3] = {const_cast<char*>("a"), nullptr, const_cast<char*>("c")};
    mpv_node_list list{3, values, keys};
    mpv_node map{};
    map.format = MPV_FORMAT_NODE_MAP;
    map.u.list = &list;

    MPVNode node = MPVNode::fromC(map);
    ASSERT_NE(node.map(), nullptr);
    EXPECT_EQ(node.map()->size(), 2u);
    EXPECT_EQ(node.subscript("c")->intValue(), 3);

    // The map node points at this record, so changing it here changes what the next fromC reads.
    // Without names the three values cannot be placed, and the result is an empty map.
    list.keys = nullptr;
    EXPECT_EQ(MPVNode::fromC(map), MPVNode::fromMap({}));

    // A repeated key keeps the later value.
    char* dup[3] = {const_cast<char*>("k"), const_cast<char*>("k"), const_cast<char*>("k")};
    list.keys = dup;
    EXPECT_EQ(MPVNode::fromC(map).subscript("k")->intValue(), 3);

    // A negative count from outside is an empty map, not a huge read.
    list.num = -5;
    EXPECT_EQ(MPVNode::fromC(map), MPVNode::fromMap({}));
}

TEST(MPVNode, CEdgeFormats)
{
    mpv_node_list empty{0, nullptr, nullptr};
    mpv_node array{};
    array.format = MPV_FORMAT_NODE_ARRAY;
    array.u.list = &empty;
    EXPECT_EQ(MPVNode::fromC(array), MPVNode::fromArray({}));
    // A missing list record counts as an empty array, the same as a record with no entries.
    array.u.list = nullptr;
    EXPECT_EQ(MPVNode::fromC(array), MPVNode::fromArray({}));

    // A null string is none, which is not the same as an empty string.
    EXPECT_TRUE(MPVNode::fromC(stringNode(nullptr)).isNone());
    mpv_node bytes{};
    // Byte arrays have no counterpart among the values and become none.
    bytes.format = MPV_FORMAT_BYTE_ARRAY;
    EXPECT_TRUE(MPVNode::fromC(bytes).isNone());
    mpv_node osd = stringNode("x");
    osd.format = MPV_FORMAT_OSD_STRING;
    EXPECT_EQ(MPVNode::fromC(osd).string(), "x");
}

TEST(MPVNode, OutsideTextIsMadeValidAndBounded)
{
    // Latin-1 bytes, a lone continuation byte and a truncated sequence.
    EXPECT_EQ(MPVNode::fromC(stringNode("caf\xE9 \x80 \xE2\x82")).string(),
              "caf\xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD");
    // The two bytes of the character sit on either side of the limit. Cutting exactly there would
    // leave half a character, so the whole of it goes and the text ends one byte short.
    std::string huge(MPVNode::maxStringBytes + 100, 'a');
    huge[MPVNode::maxStringBytes - 1] = '\xC3'; // a two-byte character across the limit
    huge[MPVNode::maxStringBytes] = '\xA9';
    auto text = MPVNode::fromC(stringNode(huge.c_str())).string();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), MPVNode::maxStringBytes - 1);
}

TEST(MPVNode, TagTextThatIsNotUtf8IsReadAsWindows1252)
{
    // The legacy reading applies only to text that is not valid UTF-8, so the second case below,
    // already UTF-8, comes back unchanged.
    const auto read = [](const char* s) {
        return MPVNode::fromC(stringNode(s), mpv::LegacyText::windows1252).string();
    };
    EXPECT_EQ(read("Caf\xE9 \x93Ni\xF1o\x94"), "Café “Niño”");
    EXPECT_EQ(read("Caf\xC3\xA9 \xE2\x80\x93"), "Café –");
    // Keys of maps are read the same way.
    mpv_node value = stringNode("Stra\xDF"
                                "e");
    char* keys[] = {const_cast<char*>("icy-title\xB7")};
    mpv_node_list list{1, &value, keys};
    mpv_node map{};
    map.format = MPV_FORMAT_NODE_MAP;
    map.u.list = &list;
    const MPVNode node = MPVNode::fromC(map, mpv::LegacyText::windows1252);
    ASSERT_TRUE(node.subscript("icy-title·"));
    EXPECT_EQ(node.subscript("icy-title·")->string(), "Straße");

    // Past the limit: a UTF-8 character cut by the scan keeps the text UTF-8; Latin-1 grows as it
    // is read and is cut at a character.
    std::string huge(MPVNode::maxStringBytes + 100, 'a');
    huge[MPVNode::maxStringBytes + 3] = '\xC3';
    huge[MPVNode::maxStringBytes + 4] = '\xA9';
    // This early character shows which reading was chosen: as UTF-8 it stays two bytes, while as
    // Windows-1252 each of its bytes would turn into a character of its own.
    huge[10] = '\xC3';
    huge[11] = '\xA9';
    auto text = read(huge.c_str());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), MPVNode::maxStringBytes);
    EXPECT_EQ(text->substr(9, 4), "a\xC3\xA9"
                                  "a");
    // Each input byte becomes two bytes of UTF-8, so an input of exactly the limit doubles and has
    // to be cut again after conversion.
    std::string latin(MPVNode::maxStringBytes, '\xE9');
    text = read(latin.c_str());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), MPVNode::maxStringBytes);
    EXPECT_EQ(text->substr(0, 4), "éé");
}

TEST(MPVNode, DeepTreesAreCut)
{
    // 200 nested arrays: the part below the depth limit becomes none.
    std::vector<mpv_node> nodes(200);
    std::vector<mpv_node_list> lists(200);
    for (int i = 0; i < 200; ++i) {
        nodes[i].format = MPV_FORMAT_NODE_ARRAY;
        // Each list holds the next node, and the last one is empty, which ends the chain.
        lists[i] = {i + 1 < 200 ? 1 : 0, i + 1 < 200 ? &nodes[i + 1] : nullptr, nullptr};
        nodes[i].u.list = &lists[i];
    }
    MPVNode node = MPVNode::fromC(nodes[0]);
    int depth = 0;
    const MPVNode* cursor = &node;
    // Goes down one level per array that has a child and stops at the node that replaced the cut
    // part.
    while (cursor->array() && !cursor->array()->empty()) {
        cursor = &cursor->array()->front();
        ++depth;
    }
    EXPECT_EQ(depth, MPVNode::maxDepth);
    EXPECT_TRUE(cursor->isNone());
}

TEST(MPVNode, Accessors)
{
    EXPECT_EQ(MPVNode::fromDouble(3.0).intValue(), 3);
    // No integer comes from a fraction, from 1e19, which is above the int64 maximum of about
    // 9.2e18, or from a value that is not finite.
    for (double d : {3.5, 1e19, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(MPVNode::fromDouble(d).intValue()) << d;
    EXPECT_EQ(MPVNode::fromInt(7).doubleValue(), 7.0);
    // Kinds are not converted freely: an integer is no flag, and a string of digits is no integer.
    EXPECT_FALSE(MPVNode::fromInt(1).boolValue());
    EXPECT_EQ(MPVNode::fromArray({MPVNode::fromInt(1)}).subscript("a"), nullptr);
    EXPECT_FALSE(MPVNode::fromString("1").intValue());
}

TEST(MPVNode, Descriptions)
{
    struct Case {
        MPVNode node;
        std::string text;
    };
    const std::vector<Case> cases = {
        {MPVNode(), "none"},
        {MPVNode::fromFlag(true), "yes"},
        {MPVNode::fromFlag(false), "no"},
        {MPVNode::fromInt(-12), "-12"},
        {MPVNode::fromDouble(0.1), "0.1"},
        {MPVNode::fromString("plain"), "plain"},
        {MPVNode::fromArray({}), "[]"},
        {MPVNode::fromArray({MPVNode::fromInt(1), MPVNode::fromString("b")}), "[1, b]"},
        {MPVNode::fromMap({{"z", MPVNode::fromInt(1)}, {"a", MPVNode::fromFlag(true)}}), "{a: yes, z: 1}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.node.description(), c.text);
}

TEST(MPVNode, EqualityAndHash)
{
    EXPECT_EQ(MPVNode::fromDouble(-0.0), MPVNode::fromDouble(0.0));
    // The two zeros compare equal, so their hashes must match too, although their bits differ.
    EXPECT_EQ(MPVNode::fromDouble(-0.0).hash(), MPVNode::fromDouble(0.0).hash());
    // Equality goes by kind before value, so the integer 1 and the double 1.0 differ.
    EXPECT_NE(MPVNode::fromInt(1), MPVNode::fromDouble(1.0));
    EXPECT_NE(MPVNode(), MPVNode::fromArray({}));
    EXPECT_NE(MPVNode::fromArray({}).hash(), MPVNode::fromMap({}).hash());
}

TEST(MPVNode, ArenaRoundTrip)
{
    // The tree includes a none inside an array, an empty string and an empty array, the values
    // most easily lost on the way out and back.
    MPVNode tree = MPVNode::fromMap({
        {"name", MPVNode::fromString("loadfile")},
        {"list",
         MPVNode::fromArray({MPVNode::fromInt(1), MPVNode::fromDouble(2.5), MPVNode(), MPVNode::fromFlag(false)})},
        {"nested", MPVNode::fromMap({{"b", MPVNode::fromString("")}, {"a", MPVNode::fromArray({})}})},
    });
    CNodeArena arena;
    // The returned node lives in the arena's storage, so the arena has to outlive each use of it.
    mpv_node* root = arena.build(tree);
    EXPECT_EQ(MPVNode::fromC(*root), tree);
    // Map keys go out sorted.
    ASSERT_EQ(root->format, MPV_FORMAT_NODE_MAP);
    // The keys sort as list, name, nested, which puts nested at index 2.
    EXPECT_STREQ(root->u.list->keys[0], "list");
    EXPECT_STREQ(root->u.list->keys[2], "nested");

    CNodeArena second;
    mpv_node* empty = second.build(MPVNode::fromArray({}));
    EXPECT_EQ(empty->u.list->num, 0);
    // An empty array still gets a real values pointer, so C code never sees null there.
    EXPECT_NE(empty->u.list->values, nullptr);
    // Root, list record, one-node values array.
    EXPECT_EQ(second.allocations().size(), 3u);
}
