/*
 * Pins what the metrics log writes to disk, down to the byte: line layout, dropped events,
 * appending, parallel writers and rotation into a ".1" file. The fixture gives each test its own
 * folder and a fake clock that stands still until advanced, so timestamps can be written into the
 * expected text. The test with two threads uses the system clock instead and checks structure and
 * order, not exact bytes.
 */
#include "Core/MetricsLog.hpp"

#include "Core/Json.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A final newline doesn't produce an extra empty entry, but an unterminated tail counts as a line,
// so a cut-off record would show up in the count.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

class MetricsLogTest : public testing::Test {
protected:
    // Must stay the first member: the path below is built from it, and members are initialised in
    // the order of their declaration.
    testsupport::TempDir tmp;
    // The Logs folder isn't created here, so tests that don't make it themselves also rely on the
    // log to do so.
    fs::path url = tmp / "Logs/metrics.jsonl";
    // 1700000000250 ms appears in the file as 1700000000.25. Quarters of a second are exact in
    // binary, which keeps the printed form short and stable.
    std::shared_ptr<core::FakeTimeSource> clock =
        std::make_shared<core::FakeTimeSource>(core::Date(std::chrono::milliseconds(1700000000250)));
};

} // namespace

TEST_F(MetricsLogTest, LinesToTheByte)
{
    core::MetricsLog log(url, clock);
    EXPECT_EQ(log.url(), url);
    log.record("app.launch");
    // Moves the timestamps from .25 to .75 for the lines that follow.
    clock->advance(0.5);
    // The keys come out sorted, with event and ts merged in among the caller's. A whole double
    // such as 1.0 is written as 1, a slash is escaped, and non-ASCII text stays as raw UTF-8.
    log.record("resolve", json{{"zz", "a/b"},
                               {"alpha", 1},
                               {"f", 2.5},
                               {"ok", true},
                               {"name", "Caf\xc3\xa9"},
                               {"list", json::array({1, nullptr, "x"})},
                               {"obj", {{"b", 2}, {"a", 1.0}}}});
    // The caller's fields win over the log's own event and ts.
    log.record("over", json{{"event", "renamed"}, {"ts", 5}});
    // Null fields are treated like none at all, unlike the array in the next test, which costs the
    // line.
    log.record("nul", nullptr);
    EXPECT_EQ(testsupport::readFile(url),
              "{\"event\":\"app.launch\",\"ts\":1700000000.25}\n"
              "{\"alpha\":1,\"event\":\"resolve\",\"f\":2.5,\"list\":[1,null,\"x\"],\"name\":\"Caf\xc3\xa9\","
              "\"obj\":{\"a\":1,\"b\":2},\"ok\":true,\"ts\":1700000000.75,\"zz\":\"a\\/b\"}\n"
              "{\"event\":\"renamed\",\"ts\":5}\n"
              "{\"event\":\"nul\",\"ts\":1700000000.75}\n");
}

TEST_F(MetricsLogTest, AnUnwritableEventDropsOnlyItsLine)
{
    // JSON has no form for these values. The infinity is placed inside a list below, so nested
    // values must be checked too.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    core::MetricsLog log(url, clock);
    log.record("first");
    log.record("nan", json{{"v", nan}});
    log.record("inf", json{{"v", json::array({1, -inf})}});
    // The byte FF never occurs in UTF-8. The next two calls end in the middle of a character, once
    // in a key and once in the event name itself.
    log.record("badValue", json{{"v", std::string("\xff")}});
    log.record("badKey", json{{std::string("k\xc3"), 1}});
    log.record(std::string("bad\xe2\x82"));
    log.record("notAMap", json::array({1, 2}));
    // Shows that the log is still usable after six dropped events; the file must hold just the
    // first and last lines.
    log.record("last");
    EXPECT_EQ(testsupport::readFile(url),
              "{\"event\":\"first\",\"ts\":1700000000.25}\n{\"event\":\"last\",\"ts\":1700000000.25}\n");
}

TEST_F(MetricsLogTest, OpeningCreatesTheFolderAndAnEmptyFile)
{
    const fs::path deep = tmp / "a/b/c/metrics.jsonl";
    // The file has to exist from construction on, before anything is recorded.
    core::MetricsLog log(deep, clock);
    ASSERT_TRUE(fs::is_regular_file(deep));
    EXPECT_EQ(fs::file_size(deep), 0u);
}

TEST_F(MetricsLogTest, AppendsAfterExistingContent)
{
    fs::create_directories(url.parent_path());
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the log opens the file. It ends without a newline, and the log adds none: the first record
    // continues the partial line.
    std::ofstream(url, std::ios::binary) << "earlier line\npartial";
    {
        // The scope closes the first log before a second one opens the same file, which must
        // append and not truncate.
        core::MetricsLog log(url, clock);
        log.record("e");
    }
    core::MetricsLog again(url, clock);
    again.record("f");
    EXPECT_EQ(testsupport::readFile(url), "earlier line\npartial{\"event\":\"e\",\"ts\":1700000000.25}\n"
                                          "{\"event\":\"f\",\"ts\":1700000000.25}\n");
}

TEST_F(MetricsLogTest, AFolderAtThePathDropsEveryRecordAndTouchesNothing)
{
    // With a folder where the file should be, records have nowhere to go and are dropped. The
    // folder must neither be replaced nor renamed by rotation, and the count of one entry shows
    // that nothing was written into it.
    fs::create_directories(url);
    std::ofstream(url / "keep.txt") << "kept";
    core::MetricsLog log(url, clock);
    for (int i = 0; i < 3; ++i)
        log.record("e", json{{"i", i}});
    EXPECT_TRUE(fs::is_directory(url));
    EXPECT_EQ(testsupport::readFile(url / "keep.txt"), "kept");
    EXPECT_EQ(std::distance(fs::directory_iterator(url), fs::directory_iterator()), 1);
    EXPECT_FALSE(fs::exists(tmp / "Logs/metrics.jsonl.1"));
}

TEST_F(MetricsLogTest, ConcurrentLinesNeverInterleave)
{
    // A limit of 0 has to mean no rotation here: 1000 lines of more than 5000 bytes each must all
    // end up in this one file.
    core::MetricsLog log(url, std::make_shared<core::SystemTimeSource>(), /*rotationLimit=*/0);
    constexpr int perThread = 500;
    const std::string payload(5000, 'p'); // lines larger than a page
    // Captures by reference, so both threads must be joined before the log and payload go out of
    // scope.
    auto writer = [&](const char* who) {
        for (int i = 0; i < perThread; ++i)
            log.record("w", json{{"who", who}, {"i", i}, {"payload", payload}});
    };
    std::thread a(writer, "a");
    std::thread b(writer, "b");
    a.join();
    b.join();

    const auto all = lines(testsupport::readFile(url));
    ASSERT_EQ(all.size(), 2u * perThread);
    // Holds the next number expected from each writer. The two writers may alternate in any
    // pattern, but each one's own numbers must run from 0 to 499 without a gap.
    int next[2] = {0, 0};
    for (const auto& line : all) {
        auto parsed = core::Json::parse(line);
        ASSERT_TRUE(parsed) << line.substr(0, 80);
        const auto& v = *parsed;
        ASSERT_EQ(v.at("payload"), payload);
        const int who = v.at("who") == "a" ? 0 : 1;
        EXPECT_EQ(v.at("i").get<int>(), next[who]++) << "each writer's lines stay in its order";
    }
}

TEST_F(MetricsLogTest, RotatesOnceTheFileWouldPassTheLimit)
{
    // Every line below is 42 bytes: {"event":"e","n":NNN,"ts":1700000000.25}\n
    const std::string sample = "{\"event\":\"e\",\"n\":100,\"ts\":1700000000.25}\n";
    // Room for four lines and 10 spare bytes, so a fifth line would pass the limit and starts a
    // new file. Numbers from 100 to 110 all have three digits, which keeps the lines equally long.
    const std::uintmax_t limit = sample.size() * 4 + 10;
    const fs::path rotated = tmp / "Logs/metrics.jsonl.1";
    core::MetricsLog log(url, clock, limit);
    for (int n = 100; n < 111; ++n)
        log.record("e", json{{"n", n}});

    auto expected = [](int from, int to) {
        std::string out;
        for (int n = from; n < to; ++n)
            out += "{\"event\":\"e\",\"n\":" + std::to_string(n) + ",\"ts\":1700000000.25}\n";
        return out;
    };
    // 100-103 went to the first file, 104-107 to the second (which replaced the first as ".1").
    EXPECT_EQ(testsupport::readFile(rotated), expected(104, 108));
    EXPECT_EQ(testsupport::readFile(url), expected(108, 111));
    // A single old file is kept; the second rotation overwrites the first one's ".1".
    EXPECT_FALSE(fs::exists(tmp / "Logs/metrics.jsonl.2"));
    EXPECT_LE(fs::file_size(url), limit);
}

TEST_F(MetricsLogTest, AnOversizedExistingFileIsRotatedOnTheFirstRecord)
{
    fs::create_directories(url.parent_path());
    // 500 characters and a newline make 501 bytes, already over the limit of 200. The size found
    // on opening must count, so the whole file moves aside before the first record is written.
    std::ofstream(url, std::ios::binary) << std::string(500, 'x') << "\n";
    core::MetricsLog log(url, clock, 200);
    log.record("e");
    EXPECT_EQ(fs::file_size(tmp / "Logs/metrics.jsonl.1"), 501u);
    EXPECT_EQ(testsupport::readFile(url), "{\"event\":\"e\",\"ts\":1700000000.25}\n");
}
