// A generated refresh state of a large catalogue: 40 genres with 60 pool entries and 10 picks
// each, 400 followed streams over the 40 mixcloud follow rules of GeneratedCatalog.hpp, 2,000
// health records, 4,000 judged dates and a day's rotation lists. Genre ids and rule keys are those
// of the generated catalogue.
#pragma once

#include "Catalog/Curation/RefreshState.hpp"

#include <fmt/format.h>

#include <chrono>
#include <string>

namespace curationbench {

// Fills a RefreshState with values computed from running numbers and one base moment, so each call
// gives the same state and no date in it lies after base. generatedDiscovered derives a stream's
// fields from its number, using different remainders so that creators, channels and ages repeat at
// different intervals. generatedState hands it rising numbers, genre by genre, and then adds the
// follows, health records and judged dates.
inline curation::DiscoveredStream generatedDiscovered(int n, std::chrono::sys_seconds base, bool picked)
{
    curation::DiscoveredStream stream{fmt::format("yt:d{:010}", n),
                                      catalog::SourceKind::youtube,
                                      fmt::format("d{:010}", n),
                                      fmt::format("Discovered mix {} – Nachtschicht", n),
                                      fmt::format("Creator {}", n % 97),
                                      3600 + n,
                                      fmt::format("youtube:UC{:022}", n % 211),
                                      5000 + n * 7,
                                      n % 3 == 0,
                                      base - std::chrono::hours{24 * (n % 900)},
                                      1 + n % 5,
                                      base - std::chrono::hours{n % 500},
                                      std::nullopt,
                                      std::nullopt};
    if (picked)
        stream.pickedAt = base - std::chrono::hours{n % 300};
    if (n % 4 == 0)
        stream.checkedAt = base - std::chrono::hours{n % 70};
    return stream;
}

inline curation::RefreshState generatedState()
{
    using namespace std::chrono;
    // The same moment as refreshNow in RefreshRunBenchmark.cpp. Change both together, or the ages
    // that the refresh run sees will shift.
    const sys_seconds base{seconds{1'797'000'000}};
    curation::RefreshState state;
    state.revision = 2026121300;
    state.publishedAt = base;
    int n = 0;
    for (int genre = 0; genre < 40; ++genre) {
        auto& discovered = state.discovery[fmt::format("genre-{}", genre)];
        // Each genre uses 70 consecutive numbers, picks first: genre 2 has picks 140 to 149 and
        // pool entries 150 to 209.
        for (int i = 0; i < 10; ++i)
            discovered.picks.push_back(generatedDiscovered(n++, base, true));
        for (int i = 0; i < 60; ++i)
            discovered.pool.push_back(generatedDiscovered(n++, base, false));
        auto& list = state.rotation.lists[fmt::format("genre-{}", genre)];
        for (int i = 0; i < 16; ++i) {
            // Starts at the genre's first number, so the 16 ids are its ten picks and the first
            // six of its pool. For genre 2 that is 140 to 155.
            list.push_back(fmt::format("yt:d{:010}", genre * 70 + i));
            state.rotation.shown[list.back()] = base - hours{i};
        }
    }
    // Whole days since 1970, with the time of day cut off: 20798 for this base.
    state.rotation.day = duration_cast<days>(base.time_since_epoch()).count();
    for (int rule = 0; rule < 40; ++rule) {
        curation::FollowState follow;
        for (int i = 0; i < 10; ++i) {
            const int m = rule * 10 + i;
            follow.items.push_back(curation::FollowedStream{
                fmt::format("mc:label{}/mix-{}", rule, m), catalog::SourceKind::mixcloud,
                fmt::format("label{}/mix-{}", rule, m), fmt::format("Label night {}", m), fmt::format("Label {}", rule),
                4000 + m, m % 2 ? 1.0 : 0.5, base - hours{m}, base - hours{2 * m}});
        }
        follow.listedAt = base;
        // Three parts joined by the unit separator 0x1F. The doubled braces come out single, so
        // for rule 3 the last part reads {creator} 3.
        follow.wording = fmt::format("^(?<creator>.+) - (?<title>.+)$\x1f{{title}}\x1f{{creator}} {}", rule);
        // Rules 0, 10, 20 and 30 have been failing for two days, yet keep their ten items.
        if (rule % 10 == 0) {
            follow.failingSince = base - hours{48};
            follow.lastError = "HTTP 503 from the listing";
        }
        // Spelled from the account and match that genreFile writes into its mixcloud rule. A
        // change to either there needs the same change here, or the state no longer belongs to the
        // catalogue's rules.
        state.follows[fmt::format("genre-{0}/mixcloud:label{0} ~(?i)genre {0}", rule)] = std::move(follow);
    }
    // The letter h keeps these ids apart from the discovered d, the judged j and the catalogue's
    // own v.
    for (int i = 0; i < 2000; ++i)
        state.health[fmt::format("yt:h{:010}", i)] = curation::HealthRecord{
            base - hours{24 * (i % 30)}, base - hours{i % 24}, 1 + i % 6, i % 3 == 0, "HTTP 404 on the page"};
    for (int i = 0; i < 4000; ++i)
        state.judged[fmt::format("yt:j{:010}", i)] = base - hours{i};
    return state;
}

} // namespace curationbench
