// The catalog-tool program, run as a child: build, split and lint on real folders, their messages
// and exit statuses, and that a failure leaves the files as they were.
#include "Catalog/EngineConfig.hpp"
#include "Catalog/FeedDecoder.hpp"

#include "Support/TempDir.hpp"
#include "Support/TestFiles.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <QProcess>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Run {
    int status = -1;
    std::string out;
    std::string err;
};

Run catalogTool(const std::vector<std::string>& arguments, const fs::path& workingDirectory)
{
    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(workingDirectory.string()));
    QStringList list;
    for (const auto& argument : arguments)
        list << QString::fromStdString(argument);
    process.start(QString::fromStdString((fs::path(VARDLE_BINARY_DIR) / "catalog-tool").string()), list);
    Run run;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.status = process.exitCode();
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

constexpr const char* toolDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A buildable tree: the given release, engine and pin lock entries, genre files by name.
void writeTree(const fs::path& dir, std::string_view release, std::string_view engine, std::string_view sha256 = "",
               const std::vector<std::pair<std::string, std::string>>& genres = {})
{
    testsupport::writeFile(dir / "release.json", release);
    testsupport::writeFile(dir / "engine.json", engine);
    testsupport::writeFile(dir / "pins.json",
                           "{\"asset\": \"yt-dlp_linux.zip\", \"sha256\": {" + std::string(sha256) + "}}");
    fs::create_directories(dir / "genres");
    for (const auto& [name, text] : genres)
        testsupport::writeFile(dir / "genres" / name, text);
}

ino_t inode(const fs::path& path)
{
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
    const auto run = catalogTool({"build"}, temp.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out + run.err, "");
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
    const auto before = inode(temp / "feed.json");
    // From another folder, naming this one.
    EXPECT_EQ(catalogTool({"build", temp.path().filename().string()}, temp.path().parent_path()).status, 0);
    EXPECT_EQ(inode(temp / "feed.json"), before);
}

TEST(CatalogTool, BuildErrorsLeaveTheFeedUntouched)
{
    const std::string release = R"({"schema": 1, "revision": 1})";
    const std::string pin = std::string("\"2026.10.21\": \"") + toolDigest + "\"";
    const struct {
        std::string release;
        std::string engine;
        std::string sha256;
        std::vector<std::pair<std::string, std::string>> genres;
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
        testsupport::writeFile(temp / "feed.json", "old feed");
        const auto run = catalogTool({"build", temp.path().string()}, "/");
        EXPECT_EQ(run.status, 1) << c.message;
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(testsupport::readFile(temp / "feed.json"), "old feed");
    }
    testsupport::TempDir empty;
    const auto run = catalogTool({"build"}, empty.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "catalog-tool: release.json: cannot read\n");
}

TEST(CatalogTool, SplitErrorsWriteNothing)
{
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
        EXPECT_FALSE(fs::exists(temp / "out")) << feed;
        EXPECT_FALSE(fs::exists(temp.path().parent_path() / "x.json"));
    }
    testsupport::TempDir temp;
    const auto run = catalogTool({"split", "missing.json", "cat"}, temp.path());
    EXPECT_EQ(run.status, 1);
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

    const auto decode = [](const fs::path& path) {
        auto result = catalog::FeedDecoder::decode(testsupport::readFile(path), catalog::EngineConfig::defaults());
        EXPECT_TRUE(result) << path;
        return result ? result->document.catalog : catalog::FeedCatalog();
    };
    const auto original = decode(bundled);
    const auto rebuilt = decode(temp / "cat/feed.json");
    EXPECT_EQ(rebuilt.genres(), original.genres());
    ASSERT_EQ(rebuilt.streams().size(), original.streams().size());
    ASSERT_FALSE(original.streams().empty());
    for (const auto& stream : original.streams()) {
        const auto* again = rebuilt.stream(stream.id());
        ASSERT_NE(again, nullptr) << stream.id().rawValue();
        EXPECT_EQ(*again, stream);
    }
}

TEST(CatalogTool, ReleaseFixtureBuildsAndLintsCleanUntilTheFeedGoesStale)
{
    testsupport::TempDir temp;
    fs::copy(testsupport::fixture("Catalog/release-ok"), temp / "cat", fs::copy_options::recursive);
    fs::remove(temp / "cat/feed.json");
    auto build = catalogTool({"build", "cat"}, temp.path());
    EXPECT_EQ(build.status, 0);
    EXPECT_EQ(build.out + build.err, "");
    EXPECT_EQ(testsupport::readFile(temp / "cat/feed.json"),
              testsupport::readFile(testsupport::fixture("Catalog/release-ok/feed.json")));
    auto lint = catalogTool({"lint", "--now", "2026-12-13T10:00:00Z"}, temp / "cat");
    EXPECT_EQ(lint.status, 0);
    EXPECT_EQ(lint.out + lint.err, "");

    testsupport::writeFile(temp / "cat/feed.json", testsupport::readFile(temp / "cat/feed.json") + "\n");
    lint = catalogTool({"lint", "--now", "2026-12-13T10:00:00Z", "cat"}, temp.path());
    EXPECT_EQ(lint.status, 1);
    EXPECT_EQ(lint.out, "error: feed.json: [stale] differs from a fresh build; run `catalog-tool build`\n");
    EXPECT_EQ(lint.err, "");
}

TEST(CatalogTool, LintPrintsEveryIssueAndFailsOnErrorsOnly)
{
    testsupport::TempDir temp;
    writeTree(temp.path(), "[]", "{}");
    auto lint = catalogTool({"lint", "--now", "2026-12-13T10:00:00Z"}, temp.path());
    EXPECT_EQ(lint.status, 1);
    EXPECT_TRUE(lint.out.starts_with("error: release.json: [json] not an object\n"
                                     "error: release.json: [schema] schema must be 1\n"
                                     "error: release.json: [schema] revision must be an integer ≥ 0\n"
                                     "error: genres: [schema] no genre files\n"
                                     "error: build: [json] release.json: not an object\n"))
        << lint.out;

    // Only a warning: the release fixture 59 days before it expires.
    fs::copy(testsupport::fixture("Catalog/release-ok"), temp / "ok", fs::copy_options::recursive);
    lint = catalogTool({"lint", "--now", "2027-01-01T00:00:00Z", "ok"}, temp.path());
    EXPECT_EQ(lint.status, 0);
    EXPECT_EQ(lint.out, "warning: feed.json (built): [expiry] expires within 60 days (2027-03-01T00:00:00Z)\n");

    // A pin without its digest.
    writeTree(temp / "pin", R"({"schema": 1, "revision": 1})", R"({"pin": {"version": "2026.10.21"}})", "",
              {{"g.json", R"({"id": "g", "name": "G"})"}});
    lint = catalogTool({"lint", "pin"}, temp.path());
    EXPECT_EQ(lint.status, 1);
    EXPECT_EQ(lint.out,
              "error: pins.json: [engine] no SHA-256 for pinned yt-dlp 2026.10.21; run `catalog-tool build`\n");
}

TEST(CatalogTool, UsageErrors)
{
    testsupport::TempDir temp;
    const std::string usage = "usage: catalog-tool build [<dir>]\n"
                              "       catalog-tool split <feed.json> <dir>\n"
                              "       catalog-tool lint [--now <date>] [<dir>]\n"
                              "       catalog-tool refresh [--offline] [--now <date>] [--published <file>] [--report "
                              "<file>] [<dir>]\n"
                              "       catalog-tool vet [--now <date>] [--max-expiry-days <n>] [--published <file>] "
                              "<feed.json> [<dir>]\n";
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
        EXPECT_EQ(run.status, 2) << message;
        EXPECT_EQ(run.err, message + usage);
        EXPECT_EQ(run.out, "");
    }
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
    fs::remove(dir / "feed.json");
    return dir;
}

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
    EXPECT_NE(published.find(R"("expiresAt": "2027-06-13T00:00:00Z")"), std::string::npos);
    const auto state = testsupport::readFile(dir / "state.json");
    EXPECT_NE(state.find("\"revision\": 2026121300"), std::string::npos);
    EXPECT_NE(state.find("\"publishedAt\": \"2026-12-13T10:00:00Z\""), std::string::npos);
    const auto report = testsupport::readFile(temp.path() / "r.json");
    EXPECT_TRUE(report.starts_with("{\n  \"added\": []")) << report.substr(0, 80);

    const auto vet = catalogTool({"vet", (dir / "published" / "feed.json").string(), dir.string(), "--published",
                                  (temp.path() / "none").string(), "--now", refreshNow},
                                 temp.path());
    EXPECT_EQ(vet.status, 0) << vet.out << vet.err;
    EXPECT_EQ(vet.out, "");

    const auto again = catalogTool({"refresh", "cat", "--now", "2026-12-13T11:00:00Z"}, temp.path());
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(again.out.starts_with("## Feed unchanged (r2026121300)\n\n")) << again.out;
    EXPECT_EQ(testsupport::readFile(dir / "published" / "feed.json"), published);

    // Against the published feed of the same revision, vetting reports it.
    const auto stale = catalogTool({"vet", "cat/published/feed.json", "cat", "--now", refreshNow}, temp.path());
    EXPECT_EQ(stale.status, 1);
    EXPECT_EQ(stale.out, "revision 2026121300 is not above the published 2026121300\n");
}

TEST(CatalogTool, RefreshRefusesBadInputAndKeepsFiles)
{
    testsupport::TempDir temp;
    const auto dir = refreshTree(temp.path());
    testsupport::writeFile(dir / "state.json", R"({"publishedAt": "2026-12-13T10:00:00.5Z"})");
    const auto badState = catalogTool({"refresh", "cat", "--now", refreshNow}, temp.path());
    EXPECT_EQ(badState.status, 1);
    EXPECT_TRUE(badState.err.starts_with("catalog-tool: state.json: ")) << badState.err;
    EXPECT_FALSE(fs::exists(dir / "published"));

    fs::remove(dir / "state.json");
    testsupport::writeFile(dir / "blocked.json", R"({"streams": 3})");
    const auto badBlocklist = catalogTool({"refresh", "cat", "--now", refreshNow}, temp.path());
    EXPECT_EQ(badBlocklist.status, 1);
    EXPECT_TRUE(badBlocklist.err.starts_with("catalog-tool: blocked.json: ")) << badBlocklist.err;
    EXPECT_FALSE(fs::exists(dir / "published") || fs::exists(dir / "state.json"));

    // A run with errors writes neither file.
    fs::remove(dir / "blocked.json");
    testsupport::writeFile(dir / "genres" / "x.json", R"({"id": "x", "name": "X", "follow": [
        {"source": "soundcloud", "account": "acc"}, {"source": "soundcloud", "account": "acc"}], "streams": []})");
    testsupport::writeFile(dir / "state.json", "{}\n");
    const auto errors = catalogTool({"refresh", "cat", "--now", refreshNow}, temp.path());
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
    const auto failed = catalogTool({"refresh", "cat", "--now", refreshNow}, temp.path());
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(failed.err.starts_with("catalog-tool: cannot write cat/published/feed.json: ")) << failed.err;
    EXPECT_FALSE(fs::exists(dir / "state.json"));

    fs::remove(dir / "published");
    const auto next = catalogTool({"refresh", "cat", "--now", refreshNow}, temp.path());
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_TRUE(next.out.starts_with("## Feed r2026121300: ")) << next.out;
}
