// libFuzzer harness: any bytes as a feed for the catalogue builder's split and for the feed lint.
// Neither crashes, every failure and issue has its text, a split names only files inside its
// folder, and a split feed builds to a text that splits and builds to itself again.
#include "Catalog/Curation/CatalogBuilder.hpp"
#include "Catalog/Curation/CatalogLint.hpp"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

using namespace curation;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void lintAll(const std::vector<LintIssue>& issues)
{
    for (const auto& issue : issues)
        require(!issue.message.empty() && !issue.location.empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const core::Date now{std::chrono::seconds(1'797'000'000)};
    lintAll(CatalogLint::lint(bytes, "feed.json", catalog::CoverageRule::release(), now));

    auto tree = CatalogBuilder::split(bytes);
    if (!tree) {
        require(tree.error().description().starts_with("feed.json: "));
        return 0;
    }
    std::set<std::string> names;
    for (const auto& genre : tree->genres) {
        require(CatalogSource::isWritableName(genre.name));
        names.insert(genre.name);
    }
    lintAll(CatalogLint::lint(*tree, std::string(bytes), catalog::CoverageRule::release(), now));
    auto built = CatalogBuilder::buildText(*tree);
    if (!built) {
        require(!built.error().description().empty());
        return 0;
    }
    if (names.size() != tree->genres.size())
        return 0; // two genres of one id share a file; the round trip needs unique ids
    auto again = CatalogBuilder::split(*built);
    require(again.has_value());
    auto rebuilt = CatalogBuilder::buildText(*again);
    require(rebuilt && *rebuilt == *built);
    return 0;
}
