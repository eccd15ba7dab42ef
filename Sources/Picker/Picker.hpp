// Chooses the next stream of a genre.
//
// A plain value owned by the playback controller: built from the active catalogue and the
// restored state, handed every new catalogue, asked for picks, counts, reasons and surprise
// genres, and told of every stream's success or failure. No clock, no threads, no I/O: time comes
// from the pick context or the caller, randomness from the caller's generator, and only the
// operations that say so draw from it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Catalog/Catalog.hpp"
#include "Catalog/GenreSeason.hpp"
#include "Core/TimeSource.hpp"
#include "Picker/FailureClass.hpp"
#include "Picker/Ineligibility.hpp"
#include "Picker/PickContext.hpp"
#include "Picker/PickerModule.hpp"
#include "Picker/PickerState.hpp"
#include "Picker/RandomBits.hpp"
#include "Picker/ShuffleBag.hpp"

namespace picker {

class Picker {
public:
    // How many eligible candidates a fast-start pick looks at.
    static constexpr std::int64_t fastStartWindow = 3;

    // The restored state (or an empty one at `revision`), then exactly update(catalog, revision).
    Picker(catalog::FeedCatalog catalog, std::int64_t revision, std::optional<PickerState> restoring,
           RandomBits generator);

    // Adopts the catalogue: merges bags of genres it still lists (catalogue order), drops the
    // others, keeps only health records of listed streams that are not fresh, stores the revision.
    void update(catalog::FeedCatalog catalog, std::int64_t revision, RandomBits generator);

    // Deals the next stream of the genre. With fastStart, the first three eligible entries are
    // ranked by (not ready, source's fast-start position, place). The bag is stored either way.
    std::optional<catalog::StreamRef> next(const catalog::GenreID& genre, const PickContext& context, bool fastStart,
                                           RandomBits generator);

    std::int64_t eligibleCount(const catalog::GenreID& genre, const PickContext& context) const;
    // The most common reason among the genre's streams (ties: the reason text first in code-point
    // order); none when a stream is playable or the genre has none.
    std::optional<Ineligibility> unavailableReason(const catalog::GenreID& genre, const PickContext& context) const;
    // A genre drawn in proportion to its eligible streams, among those in the surprise set and in
    // season (in the local calendar). One uniform integer, only when something qualifies.
    std::optional<catalog::GenreID> surpriseGenre(const PickContext& context, RandomBits generator) const;
    std::optional<catalog::GenreID> surpriseGenre(const PickContext& context, RandomBits generator,
                                                  const catalog::Calendar& calendar) const;

    // Failures of streams the catalogue does not list are ignored.
    void recordFailure(const catalog::StreamID& stream, FailureClass failure, core::Date now);
    void recordFailure(const catalog::StreamID& stream, FailureClass failure, const core::TimeSource& clock);
    void recordSuccess(const catalog::StreamID& stream);

    std::optional<StreamHealth> health(const catalog::StreamID& stream) const;
    std::vector<BagMember> members(const catalog::GenreID& genre) const;

    const catalog::FeedCatalog& catalog() const { return catalog_; }
    const PickerState& state() const { return state_; }

private:
    const StreamHealth* healthRecord(const catalog::StreamID& stream) const;
    std::optional<Ineligibility> reason(const catalog::StreamRef& stream, const PickContext& context) const;

    catalog::FeedCatalog catalog_;
    PickerState state_;
};

} // namespace picker
