// Deals one genre's streams in weighted cycles without repeats.
//
// A cycle is an exponential race on the weights (heavier streams tend to come first), each stream
// is dealt at most once per cycle, and the last streams dealt stay off the front of the next one.
// Entries that are not eligible at the moment are skipped, not consumed. The bag knows streams only
// by id; weights come in with the members whenever a new cycle is built.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "Catalog/Identifiers.hpp"
#include "Picker/DecodeError.hpp"
#include "Picker/RandomBits.hpp"

namespace picker {

struct BagMember {
    catalog::StreamID id;
    double weight = 1.0;
    bool operator==(const BagMember&) const = default;
};

struct ShuffleBag {
    static constexpr std::size_t recentLimit = 3;
    // Weights of 0, below or NaN count as the smallest positive normal double.
    static constexpr double weightFloor = 2.2250738585072014e-308;

    using Predicate = std::function<bool(const catalog::StreamID&)>;
    // Picks one of the candidate ids by index; clamped into the list.
    using Choice = std::function<std::int64_t(const std::vector<catalog::StreamID>&)>;

    // Entries before the cursor were dealt in this cycle, in dealing order.
    std::vector<catalog::StreamID> order;
    std::int64_t cursor = 0;
    // The last ids dealt, oldest first.
    std::vector<catalog::StreamID> recent;

    // The rest of the current cycle.
    std::vector<catalog::StreamID> upcoming() const;

    // Deals the first eligible entry from the cursor on, starting a new cycle when none is left.
    std::optional<catalog::StreamID> next(const std::vector<BagMember>& members, RandomBits generator,
                                          const Predicate& isEligible);
    // Gathers up to `candidates` (at least one) eligible entries and deals the one `choose` names;
    // the entries passed over come right after it.
    std::optional<catalog::StreamID> next(const std::vector<BagMember>& members, std::int64_t candidates,
                                          RandomBits generator, const Predicate& isEligible, const Choice& choose);

    // Brings the bag into line with a changed member list: lost ids leave, new ids land at random
    // places in the undealt part. One uniform integer per new member, in the order given.
    void merge(const std::vector<catalog::StreamID>& members, RandomBits generator);
    // A new cycle: one uniform real per distinct member, in member order.
    void rebuild(const std::vector<BagMember>& members, RandomBits generator);
    void avoidRecent();

    // {"cursor", "order", "recent"}, all three required; values are taken as stored.
    nlohmann::json encode() const;
    static std::expected<ShuffleBag, DecodeError> decode(const nlohmann::json& json);

    bool operator==(const ShuffleBag&) const = default;

private:
    std::vector<std::size_t> gather(std::size_t count, const Predicate& isEligible) const;
    void consume(std::size_t at);
};

} // namespace picker
