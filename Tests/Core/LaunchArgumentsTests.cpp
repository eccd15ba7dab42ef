/*
 * Drives the command-line parser through two tables: argument lists that must parse, compared as
 * whole LaunchArguments values, and lists that must fail, compared by error value and message.
 * Further tests pin the usage text and the way the mute flag and environment combine. The last
 * test starts the built vardle binary as a child process, so the texts checked in memory are also
 * checked as they arrive on stderr. Each case builds its own value, so rows can be added or
 * reordered without affecting the others.
 */
#include "Core/LaunchArguments.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include <QProcess>
#include <QStringList>

#include "Support/TempDir.hpp"

using core::LaunchArguments;
using core::LaunchArgumentsError;
using Args = std::vector<std::string>;

namespace {

// The callable edits a default-constructed value in place, so a row names just the fields that
// differ from the defaults. A changed default therefore moves the expectation along with the
// parser and doesn't show up here.
LaunchArguments with(auto change)
{
    LaunchArguments value;
    change(value);
    return value;
}

// The expected member is a complete result, not a list of fields to look at, so an option that
// sets a second field by mistake fails its row too.
struct ParseCase {
    const char* name;
    Args arguments;
    LaunchArguments expected;
};

} // namespace

TEST(LaunchArguments, ParsesTable)
{
    // An option's value may be the next argument or the text after the first '='. The next
    // argument is taken as it stands, even if it looks like an option: "--automation --json" makes
    // "--json" the script path. With "--feed=a=b.json" the split is at the first '=' and the value
    // is "a=b.json". Flags drop an inline value, so "--mute=0" still mutes.
    const ParseCase cases[] = {
        {"empty", {}, LaunchArguments()},
        {"flags", {"--plain", "--mute", "--json", "--no-resume"}, with([](auto& a) {
             a.plain = a.mute = a.json = a.noResume = true;
         })},
        {"flag inline value ignored", {"--plain=", "--mute=0"}, with([](auto& a) { a.plain = a.mute = true; })},
        {"skips 100 with automation", {"--automation", "s.json", "--skips", "100"}, with([](auto& a) {
             // The script path is part of the row because a nonzero skip count without
             // --automation is an error; a count of 0 is accepted alone. 100 is the top of the
             // range, and the failing table starts at 101.
             a.automation = "s.json";
             a.skips = 100;
         })},
        {"skips with sign", {"--automation=s.json", "--skips=+3"}, with([](auto& a) {
             // A leading plus is accepted for whole numbers, so "+3" is stored as 3.
             a.automation = "s.json";
             a.skips = 3;
         })},
        {"skips 0 without automation", {"--skips", "0"}, LaunchArguments()},
        {"skips -0 without automation", {"--skips=-0"}, LaunchArguments()},
        {"dwell 0 next", {"--skip-dwell", "0"}, with([](auto& a) { a.skipDwell = 0.0; })},
        {"dwell 600 inline", {"--skip-dwell=600"}, with([](auto& a) { a.skipDwell = 600.0; })},
        {"dwell fraction", {"--skip-dwell", "2.5"}, with([](auto& a) { a.skipDwell = 2.5; })},
        {"dwell exponent", {"--skip-dwell", "6e2"}, with([](auto& a) { a.skipDwell = 600.0; })},
        {"automation takes --json as path", {"--automation", "--json"}, with([](auto& a) { a.automation = "--json"; })},
        {"value may begin with dash", {"--profile", "-x"}, with([](auto& a) { a.profile = "-x"; })},
        {"inline empty value", {"--profile="}, with([](auto& a) { a.profile = ""; })},
        {"inline value keeps later equals", {"--feed=a=b.json"}, with([](auto& a) { a.feed = "a=b.json"; })},
        {"later occurrence wins", {"--profile", "a", "--profile=b"}, with([](auto& a) { a.profile = "b"; })},
        {"sources", {"--source", "youtube,,radio"}, with([](auto& a) {
             // The list is split at commas and empty pieces are dropped: three pieces here, two
             // sources.
             a.sources = Args{"youtube", "radio"};
         })},
        {"sources trimmed", {"--source= youtube ,\tsoundcloud\u3000, \u00a0"}, with([](auto& a) {
             // Trimming covers tabs and the Unicode spaces U+3000 and U+00A0. The third piece is
             // nothing but such spaces, so it trims to empty and is dropped like any empty piece.
             a.sources = Args{"youtube", "soundcloud"};
         })},
        {"sources keep line breaks", {"--source", "a\n, b"}, with([](auto& a) {
             // Line breaks aren't part of the trimmed set, so "a\n" keeps its newline while the
             // space before "b" goes.
             a.sources = Args{"a\n", "b"};
         })},
        {"urls in order any case", {"quillbox://play", "VARDLE:next", "QuillBox:x"}, with([](auto& a) {
             // The scheme is matched without regard to case and needs no slashes after the colon.
             // The stored text keeps the spelling it came with.
             a.urls = Args{"quillbox://play", "VARDLE:next", "QuillBox:x"};
         })},
        {"other scheme is unknown", {"https://example.org"}, with([](auto& a) {
             // An argument the parser can't place is collected here instead of failing the parse,
             // so it is up to the caller what to do with it.
             a.unknown = Args{"https://example.org"};
         })},
        {"word is unknown", {"skin.wsz"}, with([](auto& a) { a.unknown = Args{"skin.wsz"}; })},
        {"empty argument is unknown", {""}, with([](auto& a) { a.unknown = Args{""}; })},
        {"lone dash is unknown", {"-"}, with([](auto& a) { a.unknown = Args{"-"}; })},
        {"dash with combining mark is one character", {"-\u0301"}, with([](auto& a) { a.unknown = Args{"-\u0301"}; })},
        {"unknown double dash with inline value", {"--volume=3", "--Plain"}, with([](auto& a) {
             // Option names are case-sensitive, so "--Plain" isn't the flag "--plain". An unknown
             // double-dash argument is kept whole, inline value included, and doesn't swallow the
             // argument after it.
             a.unknown = Args{"--volume=3", "--Plain"};
         })},
        {"single dash skips its value", {"-NSDocumentRevisionsDebugMode", "YES", "--plain"}, with([](auto& a) {
             // An argument with one dash is dropped together with a following argument that
             // doesn't start with a dash, and neither is recorded as unknown. Here "YES" goes and
             // parsing resumes at "--plain". The rows below show the limits: a following option is
             // left alone, a URL is swallowed like any other value, and "-x=1" still takes "word"
             // with it.
             a.plain = true;
         })},
        {"single dash before option skips only itself", {"-psn", "--mute"}, with([](auto& a) { a.mute = true; })},
        {"single dash skips a url value", {"-k", "quillbox://play"}, LaunchArguments()},
        {"single dash at end", {"-x"}, LaunchArguments()},
        {"single dash with equals is not split", {"-x=1", "word"}, LaunchArguments()},
    };
    for (const auto& c : cases) {
        auto parsed = LaunchArguments::parse(c.arguments);
        // The assertion has to come before the dereference below. The streamed message is
        // evaluated just on failure, so error() is read only when there is an error.
        ASSERT_TRUE(parsed.has_value()) << c.name << ": " << parsed.error().description();
        EXPECT_EQ(*parsed, c.expected) << c.name;
    }
}

TEST(LaunchArguments, FailsTable)
{
    // These rows expect a failure, with the error compared as a value and its text compared
    // separately, so a wording change and a wrong error kind show up as different failures.
    struct Case {
        Args arguments;
        LaunchArgumentsError error;
        // A null description skips the text comparison; the row with the very long value uses it.
        const char* description;
    };
    // Large enough to show that a rejected value is carried in full: the error must equal one
    // built from all 100000 characters.
    const std::string longGenre(100000, 'g');
    // Whole numbers take an optional sign and digits and nothing else: a leading space, "3.0" and
    // a twenty-digit number that would overflow are all bad values. Dwell must be a finite number
    // from 0 to 600, so "nan", "inf" and the overflowing "1e999" fail. The value is checked before
    // the need for a script: "--skips -1" without --automation reports the bad value, "--skips 3"
    // reports the missing script. A source list left with no names after trimming is an error as
    // well.
    const Case cases[] = {
        {{"--skips", "101", "--automation", "a"},
         LaunchArgumentsError::badValue("--skips", "101"),
         "bad value for --skips: 101"},
        {{"--skips", "-1"}, LaunchArgumentsError::badValue("--skips", "-1"), "bad value for --skips: -1"},
        {{"--skips", "x"}, LaunchArgumentsError::badValue("--skips", "x"), "bad value for --skips: x"},
        {{"--skips= 3"}, LaunchArgumentsError::badValue("--skips", " 3"), "bad value for --skips:  3"},
        {{"--skips", "3.0"}, LaunchArgumentsError::badValue("--skips", "3.0"), "bad value for --skips: 3.0"},
        {{"--skips", "+-3"}, LaunchArgumentsError::badValue("--skips", "+-3"), "bad value for --skips: +-3"},
        {{"--skips", "99999999999999999999"},
         LaunchArgumentsError::badValue("--skips", "99999999999999999999"),
         "bad value for --skips: 99999999999999999999"},
        {{"--skips="}, LaunchArgumentsError::badValue("--skips", ""), "bad value for --skips: "},
        {{"--skip-dwell", "600.001"},
         LaunchArgumentsError::badValue("--skip-dwell", "600.001"),
         "bad value for --skip-dwell: 600.001"},
        {{"--skip-dwell=-0.5"},
         LaunchArgumentsError::badValue("--skip-dwell", "-0.5"),
         "bad value for --skip-dwell: -0.5"},
        {{"--skip-dwell", "nan"},
         LaunchArgumentsError::badValue("--skip-dwell", "nan"),
         "bad value for --skip-dwell: nan"},
        {{"--skip-dwell", "inf"},
         LaunchArgumentsError::badValue("--skip-dwell", "inf"),
         "bad value for --skip-dwell: inf"},
        {{"--skip-dwell", "1e999"},
         LaunchArgumentsError::badValue("--skip-dwell", "1e999"),
         "bad value for --skip-dwell: 1e999"},
        {{"--skip-dwell", "5s"},
         LaunchArgumentsError::badValue("--skip-dwell", "5s"),
         "bad value for --skip-dwell: 5s"},
        {{"--skips", "3"},
         LaunchArgumentsError::requiresAutomation("--skips"),
         "--skips needs --automation <script.json>"},
        {{"--profile"}, LaunchArgumentsError::missingValue("--profile"), "--profile needs a value"},
        {{"--automation", "a", "--skips"}, LaunchArgumentsError::missingValue("--skips"), "--skips needs a value"},
        {{"--source", " , ,\t,"},
         LaunchArgumentsError::badValue("--source", " , ,\t,"),
         "bad value for --source:  , ,\t,"},
        {{"--source="}, LaunchArgumentsError::badValue("--source", ""), "bad value for --source: "},
        // The first failure ends the parse.
        {{"--skips", "x", "--profile"}, LaunchArgumentsError::badValue("--skips", "x"), "bad value for --skips: x"},
        {{"--skips", longGenre}, LaunchArgumentsError::badValue("--skips", longGenre), nullptr},
    };
    for (const auto& c : cases) {
        auto parsed = LaunchArguments::parse(c.arguments);
        // A success must stop here, since there is no error to read below. Naming the row by its
        // first argument requires that no row has an empty argument list.
        ASSERT_FALSE(parsed.has_value()) << c.arguments.front();
        EXPECT_EQ(parsed.error(), c.error);
        if (c.description) {
            EXPECT_EQ(parsed.error().description(), c.description);
        }
    }
}

TEST(LaunchArguments, UsageTextIsExact)
{
    // The text is compared byte for byte. The escapes \xE2\x80\xA6 spell the UTF-8 ellipsis; a hex
    // escape runs on through any hex digits that follow, so the character after it must not be
    // one.
    EXPECT_EQ(
        LaunchArgumentsError::usage,
        "usage: vardle [--plain] [--mute] [--profile <dir>] [--no-resume] [quillbox://\xE2\x80\xA6]\n"
        "       vardle --automation <script.json> [--skips N] [--skip-dwell S] [--json] [--mute] [--profile <dir>]\n"
        "       vardle --selftest [--json] | --selftest --engine-check | --skin-preview [options]\n"
        "  debug builds: --feed <feed.json>, --source youtube|youtube-live|soundcloud|mixcloud|radio[,\xE2\x80\xA6]");
    // Compares the characters; with plain equality two C strings would be compared by address.
    EXPECT_STREQ(LaunchArguments::debugMuteSentinel, "/tmp/vardle-force-mute");
}

TEST(LaunchArguments, MutingTable)
{
    // An absent optional leaves the variable out of the environment, which is a different case
    // from setting it to an empty string. Neither one mutes.
    struct Case {
        std::optional<std::string> variable;
        bool muted;
    };
    // Only "1", "true" and "yes" among these values mute, the words in any letter case. The value
    // isn't trimmed, so " 1" and "1 " count as something else.
    const Case cases[] = {
        {std::nullopt, false}, {"1", true},   {"true", true}, {"TrUe", true}, {"YES", true}, {"yes", true},
        {"0", false},          {"no", false}, {"on", false},  {" 1", false},  {"1 ", false}, {"", false},
    };
    for (const auto& c : cases) {
        // Built anew for each case so that a value set by one row can't reach the next, above all
        // the row that needs the variable absent.
        core::Environment environment{{"HOME", "/home/x"}};
        if (c.variable)
            environment["VARDLE_MUTE"] = *c.variable;
        EXPECT_EQ(LaunchArguments().isMuted(environment, LaunchArguments::debugMuteSentinel), c.muted)
            << c.variable.value_or("(absent)");
    }
    LaunchArguments muted;
    // The flag wins over the environment: "0" would leave a default value unmuted, so the true
    // result can come from this field.
    muted.mute = true;
    EXPECT_TRUE(muted.isMuted({{"VARDLE_MUTE", "0"}}));
}

namespace {

struct Run {
    int exitCode;
    std::string out;
    std::string err;
};

// Starts the binary, waits for it to end and returns its exit code and both output streams. The
// wait is checked with EXPECT because ASSERT can't be used in a function that returns a value, so
// after a timeout the function goes on and returns what it has.
Run runVardle(const QStringList& arguments)
{
    const auto binary = std::filesystem::path(VARDLE_BINARY_DIR) / "vardle";
    // Being local, the process object also cleans up: QProcess kills a child that is still running
    // when it is destroyed, so a hanging binary doesn't outlive the call.
    QProcess process;
    process.start(QString::fromStdString(binary.string()), arguments);
    EXPECT_TRUE(process.waitForFinished(20000));
    return {process.exitCode(), process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

} // namespace

TEST(LaunchArguments, VardleReportsUsageErrorsWithStatus64)
{
    // The binary is a separate build product, so its absence skips the test instead of failing it.
    if (!std::filesystem::exists(std::filesystem::path(VARDLE_BINARY_DIR) / "vardle"))
        GTEST_SKIP() << "vardle is not built in " << VARDLE_BINARY_DIR;

    // A valid count without a script, which reaches the child's error path. Standard output must
    // stay empty so that a caller reading results from it never gets error text.
    auto run = runVardle({"--skips", "3"});
    EXPECT_EQ(run.exitCode, 64);
    EXPECT_EQ(run.out, "");
    // The shell's own usage lines follow the core's.
    EXPECT_TRUE(run.err.starts_with("vardle: --skips needs --automation <script.json>\n" + LaunchArgumentsError::usage
                                    + "\n  skinned player: "))
        << run.err;

    // A second kind of error, to show that the prefix and status don't depend on which rule was
    // broken. The comparison stops just inside the usage text, which the first run already covers.
    run = runVardle({"--skips", "101", "--automation", "a.json"});
    EXPECT_EQ(run.exitCode, 64);
    EXPECT_TRUE(run.err.starts_with("vardle: bad value for --skips: 101\nusage: vardle ")) << run.err;
}
