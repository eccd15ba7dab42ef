/*
 * Checks ShellArguments, which sorts a command line into the options it knows, the skin files and
 * everything else. parse gives back either a filled value or a ParseError, so a test looks at
 * has_value before it reads either side. The remaining tests call the static helpers directly:
 * isSkinFile makes the choice that skinFilesIn and forwardedArguments are expected to agree with,
 * and absolute gives the form a forwarded skin path should take. No test leaves state for another,
 * so they can run in any order.
 */
#include "Shell/App/ShellArguments.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using shell::ShellArguments;
using Error = shell::ShellArguments::ParseError;
using Strings = std::vector<std::string>;

namespace {

std::string homeFolder()
{
    // HOME can be unset, and a std::string must not be built from a null pointer. The rows with a
    // tilde then expect an empty home: "~/s.wsz" becomes "/s.wsz".
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

} // namespace

TEST(ShellArguments, ParsesEveryOptionAndPassesTheRestOnInOrder)
{
    // Options parse does not know are no error and land in remaining. "--scale=3" is one of them,
    // as a value counts only as a separate argument, so the scale stays 2.0. The skin files leave
    // the list, and "--mute" ends the states.
    auto parsed = ShellArguments::parse({"--plain", "a.wsz", "--scale", "2.0", "--style", "classic", "--no-region",
                                         "quillbox://next", "--ignore-occlusion", "B.ZIP", "--snapshot", "out",
                                         "--states", "s1.json", "s2.json", "--mute", "--scale=3", "notes.txt"});
    ASSERT_TRUE(parsed.has_value()) << parsed.error().description();
    ShellArguments expected;
    expected.skinFiles = {"a.wsz", "B.ZIP"};
    expected.style = "classic";
    expected.scale = 2.0;
    expected.noRegion = true;
    expected.ignoreOcclusion = true;
    expected.snapshotDirectory = "out";
    expected.states = {"s1.json", "s2.json"};
    expected.remaining = {"--plain", "quillbox://next", "--mute", "--scale=3", "notes.txt"};
    EXPECT_EQ(*parsed, expected);
}

TEST(ShellArguments, EmptyListGivesDefaults)
{
    auto parsed = ShellArguments::parse({});
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, ShellArguments());
}

TEST(ShellArguments, LaterValuesReplaceEarlierOnes)
{
    auto parsed = ShellArguments::parse({"--scale", "1", "--scale", "3", "--style", "modern", "--style", "classic",
                                         "--snapshot", "a", "--snapshot", "b", "--states", "x", "--states", "y"});
    ASSERT_TRUE(parsed.has_value()) << parsed.error().description();
    EXPECT_EQ(parsed->scale, 3.0);
    EXPECT_EQ(parsed->style, "classic");
    EXPECT_EQ(parsed->snapshotDirectory, "b");
    // Unlike the single values above, a repeated --states adds to the list: "x" stays when "y"
    // comes.
    EXPECT_EQ(parsed->states, (Strings{"x", "y"}));
}

TEST(ShellArguments, EveryAllowedScaleIsAccepted)
{
    // The number counts, not its spelling: "1.0" and "3.00" pass as 1 and 3 do.
    for (const char* value : {"1", "1.2", "1.5", "2", "2.5", "3", "1.0", "3.00"}) {
        auto parsed = ShellArguments::parse({"--scale", value});
        ASSERT_TRUE(parsed.has_value()) << value;
        EXPECT_TRUE(parsed->scale.has_value());
    }
}

TEST(ShellArguments, ParseErrors)
{
    struct Case {
        Strings arguments;
        Error error;
        std::string description;
    };
    // An empty string is a bad value, not a missing one, while an option after --states leaves it
    // without a value even when --snapshot is given. 1.25 lies between the allowed 1.2 and 1.5 and
    // is refused, not rounded. The leading space in " 2" is refused too, and shows as a second
    // space in the message.
    const Case cases[] = {
        {{"--scale"}, Error::missingValue("--scale"), "--scale needs a value"},
        {{"--scale", "1.25"}, Error::badValue("--scale", "1.25"), "bad value for --scale: 1.25"},
        {{"--scale", "big"}, Error::badValue("--scale", "big"), "bad value for --scale: big"},
        {{"--scale", "0"}, Error::badValue("--scale", "0"), "bad value for --scale: 0"},
        {{"--scale", " 2"}, Error::badValue("--scale", " 2"), "bad value for --scale:  2"},
        {{"--scale", "nan"}, Error::badValue("--scale", "nan"), "bad value for --scale: nan"},
        {{"--style"}, Error::missingValue("--style"), "--style needs a value"},
        {{"--style", "Modern"}, Error::badValue("--style", "Modern"), "bad value for --style: Modern"},
        {{"--style", ""}, Error::badValue("--style", ""), "bad value for --style: "},
        {{"--snapshot"}, Error::missingValue("--snapshot"), "--snapshot needs a value"},
        {{"--states"}, Error::missingValue("--states"), "--states needs a value"},
        {{"--snapshot", "d", "--states", "--no-region"}, Error::missingValue("--states"), "--states needs a value"},
        {{"--states", "a.json"}, Error::statesWithoutSnapshot(), "--states needs --snapshot <dir>"},
        {{"--states", "a.json", "b.json", "--plain"},
         Error::statesWithoutSnapshot(),
         "--states needs --snapshot <dir>"},
        // The first error ends the parse.
        {{"--style", "x", "--scale"}, Error::badValue("--style", "x"), "bad value for --style: x"},
    };
    for (const auto& c : cases) {
        auto parsed = ShellArguments::parse(c.arguments);
        // Stops at a row that parses, since there is no error to read then.
        ASSERT_FALSE(parsed.has_value()) << c.description;
        EXPECT_EQ(parsed.error(), c.error) << c.description;
        EXPECT_EQ(parsed.error().description(), c.description);
    }
}

TEST(ShellArguments, StatesStopAtTheNextDoubleDashOption)
{
    // --states may come before --snapshot, so the check that a directory was given has to wait for
    // the end of the list.
    auto parsed = ShellArguments::parse({"--states", "a.json", "b.json", "--snapshot", "out", "-x"});
    ASSERT_TRUE(parsed.has_value()) << parsed.error().description();
    EXPECT_EQ(parsed->states, (Strings{"a.json", "b.json"}));
    EXPECT_EQ(parsed->snapshotDirectory, "out");
    EXPECT_EQ(parsed->remaining, (Strings{"-x"}));

    // A single dash does not end the list.
    parsed = ShellArguments::parse({"--snapshot", "out", "--states", "a.json", "-b.json"});
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->states, (Strings{"a.json", "-b.json"}));
}

TEST(ShellArguments, SkinFileTest)
{
    struct Case {
        const char* argument;
        bool skin;
    };
    // The last extension decides, in either case, and needs a name before it: ".wsz" and
    // "a.wsz.txt" fail. A trailing slash does no harm, but a leading dash or a URL scheme rules
    // the argument out.
    const Case cases[] = {
        {"a.wsz", true},
        {"A.WSZ", true},
        {"dir/b.Zip", true},
        {"/x/y.zip", true},
        {"~/c.wsz", true},
        {"skin.wsz/", true},
        {"-a.wsz", false},
        {"--skin.zip", false},
        {"file://a.wsz", false},
        {"quillbox://x.zip", false},
        {"a.txt", false},
        {"wsz", false},
        {"a.wsz.txt", false},
        {".wsz", false},
        {"", false},
        {"a.wszx", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShellArguments::isSkinFile(c.argument), c.skin) << c.argument;
    EXPECT_EQ(ShellArguments::skinFilesIn({"--plain", "a.wsz", "x.txt", "B.zip", "quillbox://a.zip"}),
              (Strings{"a.wsz", "B.zip"}));
}

TEST(ShellArguments, Absolute)
{
    struct Case {
        std::string path;
        std::string directory;
        std::string expected;
    };
    // Dot segments, doubled slashes and a trailing slash are removed. From "/a", the first ".." of
    // "../../../up.wsz" reaches the root and the others stay there, giving "/up.wsz". Absolute and
    // tilde paths ignore the directory.
    const Case cases[] = {
        {"a.wsz", "/a/b", "/a/b/a.wsz"},
        {"../c.zip", "/a/b", "/a/c.zip"},
        {"./x/../y.wsz", "/a/b/", "/a/b/y.wsz"},
        {"/abs//p/./q.wsz", "/ignored", "/abs/p/q.wsz"},
        {"../../../up.wsz", "/a", "/up.wsz"},
        {"d/", "/a", "/a/d"},
        {"~/s.wsz", "/anywhere", homeFolder() + "/s.wsz"},
        {"~", "/anywhere", homeFolder()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShellArguments::absolute(c.path, c.directory), c.expected) << c.path << " in " << c.directory;
}

TEST(ShellArguments, ForwardedArgumentsMakeOnlySkinFilesAbsolute)
{
    // Each argument keeps its place. "notes.txt" stays relative because it is no skin file, while
    // "../c.zip" resolves against "/a/b" to "/a/c.zip".
    const Strings input = {"--plain", "a.wsz", "quillbox://next", "../c.zip", "notes.txt", "~/h.wsz"};
    const auto forwarded = ShellArguments::forwardedArguments(input, "/a/b");
    EXPECT_EQ(forwarded,
              (Strings{"--plain", "/a/b/a.wsz", "quillbox://next", "/a/c.zip", "notes.txt", homeFolder() + "/h.wsz"}));
    EXPECT_EQ(ShellArguments::forwardedArguments({}, "/a"), Strings{});
}
