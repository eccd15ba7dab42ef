// The shipped-style fixture feed: decodes clean and meets the player's coverage rule.
#include "Catalog/Coverage.hpp"
#include "Catalog/FeedDecoder.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

using namespace catalog;

namespace {
std::string readFixture(const char* name)
{
    // Binary mode keeps the bytes as stored, without line-ending translation. A file that fails to
    // open adds nothing to the buffer, so the result is an empty string, which the caller's
    // emptiness assertion catches.
    std::ifstream in(testsupport::fixture(name), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}
} // namespace

TEST(FeedFixture, DecodesCleanAndCovered)
{
    const auto bytes = readFixture("feed.json");
    ASSERT_FALSE(bytes.empty());
    auto result = FeedDecoder::decode(bytes, EngineConfig::defaults());
    ASSERT_TRUE(result) << result.error().description();
    // Each dropped entry is reported with its own description and the test runs on, so a failing
    // isClean below comes with its causes.
    for (const auto& d : result->dropped)
        ADD_FAILURE() << d.description();
    for (const auto& i : result->engineIssues)
        ADD_FAILURE() << i.description();
    EXPECT_TRUE(result->isClean());

    const auto& doc = result->document;
    EXPECT_GE(doc.catalog.genres().size(), 4u);
    // The set folds repeated sources together, so its size reaches that of allSourceKinds only
    // when each kind has at least one stream.
    std::set<SourceKind> sources;
    for (const auto& s : doc.catalog.streams()) {
        sources.insert(s.source());
        if (s.isRadio()) {
            EXPECT_TRUE(s.homepage()) << s.id().rawValue();
        }
    }
    EXPECT_EQ(sources.size(), allSourceKinds.size());
    EXPECT_TRUE(std::any_of(doc.catalog.genres().begin(), doc.catalog.genres().end(),
                            [](const Genre& g) { return g.season.has_value(); }));
    EXPECT_FALSE(doc.engine.canary.empty());

    for (const auto& v : CoverageValidator::check(doc.catalog, doc.engine, CoverageRule::m1()))
        ADD_FAILURE() << v.description();
    for (const auto& text : CoverageValidator::lint(doc))
        ADD_FAILURE() << text;
}
