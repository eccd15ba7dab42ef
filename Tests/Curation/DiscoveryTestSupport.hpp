// Small builders shared by the discovery and health tests.
#pragma once

#include "Catalog/Curation/CatalogSource.hpp"
#include "Catalog/Curation/DiscoveredStream.hpp"
#include "Catalog/Curation/DiscoveryCandidate.hpp"
#include "Core/Iso8601.hpp"

#include "CurationTestJSON.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace curationtest {

// Builds ready-made catalogue sources, search candidates and picked streams, so that a test spells
// out just the values it is about. References come from short tags: videoID pads the tag,
// candidate stores the result, and discovered also puts "yt:" in front of it to form the stream
// id. Times are counted back from this fixed instant, which keeps results independent of the
// clock.
inline const std::chrono::sys_seconds discoveryNow = *core::Iso8601::parseSeconds("2026-12-13T10:00:00Z");

// The text must parse as a genre id, since the optional is dereferenced without a check.
inline catalog::GenreID genre(std::string_view id)
{
    return *catalog::GenreID::fromRawValue(id);
}

// A youtube video id of 11 characters made from a short tag: "a1" -> "a1_________".
inline std::string videoID(std::string tag)
{
    // resize also cuts: a tag over 11 characters loses its end, so two long tags that share their
    // first 11 characters give the same id.
    tag.resize(11, '_');
    return tag;
}

inline curation::DiscoveryCandidate candidate(std::string tag, std::string genreID = "house",
                                              std::optional<std::int64_t> plays = 10'000)
{
    return curation::DiscoveryCandidate{catalog::SourceKind::youtube,
                                        videoID(std::move(tag)),
                                        "Deep House Session",
                                        "Some Label",
                                        "",
                                        false,
                                        3600,
                                        plays,
                                        std::nullopt,
                                        std::nullopt,
                                        std::nullopt,
                                        genre(genreID),
                                        "deep house mix"};
}

inline curation::DiscoveredStream discovered(std::string tag, std::int64_t fit = 4, std::int64_t plays = 10'000,
                                             std::string account = "")
{
    // Computed first because it consumes tag and is needed twice, in the id and as the reference:
    // "a1" gives "yt:a1_________".
    const auto ref = videoID(std::move(tag));
    return curation::DiscoveredStream{"yt:" + ref,
                                      catalog::SourceKind::youtube,
                                      ref,
                                      "T",
                                      "C",
                                      3600,
                                      std::move(account),
                                      plays,
                                      false,
                                      std::nullopt,
                                      fit,
                                      discoveryNow - std::chrono::hours{24},
                                      std::nullopt,
                                      std::nullopt};
}

inline curation::CatalogSource source(std::vector<std::pair<std::string, std::string>> genreFiles,
                                      std::string engine = "{}")
{
    std::vector<curation::CatalogSourceFile> files;
    for (auto& [name, text] : genreFiles)
        files.push_back({name, json(text)});
    return curation::CatalogSource({"release.json", json("{}")}, {"engine.json", json(engine)}, curation::PinLock{},
                                   std::move(files));
}

} // namespace curationtest
