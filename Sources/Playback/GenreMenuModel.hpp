// The genre menu as plain rows, independent of any menu toolkit, so that every menu of every
// front end shows the same order, the same disabled rows and the same key equivalents.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Catalog/Identifiers.hpp"
#include "Catalog/StreamRef.hpp"
#include "Picker/Ineligibility.hpp"

namespace playback {

// How many of a genre's streams could play now.
struct GenreAvailability {
    std::int64_t eligible = 0;
    std::int64_t total = 0;
    std::optional<picker::Ineligibility> reason; // why nothing can play, when known

    bool isPlayable() const { return eligible > 0; }
    // The grey line under a genre that cannot play; nothing when it can.
    std::optional<std::string> unavailableText() const;

    bool operator==(const GenreAvailability&) const = default;
};

struct GenreMenuItem {
    struct Genre {
        catalog::GenreID id;
        bool operator==(const Genre&) const = default;
    };
    struct SurpriseMe {
        bool operator==(const SurpriseMe&) const = default;
    };
    struct Separator {
        bool operator==(const Separator&) const = default;
    };
    using Kind = std::variant<Genre, SurpriseMe, Separator>;

    Kind kind;
    std::string title;
    std::optional<std::string> subtitle; // only under a disabled row
    bool isEnabled = true;
    bool isChecked = false;
    std::optional<std::string> keyEquivalent;

    // The genre of a genre row; nothing for the other rows.
    std::optional<catalog::GenreID> genre() const;
    bool isSurpriseMe() const { return std::holds_alternative<SurpriseMe>(kind); }
    bool isSeparator() const { return std::holds_alternative<Separator>(kind); }

    bool operator==(const GenreMenuItem&) const = default;
};

namespace GenreMenuModel {

inline constexpr std::string_view surpriseTitle = "Surprise Me";

// By name as a file browser orders names (case-insensitive, digit runs by value), the same under
// every process locale; equal names by identifier.
std::vector<catalog::Genre> sorted(std::vector<catalog::Genre> genres);

// The order of two names (negative, zero, positive), by the collator.
int collatedOrder(std::string_view a, std::string_view b);
// The same order without the collator where it is plain: printable ASCII with no digit up to the
// first difference, and that difference between letters, spaces or an end. Nothing elsewhere.
std::optional<int> plainOrder(std::string_view a, std::string_view b);

// The genre rows in menu order, a separator when there are genres, then the Surprise row. A genre
// without an availability entry counts as playable. With `shortcuts` the first nine genre rows
// get "1" to "9" and the Surprise row "0".
std::vector<GenreMenuItem> items(const std::vector<catalog::Genre>& genres,
                                 const std::map<catalog::GenreID, GenreAvailability>& availability,
                                 const std::optional<catalog::GenreID>& current, bool shortcuts);

} // namespace GenreMenuModel

} // namespace playback
