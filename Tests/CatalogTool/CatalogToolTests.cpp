// The catalog-tool program, run as a child: build, split and lint on real folders, their messages
// and exit statuses, and that a failure leaves the files as they were.
#include "Catalog/EngineConfig.hpp"
#include "Catalog/FeedDecoder.hpp"
#include "Core/Paths.hpp"
#include "Resolver/Store/EngineLayout.hpp"

#include "Support/FakeEngine.hpp"
#include "Support/FakeReleaseHost.hpp"
#include "Support/LoopbackHTTPServer.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestFiles.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The status stays -1 unless the program ended by itself. The tool's own statuses here are 0, 1
// and 2, so a crash or a timeout cannot pass for an expected result.
struct Run {
    int status = -1;
    std::string out;
    std::string err;
};

// Blocks this thread for up to 30 seconds without running an event loop. A test whose tool talks
// to a server on this thread has to use catalogToolServed instead, as the server could not answer
// here.
Run catalogTool(const std::vector<std::string>& arguments, const fs::path& workingDirectory)
{
    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(workingDirectory.string()));
    QStringList list;
    for (const auto& argument : arguments)
        list << QString::fromStdString(argument);
    process.start(QString::fromStdString((fs::path(VARDLE_BINARY_DIR) / "catalog-tool").string()), list);
    Run run;
    // An exit code has meaning only after a normal exit, so a crashed or overdue run returns with
    // the status still at -1.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.status = process.exitCode();
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

// 64 hex digits, the length of a SHA-256 in text form.
constexpr const char* toolDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A buildable tree: the given release, engine and pin lock entries, genre files by name.
void writeTree(const fs::path& dir, std::string_view release, std::string_view engine, std::string_view sha256 = "",
               const std::vector<std::pair<std::string, std::string>>& genres = {})
{
    testsupport::writeFile(dir / "release.json", release);
    testsupport::writeFile(dir / "engine.json", engine);
    // The sha256 argument is the inside of the JSON object, such as "2026.10.21": "<digest>". When
    // it is empty the object is {}, a lock file without entries.
    testsupport::writeFile(dir / "pins.json",
                           "{\"asset\": \"yt-dlp_linux.zip\", \"sha256\": {" + std::string(sha256) + "}}");
    // Made even when no genre files are given, so that a tree without genres still has its folder.
    fs::create_directories(dir / "genres");
    for (const auto& [name, text] : genres)
        testsupport::writeFile(dir / "genres" / name, text);
}

// Gives 0 when the file cannot be read by stat. Comparing inodes tells whether a file was replaced
// by a new one even if the contents are the same.
ino_t inode(const fs::path& path)
{
    // The keyword struct is needed here, because stat is also the name of the function called
    // below.
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

TEST(CatalogTool, BuildWritesTheFeedAndLeavesAnUnchangedOne)
{
    testsupport::TempDir temp;
    writeTree(
        temp.path(),
        R"({"schema": 1, "revision": 5, "generatedAt": "2026-12-01T00:00:00Z", "expiresAt": "2027-03-01T00:00:00Z", "note": "x"})",
        R"({"pin": null})");
    // With no folder named, the tool works on the current one.
    const auto run = catalogTool({"build"}, temp.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out + run.err, "");
    // The whole text is compared, as other tests and lint rely on a build giving the same bytes
    // each time: fixed key order, two-space indents, empty lists on one line and a final newline.
    // The "note" in release.json is not carried into the feed.
    EXPECT_EQ(testsupport::readFile(temp / "feed.json"), "{\n"
                                                         "  \"schema\": 1,\n"
                                                         "  \"revision\": 5,\n"
                                                         "  \"generatedAt\": \"2026-12-01T00:00:00Z\",\n"
                                                         "  \"expiresAt\": \"2027-03-01T00:00:00Z\",\n"
                                                         "  \"catalog\": {\n"
                                                         "    \"genres\": [],\n"
                                                         "    \"streams\": []\n"
                                                         "  },\n"
                                                         "  \"engine\": {\n"
                                                         "    \"pin\": null\n"
                                                         "  }\n"
                                                         "}\n");
    // Writing a new file and renaming it over the old one would change the inode, so an equal
    // number after the second build shows that the feed was not replaced.
    const auto before = inode(temp / "feed.json");
    // From another folder, naming this one.
    EXPECT_EQ(catalogTool({"build", temp.path().filename().string()}, temp.path().parent_path()).status, 0);
    EXPECT_EQ(inode(temp / "feed.json"), before);
}

TEST(CatalogTool, BuildErrorsLeaveTheFeedUntouched)
{
    const std::string release = R"({"schema": 1, "revision": 1})";
    // The entry is in lower case. The case whose engine.json gives the same digits in upper case
    // is still refused, so the digests are compared letter for letter.
    const std::string pin = std::string("\"2026.10.21\": \"") + toolDigest + "\"";
    const struct {
        std::string release;
        std::string engine;
        std::string sha256;
        std::vector<std::pair<std::string, std::string>> genres;
        // The exact text on stderr. Files are named relative to the catalogue folder, as in
        // genres/x.json, although the folder itself is passed as an absolute path.
        std::string message;
    } cases[] = {
        {"[]", "{}", "", {}, "catalog-tool: release.json: not an object\n"},
        {release, "{}", "", {{"x.json", R"({"name": "X"})"}}, "catalog-tool: genres/x.json: missing \"id\"\n"},
        {release,
         "{}",
         "",
         {{"x.json", R"({"id": "x", "streams": 1})"}},
         "catalog-tool: genres/x.json: \"streams\" is not a list\n"},
        {release, R"({"pin": {}})", "", {}, "catalog-tool: engine.json: pin needs a version\n"},
        {release,
         R"({"pin": {"version": "2026.10.21"}})",
         "",
         {},
         "catalog-tool: pins.json has no SHA-256 for yt-dlp 2026.10.21 (run catalog-tool build online to fetch it)\n"},
        {release,
         std::string(
             R"({"pin": {"version": "2026.10.21", "sha256": "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF"}})"),
         pin,
         {},
         "catalog-tool: engine.json: pin sha256 differs from pins.json for 2026.10.21\n"},
        {release, "{", "", {}, "catalog-tool: engine.json: JSON error at byte 1: expected a key\n"},
    };
    for (const auto& c : cases) {
        testsupport::TempDir temp;
        writeTree(temp.path(), c.release, c.engine, c.sha256, c.genres);
        // No build could produce this text, so a feed written before the error was found would
        // show up in the check below.
        testsupport::writeFile(temp / "feed.json", "old feed");
        // Run from the root folder, so the messages and the files found cannot depend on the
        // working directory.
        const auto run = catalogTool({"build", temp.path().string()}, "/");
        EXPECT_EQ(run.status, 1) << c.message;
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(testsupport::readFile(temp / "feed.json"), "old feed");
    }
    // In an empty folder the first complaint is about release.json, and the run stops there.
    testsupport::TempDir empty;
    const auto run = catalogTool({"build"}, empty.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "catalog-tool: release.json: cannot read\n");
}

TEST(CatalogTool, SplitErrorsWriteNothing)
{
    // An id such as ../../x would name a file outside the target folder, so it has to be refused
    // before anything is written. A valid genre "ok" stands before it in that row: a tool that
    // wrote files as it went would already have left one behind.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"catalog": {"genres": []}})", "catalog-tool: feed.json: missing catalog\n"},
        {R"({"catalog": {"genres": [{"id": "a"}], "streams": [{"genres": ["b"]}]}})",
         "catalog-tool: feed.json: stream ?'s first genre is not in the genre list\n"},
        {R"({"catalog": {"genres": [{"name": "a"}], "streams": []}})", "catalog-tool: feed.json: genre without id\n"},
        {R"({"catalog": {"genres": [{"id": "ok"}, {"id": "../../x"}], "streams": [{"genres": ["../../x"]}]}})",
         "catalog-tool: feed.json: invalid genre id \"../../x\"\n"},
    };
    for (const auto& [feed, message] : cases) {
        testsupport::TempDir temp;
        testsupport::writeFile(temp / "in.json", feed);
        const auto run = catalogTool({"split", "in.json", "out/cat"}, temp.path());
        EXPECT_EQ(run.status, 1) << feed;
        EXPECT_EQ(run.err, message);
        // Not even the outer folder may exist, which shows that the whole feed is checked before
        // the first folder is made.
        EXPECT_FALSE(fs::exists(temp / "out")) << feed;
        EXPECT_FALSE(fs::exists(temp.path().parent_path() / "x.json"));
    }
    testsupport::TempDir temp;
    const auto run = catalogTool({"split", "missing.json", "cat"}, temp.path());
    EXPECT_EQ(run.status, 1);
    // Just the start is compared, since the reason for the failed read follows it.
    EXPECT_TRUE(run.err.starts_with("catalog-tool: cannot read missing.json: ")) << run.err;
}

TEST(CatalogTool, BundledFeedSplitsAndBuildsToTheSameCatalogue)
{
    testsupport::TempDir temp;
    const auto bundled = fs::path(VARDLE_SOURCE_DIR) / "Resources/catalog/feed.json";
    auto split = catalogTool({"split", bundled.string(), (temp / "cat").string()}, temp.path());
    EXPECT_EQ(split.status, 0) << split.err;
    auto build = catalogTool({"build", (temp / "cat").string()}, temp.path());
    ASSERT_EQ(build.status, 0) << build.err;

    // Compares what the feeds decode to and not their bytes, because splitting and building may
    // write the same catalogue in another form. A feed that does not decode fails the test and
    // yields an empty catalogue, so the code after it can still run.
    const auto decode = [](const fs::path& path) {
        auto result = catalog::FeedDecoder::decode(testsupport::readFile(path), catalog::EngineConfig::defaults());
        EXPECT_TRUE(result) << path;
        return result ? result->document.catalog : catalog::FeedCatalog();
    };
    const auto original = decode(bundled);
    const auto rebuilt = decode(temp / "cat/feed.json");
    EXPECT_EQ(rebuilt.genres(), original.genres());
    ASSERT_EQ(rebuilt.streams().size(), original.streams().size());
    // With no streams the loop below would check nothing and the test would prove nothing about
    // them.
    ASSERT_FALSE(original.streams().empty());
    for (const auto& stream : original.streams()) {
        // Streams are looked up by id, so their order in the rebuilt feed does not matter.
        const auto* again = rebuilt.stream(stream.id());
        ASSERT_NE(again, nullptr) << stream.id().rawValue();
        EXPECT_EQ(*again, stream);
    }
}

TEST(CatalogTool, ReleaseFixtureBuildsAndLintsCleanUntilTheFeedGoesStale)
{
    testsupport::TempDir temp;
    fs::copy(testsupport::fixture("Catalog/release-ok"), temp / "cat", fs::copy_options::recursive);
    // The fixture brings its own built feed. It is removed so that the build has to make one,
    // which is then compared byte for byte with the fixture's.
    fs::remove(temp / "cat/feed.json");
    auto build = catalogTool({"build", "cat"}, temp.path());
    EXPECT_EQ(build.status, 0);
    EXPECT_EQ(build.out + build.err, "");
    EXPECT_EQ(testsupport::readFile(temp / "cat/feed.json"),
              testsupport::readFile(testsupport::fixture("Catalog/release-ok/feed.json")));
    // The date is fixed because lint judges the expiry against it. With the real date this test
    // would start to fail some day.
    auto lint = catalogTool({"lint", "--now", "2026-12-13T10:00:00Z"}, temp / "cat");
    EXPECT_EQ(lint.status, 0);
    EXPECT_EQ(lint.out + lint.err, "");

    // One extra newline leaves the JSON the same but is enough for [stale], so lint compares the
    // text of the feed and not its meaning.
    testsupport::writeFile(temp / "cat/feed.json", testsupport::readFile(temp / "cat/feed.json") + "\n");
    lint = catalogTool({"lint", "--now", "2026-12-13T10:00:00Z", "cat"}, temp.path());
    EXPECT_EQ(lint.status, 1);
    // Lint findings go to stdout. Stderr stays empty, as the tool itself did not fail.
    EXPECT_EQ(lint.out, "error: feed.json: [stale] differs from a fresh build; run `catalog-tool build`\n");
    EXPECT_EQ(lint.err, "");
}

TEST(CatalogTool, LintPrintsEveryIssueAndFailsOnErrorsOnly)
{
    testsupport::TempDir temp;
    writeTree(temp.path(), "[]", "{}");
    auto lint = catalogTool({"lint", "--now", "2026-12-13T10:00:00Z"}, temp.path());
    EXPECT_EQ(lint.status, 1);
    // Unlike build, which stops at its first error, lint goes on and reports the faults of several
    // files. The last line repeats the first fault because the trial build inside lint meets it
    // too.
    EXPECT_TRUE(lint.out.starts_with("error: release.json: [json] not an object\n"
                                     "error: release.json: [schema] schema must be 1\n"
                                     "error: release.json: [schema] revision must be an integer ≥ 0\n"
                                     "error: genres: [schema] no genre files\n"
                                     "error: build: [json] release.json: not an object\n"))
        << lint.out;

    // Only a warning: the release fixture 59 days before it expires.
    fs::copy(testsupport::fixture("Catalog/release-ok"), temp / "ok", fs::copy_options::recursive);
    // From 1 January to 1 March 2027 is 31 + 28 = 59 days, just inside the 60 that lead to a
    // warning. A warning by itself leaves the status at 0.
    lint = catalogTool({"lint", "--now", "2027-01-01T00:00:00Z", "ok"}, temp.path());
    EXPECT_EQ(lint.status, 0);
    EXPECT_EQ(lint.out, "warning: feed.json (built): [expiry] expires within 60 days (2027-03-01T00:00:00Z)\n");

    // A pin without its digest.
    writeTree(temp / "pin", R"({"schema": 1, "revision": 1})", R"({"pin": {"version": "2026.10.21"}})", "",
              {{"g.json", R"({"id": "g", "name": "G"})"}});
    // No --now is passed, since this release has no expiry date to judge.
    lint = catalogTool({"lint", "pin"}, temp.path());
    EXPECT_EQ(lint.status, 1);
    EXPECT_EQ(lint.out,
              "error: pins.json: [engine] no SHA-256 for pinned yt-dlp 2026.10.21; run `catalog-tool build`\n");
}

TEST(CatalogTool, UsageErrors)
{
    testsupport::TempDir temp;
    const std::string usage = "usage: catalog-tool build [--online] [<dir>]\n"
                              "       catalog-tool split <feed.json> <dir>\n"
                              "       catalog-tool lint [--now <date>] [<dir>]\n"
                              "       catalog-tool refresh [--offline] [--engine <path>] [--now <date>] [--published "
                              "<file>] [--report <file>] [<dir>]\n"
                              "       catalog-tool vet [--now <date>] [--max-expiry-days <n>] [--published <file>] "
                              "<feed.json> [<dir>]\n";
    // Options are known per command: lint accepts --now, but build reports it as unknown. A date
    // with a fraction of a second is refused, and the message repeats the value as it was given.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"frob"}, "catalog-tool: unknown command frob\n"},
        {{}, "catalog-tool: no command\n"},
        {{"build", "a", "b"}, "catalog-tool: build takes one folder\n"},
        {{"build", "--now", "2026-12-13T10:00:00Z"}, "catalog-tool: unknown option --now for build\n"},
        {{"split", "feed.json"}, "catalog-tool: split takes a feed file and a folder\n"},
        {{"lint", "--now"}, "catalog-tool: --now needs a date\n"},
        {{"lint", "--now", "2026-12-13T10:00:00.5Z"},
         "catalog-tool: --now needs a date such as 2026-12-13T10:00:00Z, not 2026-12-13T10:00:00.5Z\n"},
        {{"lint", "--fast"}, "catalog-tool: unknown option --fast for lint\n"},
        {{"lint", "--offline"}, "catalog-tool: unknown option --offline for lint\n"},
        {{"refresh", "a", "b"}, "catalog-tool: refresh takes one folder\n"},
        {{"refresh", "--report"}, "catalog-tool: --report needs a value\n"},
        {{"vet"}, "catalog-tool: vet takes a feed file and a folder\n"},
        {{"vet", "f.json", "--max-expiry-days", "many"},
         "catalog-tool: --max-expiry-days needs a number of days, not many\n"},
    };
    for (const auto& [arguments, message] : cases) {
        const auto run = catalogTool(arguments, temp.path());
        // Status 2 is for a wrong command line, while 1 is for a run that started and failed, so
        // scripts can tell the two apart.
        EXPECT_EQ(run.status, 2) << message;
        EXPECT_EQ(run.err, message + usage);
        EXPECT_EQ(run.out, "");
    }
    // Asking for help is not an error: the same usage text goes to stdout and the status is 0.
    const auto help = catalogTool({"--help"}, temp.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, usage);
}

namespace {

// A copy of the fixture catalogue that a refresh run publishes cleanly.
fs::path refreshTree(const fs::path& root)
{
    const auto dir = root / "cat";
    fs::copy(fs::path(VARDLE_FIXTURES_DIR) / "Catalog" / "release-ok", dir, fs::copy_options::recursive);
    // Leaves just the source files. Refresh puts its own feed into the folder "published" beside
    // them.
    fs::remove(dir / "feed.json");
    return dir;
}

// The feed's revision follows from this time: 2026-12-13 becomes 20261213 with two more digits,
// 2026121300. Changing it means changing the revisions and expiry dates expected below.
const std::string refreshNow = "2026-12-13T10:00:00Z";

} // namespace

TEST(CatalogTool, RefreshThenVet)
{
    testsupport::TempDir temp;
    const auto dir = refreshTree(temp.path());
    const auto first = catalogTool(
        {"refresh", dir.string(), "--offline", "--now", refreshNow, "--report", (temp.path() / "r.json").string()},
        temp.path());
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(first.out.starts_with("## Feed r2026121300: ")) << first.out;
    EXPECT_EQ(first.err, "");
    const auto published = testsupport::readFile(dir / "published" / "feed.json");
    // The expiry is midnight six calendar months after the day of the run.
    EXPECT_NE(published.find(R"("expiresAt": "2027-06-13T00:00:00Z")"), std::string::npos);
    const auto state = testsupport::readFile(dir / "state.json");
    EXPECT_NE(state.find("\"revision\": 2026121300"), std::string::npos);
    EXPECT_NE(state.find("\"publishedAt\": \"2026-12-13T10:00:00Z\""), std::string::npos);
    const auto report = testsupport::readFile(temp.path() / "r.json");
    EXPECT_TRUE(report.starts_with("{\n  \"added\": []")) << report.substr(0, 80);

    // --published names a file that does not exist, which counts as having no earlier feed, so the
    // revision has nothing to be compared with and the feed passes.
    const auto vet = catalogTool({"vet", (dir / "published" / "feed.json").string(), dir.string(), "--published",
                                  (temp.path() / "none").string(), "--now", refreshNow},
                                 temp.path());
    EXPECT_EQ(vet.status, 0) << vet.out << vet.err;
    EXPECT_EQ(vet.out, "");

    // One hour later nothing in the catalogue has changed, so the feed keeps its revision and its
    // bytes. The new time alone must not lead to a new release.
    const auto again = catalogTool({"refresh", "cat", "--offline", "--now", "2026-12-13T11:00:00Z"}, temp.path());
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(again.out.starts_with("## Feed unchanged (r2026121300)\n\n")) << again.out;
    EXPECT_EQ(testsupport::readFile(dir / "published" / "feed.json"), published);

    // Against the published feed of the same revision, vetting reports it.
    const auto stale = catalogTool({"vet", "cat/published/feed.json", "cat", "--now", refreshNow}, temp.path());
    EXPECT_EQ(stale.status, 1);
    // Without --published the feed is compared with the one in the catalogue's own published
    // folder, here the same file. An equal revision is refused, as a new feed must have a higher
    // one.
    EXPECT_EQ(stale.out, "revision 2026121300 is not above the published 2026121300\n");
}

TEST(CatalogTool, RefreshRefusesBadInputAndKeepsFiles)
{
    testsupport::TempDir temp;
    const auto dir = refreshTree(temp.path());
    // The fraction of a second makes the time invalid. A state that cannot be read stops the run,
    // as going on would mean deciding without knowing what was published before.
    testsupport::writeFile(dir / "state.json", R"({"publishedAt": "2026-12-13T10:00:00.5Z"})");
    const auto badState = catalogTool({"refresh", "cat", "--offline", "--now", refreshNow}, temp.path());
    EXPECT_EQ(badState.status, 1);
    EXPECT_TRUE(badState.err.starts_with("catalog-tool: state.json: ")) << badState.err;
    EXPECT_FALSE(fs::exists(dir / "published"));

    fs::remove(dir / "state.json");
    // "streams" must not be a number. The bad blocklist stops the run and is not treated as empty,
    // which would let blocked streams back in.
    testsupport::writeFile(dir / "blocked.json", R"({"streams": 3})");
    const auto badBlocklist = catalogTool({"refresh", "cat", "--offline", "--now", refreshNow}, temp.path());
    EXPECT_EQ(badBlocklist.status, 1);
    EXPECT_TRUE(badBlocklist.err.starts_with("catalog-tool: blocked.json: ")) << badBlocklist.err;
    EXPECT_FALSE(fs::exists(dir / "published") || fs::exists(dir / "state.json"));

    // A run with errors writes neither file.
    fs::remove(dir / "blocked.json");
    // The two follows are identical. Unlike the faults above, this one does not stop the run at
    // once: it is listed in the report on stdout, and the status is then 1.
    testsupport::writeFile(dir / "genres" / "x.json", R"({"id": "x", "name": "X", "follow": [
        {"source": "soundcloud", "account": "acc"}, {"source": "soundcloud", "account": "acc"}], "streams": []})");
    // An empty but valid state with known bytes, so that the last check can tell an untouched file
    // from one written again.
    testsupport::writeFile(dir / "state.json", "{}\n");
    const auto errors = catalogTool({"refresh", "cat", "--offline", "--now", refreshNow}, temp.path());
    EXPECT_EQ(errors.status, 1);
    EXPECT_NE(errors.out.find("- invalid follow: genres/x.json: two follows of soundcloud acc with the same match and "
                              "exclude\n"),
              std::string::npos)
        << errors.out;
    EXPECT_FALSE(fs::exists(dir / "published"));
    EXPECT_EQ(testsupport::readFile(dir / "state.json"), "{}\n");
}

TEST(CatalogTool, RefreshWriteFailureNamesTheFile)
{
    testsupport::TempDir temp;
    const auto dir = refreshTree(temp.path());
    // A file where the published folder belongs.
    testsupport::writeFile(dir / "published", "not a folder");
    const auto failed = catalogTool({"refresh", "cat", "--offline", "--now", refreshNow}, temp.path());
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(failed.err.starts_with("catalog-tool: cannot write cat/published/feed.json: ")) << failed.err;
    // The state must not be written when the feed could not be. It would otherwise record a
    // revision as published that was never put in place.
    EXPECT_FALSE(fs::exists(dir / "state.json"));

    fs::remove(dir / "published");
    // The failed run left no trace, so the same time gives the same revision again.
    const auto next = catalogTool({"refresh", "cat", "--offline", "--now", refreshNow}, temp.path());
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_TRUE(next.out.starts_with("## Feed r2026121300: ")) << next.out;
}

namespace {

// As catalogTool(), with extra environment, while this thread's event loop serves the loopback
// server that the tool talks to.
Run catalogToolServed(const std::vector<std::string>& arguments, const fs::path& workingDirectory,
                      const std::vector<std::pair<QString, QString>>& environment)
{
    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(workingDirectory.string()));
    // Starts from this process's own environment, so the child keeps what it needs to run, and the
    // given names replace entries of the same name.
    auto env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : environment)
        env.insert(name, value);
    process.setProcessEnvironment(env);
    QStringList list;
    for (const auto& argument : arguments)
        list << QString::fromStdString(argument);
    QEventLoop loop;
    // Connected before the start, so that even a very quick exit ends the loop.
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // Ends the wait after 60 seconds if the tool hangs. The process is then still running, which
    // the check below turns into a Run with status -1.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    process.start(QString::fromStdString((fs::path(VARDLE_BINARY_DIR) / "catalog-tool").string()), list);
    // The loopback server lives on this thread and answers from this loop. A plain waitForFinished
    // would leave the tool's requests without an answer.
    loop.exec();
    Run run;
    if (process.state() != QProcess::NotRunning || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.status = process.exitCode();
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

// A missing state, one that is not an object and one without "health" all give an empty object.
// Tests that expect no records should therefore check the exit status of the run as well.
nlohmann::json stateHealth(const fs::path& dir)
{
    auto state = nlohmann::json::parse(testsupport::readFile(dir / "state.json"), nullptr, false);
    if (!state.is_object() || !state.contains("health"))
        return nlohmann::json::object();
    return state["health"];
}

// A fake engine at <root>/engine with its profile at <root>/profile; its HOME is the profile's
// engine home, where hooks go.
struct ToolEngine {
    fs::path executable;
    fs::path home;
    // Passed to catalogToolServed. Tests copy it and add their proxy settings.
    std::vector<std::pair<QString, QString>> environment;
};

ToolEngine toolEngine(const fs::path& root)
{
    ToolEngine engine;
    engine.executable = root / "engine";
    testsupport::writeFile(engine.executable, testsupport::FakeEngine::script("2026.10.21"));
    // A newly written file is not executable, and the tool has to be able to start this one as a
    // program.
    fs::permissions(engine.executable, fs::perms::owner_all);
    const auto profile = root / "profile";
    // Taken from the program's own layout code, so that hooks and logs are put where the engine
    // run by the tool will look for them.
    engine.home = resolver::EngineLayout(core::Paths::profile(profile)).home;
    // Points the tool at the profile in the temporary folder, so that the user's real one is
    // neither read nor changed.
    engine.environment = {{"VARDLE_HOME", QString::fromStdString(profile.string())}};
    return engine;
}

// Changes the first match alone. A text without a match comes back as it was and no failure is
// reported, so the strings passed here must follow the fixture files.
std::string replaced(std::string text, std::string_view from, std::string_view to)
{
    const auto at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

TEST(CatalogTool, RefreshProbesRadioStationsThroughTheProxy)
{
    testsupport::TempDir temp;
    const auto dir = refreshTree(temp.path());
    // Plain http, so that the loopback server can be the proxy without a tunnel.
    const auto genre = dir / "genres" / "chill.json";
    auto text = testsupport::readFile(genre);
    text = replaced(text, "https://stream.quietwaves.net/live.mp3", "http://stream.quietwaves.net/live.mp3");
    text = replaced(text, "https://live.deepnight.org/128.aac", "http://live.deepnight.org/128.aac");
    testsupport::writeFile(genre, text);

    testsupport::LoopbackHTTPServer proxy;
    const auto mp3 = testsupport::readFile(fs::path(VARDLE_FIXTURES_DIR) / "Audio" / "tone-128k-44100.mp3");
    // The routes are whole URLs because a client sends the full URL, not just the path, when it
    // asks a proxy for a plain http page.
    proxy.route("http://stream.quietwaves.net/live.mp3", {.headers = {{"Content-Type", "audio/mpeg"}}, .body = mp3});
    proxy.route("http://live.deepnight.org/128.aac", testsupport::LoopbackHTTPServer::Response::withStatus(404));
    const auto engine = toolEngine(temp.path());
    auto env = engine.environment;
    env.emplace_back("http_proxy", QString::fromStdString(proxy.url("")));
    env.emplace_back("https_proxy", QString::fromStdString(proxy.url("")));
    // Ends with --now, so withNow has to add the date as the last word. Each of the three runs
    // takes place one day after the one before.
    const std::vector<std::string> tool{"refresh", "cat", "--engine", engine.executable.string(), "--now"};
    auto withNow = [&tool](std::string now) {
        auto words = tool;
        words.push_back(std::move(now));
        return words;
    };

    const auto first = catalogToolServed(withNow(refreshNow), temp.path(), env);
    EXPECT_EQ(first.status, 0) << first.err << first.out;
    const auto requests = proxy.requestsFor("/live.mp3");
    // One request per station and run is all that a probe may cost.
    ASSERT_EQ(requests.size(), 1u);
    // This header asks the station to mix title information into the stream, as a player would.
    EXPECT_EQ(requests[0].header("icy-metadata"), "1");
    auto health = stateHealth(dir);
    // Health holds failures only, so a station that plays has no entry at all.
    EXPECT_FALSE(health.contains("radio:quiet-waves")) << health.dump();
    EXPECT_EQ(health["radio:deep-night"]["reason"], "HTTP 404");
    // An HTTP 404 is a clear answer that the stream is gone, so it is marked definitive at the
    // first failure.
    EXPECT_EQ(health["radio:deep-night"]["definitive"], true);
    EXPECT_EQ(health["radio:deep-night"]["failures"], 1);

    // A station that sends its head and then nothing is unreachable, not gone; bytes without
    // frames are gone; a playable answer clears the record.
    proxy.route("http://live.deepnight.org/128.aac",
                {.headers = {{"Content-Type", "audio/aac"}}, .body = mp3, .stallAfter = 0});
    // The answer succeeds and has plenty of bytes, but none of them form audio. A successful
    // status alone must not count as playable.
    proxy.route("http://stream.quietwaves.net/live.mp3", {.body = std::string(70000, 'x')});
    const auto second = catalogToolServed(withNow("2026-12-14T10:00:00Z"), temp.path(), env);
    EXPECT_EQ(second.status, 0) << second.err << second.out;
    health = stateHealth(dir);
    EXPECT_EQ(health["radio:quiet-waves"]["reason"], "no MPEG, ADTS or Ogg frames");
    EXPECT_EQ(health["radio:quiet-waves"]["definitive"], true);
    EXPECT_EQ(health["radio:deep-night"]["reason"], "timed out");
    // The count goes on from 1 to 2 although the reason changed from 404 to a timeout. It counts
    // failed runs in a row, whatever their cause.
    EXPECT_EQ(health["radio:deep-night"]["failures"], 2);

    // Both stations now send MP3 data, the one with the .aac name too. The frames in the data
    // decide, not the ending of the URL.
    proxy.route("http://live.deepnight.org/128.aac", {.body = mp3});
    proxy.route("http://stream.quietwaves.net/live.mp3", {.body = mp3});
    const auto third = catalogToolServed(withNow("2026-12-15T10:00:00Z"), temp.path(), env);
    EXPECT_EQ(third.status, 0) << third.err << third.out;
    EXPECT_TRUE(stateHealth(dir).empty()) << stateHealth(dir).dump();
}

TEST(CatalogTool, OfflineRefreshSendsNoRequest)
{
    testsupport::TempDir temp;
    const auto dir = refreshTree(temp.path());
    testsupport::LoopbackHTTPServer proxy;
    // Both kinds of request would go through this server, so one of either kind would be recorded
    // there.
    const std::vector<std::pair<QString, QString>> env{{"http_proxy", QString::fromStdString(proxy.url(""))},
                                                       {"https_proxy", QString::fromStdString(proxy.url(""))}};
    // No engine is passed either. An offline refresh does without one, while the same run online
    // stops for lack of it, as RefreshWithoutAnEngineWritesNothing shows.
    const auto run = catalogToolServed({"refresh", "cat", "--offline", "--now", refreshNow}, temp.path(), env);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(proxy.requests().empty());
}

TEST(CatalogTool, RefreshProbesSiteStreamsWithTheEngine)
{
    testsupport::TempDir temp;
    const auto dir = refreshTree(temp.path());
    // The stations are not the point here: they fail to connect and count as unreachable.
    const auto engine = toolEngine(temp.path());
    // The hook is a piece of shell that the fake engine runs first. It looks for the video id in
    // the arguments, prints an error in yt-dlp's form and exits with 1. Calls for other videos
    // match nothing and go on to the usual answer.
    testsupport::FakeEngine::setHook(engine.home, "case \" $* \" in *chillMix001*)\n"
                                                  "  echo 'ERROR: [youtube] chillMix001: Video unavailable' >&2\n"
                                                  "  exit 1 ;;\nesac\n");
    auto env = engine.environment;
    // Port 9 on this machine normally has no listener, so the connection is refused at once and no
    // request leaves the computer.
    env.emplace_back("http_proxy", "http://127.0.0.1:9");
    env.emplace_back("https_proxy", "http://127.0.0.1:9");
    const std::vector<std::string> tool{"refresh", "cat", "--engine", engine.executable.string(), "--now"};

    auto first = tool;
    first.push_back(refreshNow);
    const auto run = catalogToolServed(first, temp.path(), env);
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    auto health = stateHealth(dir);
    ASSERT_TRUE(health.contains("yt:chillMix001")) << health.dump();
    EXPECT_EQ(health["yt:chillMix001"]["failures"], 1);
    // The engine's message says that the video is unavailable, so one failure is enough to mark it
    // definitive. The reason keeps that message after the class it was put in.
    EXPECT_EQ(health["yt:chillMix001"]["definitive"], true);
    EXPECT_EQ(health["yt:chillMix001"]["reason"],
              "unavailable/removed: ERROR: [youtube] chillMix001: Video unavailable");
    EXPECT_FALSE(health.contains("yt:chillMix002")) << health.dump();
    const auto logged = testsupport::FakeEngine::loggedArguments(engine.home);
    // No health entry for chillMix002 could also mean that it was never probed. The engine's log
    // shows that it was.
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const std::string& line) {
        return line.find("https://www.youtube.com/watch?v=chillMix002") != std::string::npos;
    })) << logged.size();

    // Playable again (a media URL on the site's own host): the record goes.
    testsupport::FakeEngine::setHook(engine.home, "");
    testsupport::writeFile(
        engine.home / "fake-engine" / "info.json",
        R"({"id":"chillMix001","title":"Mix","url":"https://rr1.googlevideo.com/videoplayback?id=1",)"
        R"("ext":"m4a"})");
    auto second = tool;
    second.push_back("2026-12-14T10:00:00Z");
    EXPECT_EQ(catalogToolServed(second, temp.path(), env).status, 0);
    EXPECT_FALSE(stateHealth(dir).contains("yt:chillMix001")) << stateHealth(dir).dump();
}

TEST(CatalogTool, RefreshWithoutAnEngineWritesNothing)
{
    testsupport::TempDir temp;
    const auto dir = refreshTree(temp.path());
    // An empty profile, so that an engine installed for the real user is not found and used.
    const std::vector<std::pair<QString, QString>> env{
        {"VARDLE_HOME", QString::fromStdString((temp.path() / "profile").string())}};
    const auto run = catalogToolServed({"refresh", "cat", "--now", refreshNow}, temp.path(), env);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "catalog-tool: no resolver engine: pass --engine <path> or install one with the player\n");
    // The run stops before the first write. Without probes it could not tell which streams still
    // play.
    EXPECT_FALSE(fs::exists(dir / "state.json") || fs::exists(dir / "published"));
}

TEST(CatalogTool, RefreshListsFollowedAccounts)
{
    testsupport::TempDir temp;
    const auto dir = refreshTree(temp.path());
    const auto genre = dir / "genres" / "chill.json";
    // The follows go in after the line "order": 10, of the fixture. The second account starts with
    // a dash on purpose, to show that it cannot be taken for an option of the engine.
    testsupport::writeFile(genre, replaced(testsupport::readFile(genre), "\"order\": 10,\n",
                                           "\"order\": 10,\n  \"follow\": [{\"source\": \"soundcloud\", \"account\": "
                                           "\"deepdigger\"}, {\"source\": \"mixcloud\", \"account\": \"-dashy\"}],\n"));
    const auto engine = toolEngine(temp.path());
    // The three entries differ in how they give their date and state: one has a timestamp, one has
    // an upload_date with a fractional duration, and one is live at the moment.
    testsupport::writeFile(
        engine.home / "fake-engine" / "listing.json",
        R"({"_type":"playlist","entries":[)"
        R"({"id":"1001","url":"https://soundcloud.com/deepdigger/warm-set-1","title":"Warm Set 1",)"
        R"("uploader":"Deep Digger","duration":3600,"timestamp":1765000000},)"
        R"({"id":"1002","url":"https://soundcloud.com/deepdigger/cold-set-2","title":"Cold Set 2",)"
        R"("uploader":"Deep Digger","duration":4200.5,"upload_date":"20251201"},)"
        R"({"id":"1003","url":"https://soundcloud.com/deepdigger/now-live","title":"Now","live_status":"is_live"}]})");
    // The shell takes the first pattern that matches, so the deepdigger case has to come before
    // the general one. That account gets the listing, each other listing fails with a 404, and
    // calls that list nothing go on to the usual answer.
    testsupport::FakeEngine::setHook(engine.home,
                                     "case \" $* \" in\n"
                                     "*\" --flat-playlist \"*deepdigger*) cat \"$state/listing.json\"; exit 0 ;;\n"
                                     "*\" --flat-playlist \"*) echo 'ERROR: [mixcloud] -dashy: HTTP Error 404' >&2; "
                                     "exit 1 ;;\nesac\n");
    auto env = engine.environment;
    env.emplace_back("http_proxy", "http://127.0.0.1:9");
    const auto run = catalogToolServed({"refresh", "cat", "--engine", engine.executable.string(), "--now", refreshNow},
                                       temp.path(), env);
    // An account that cannot be listed does not fail the run. It is named in the report, and the
    // other account is still used.
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_NE(run.out.find("### Follows that could not be listed (their previous picks stay)\n\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("ERROR: [mixcloud] -dashy: HTTP Error 404"), std::string::npos) << run.out;

    const auto state = nlohmann::json::parse(testsupport::readFile(dir / "state.json"), nullptr, false);
    ASSERT_TRUE(state.is_object());
    // Searched as text, so that the test does not depend on how the follows are arranged inside
    // the state.
    const auto dump = state["follows"].dump();
    EXPECT_NE(dump.find("deepdigger/warm-set-1"), std::string::npos) << dump;
    EXPECT_NE(dump.find("deepdigger/cold-set-2"), std::string::npos) << dump;
    // The live entry is left out, as it is not a finished recording.
    EXPECT_EQ(dump.find("now-live"), std::string::npos) << dump;
    const auto published = testsupport::readFile(dir / "published" / "feed.json");
    // A set found through a follow reaches the feed itself, with an id made of "sc:" and the
    // account and name from its address.
    EXPECT_NE(published.find("sc:deepdigger/warm-set-1"), std::string::npos);

    // The account page comes after "--", options first.
    const auto logged = testsupport::FakeEngine::loggedArguments(engine.home);
    const auto mixcloud = std::find_if(logged.begin(), logged.end(), [](const std::string& line) {
        return line.find("mixcloud.com") != std::string::npos;
    });
    ASSERT_NE(mixcloud, logged.end());
    // "--" ends the options, so whatever comes after it is read as a page to list. The end of the
    // line is compared to show that nothing follows the address, and the listing is limited to 50
    // entries.
    EXPECT_TRUE(
        mixcloud->ends_with(" --flat-playlist -J --playlist-end 50 -- https://www.mixcloud.com/-dashy/uploads/"))
        << *mixcloud;
}

TEST(CatalogTool, BuildOnlineRefusesAPinWhoseSignatureFails)
{
    testsupport::TempDir temp;
    const auto dir = refreshTree(temp.path());
    // Moves the pin to the version that the fake release host below offers.
    testsupport::writeFile(dir / "engine.json",
                           replaced(testsupport::readFile(dir / "engine.json"), "2026.10.22", "2026.10.21"));
    // Kept to show that the failed run adds no digest to the lock file.
    const auto pinsBefore = testsupport::readFile(dir / "pins.json");
    testsupport::writeFile(dir / "feed.json", "old feed\n");

    testsupport::FakeReleaseHost host;
    const std::string zip = "not really a zip";
    host.addFile("yt-dlp/yt-dlp", "2026.10.21", "yt-dlp_linux.zip", zip);
    // The checksum list does match the archive, so the signature is the one thing wrong here. A
    // tool that checked just the digest would accept this release.
    host.addFile("yt-dlp/yt-dlp", "2026.10.21", "SHA2-256SUMS",
                 testsupport::FakeReleaseHost::checksumList({{"yt-dlp_linux.zip", zip}}));
    host.addFile("yt-dlp/yt-dlp", "2026.10.21", "SHA2-256SUMS.sig", "not a signature");
    // Sends the download to the fake host and keeps the engine's files in a temporary profile.
    const std::vector<std::pair<QString, QString>> env{
        {"VARDLE_RELEASES_URL", QString::fromStdString(host.baseURL())},
        {"VARDLE_HOME", QString::fromStdString((temp.path() / "profile").string())}};
    const auto run = catalogToolServed({"build", "--online", "cat"}, temp.path(), env);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.starts_with("catalog-tool: cannot pin engine 2026.10.21: checksum signature: ")) << run.err;
    EXPECT_EQ(testsupport::readFile(dir / "pins.json"), pinsBefore);
    EXPECT_EQ(testsupport::readFile(dir / "feed.json"), "old feed\n");
    // Shows that the signature file was really fetched, so the failure comes from checking it and
    // not from failing to get it.
    EXPECT_FALSE(host.requestsEndingWith("/2026.10.21/SHA2-256SUMS.sig").empty());

    // Without the release, the failure names the version too.
    fs::remove_all(temp.path() / "profile");
    const auto missing = catalogToolServed({"build", "--online", "cat"}, temp.path(),
                                           {{"VARDLE_RELEASES_URL", QString::fromStdString(host.baseURL())},
                                            {"VARDLE_HOME", QString::fromStdString((temp.path() / "p2").string())}});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(testsupport::readFile(dir / "pins.json"), pinsBefore);
}
