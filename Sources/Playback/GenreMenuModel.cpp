#include "Playback/GenreMenuModel.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace playback {

namespace {

constexpr std::string_view nothingCanPlay = "Nothing can play right now";
// The key equivalents of the first nine genre rows.
constexpr std::array<std::string_view, 9> digits = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};

// A fixed locale, so the menu order does not follow LANG; secondary strength ignores case only.
std::unique_ptr<icu::Collator> makeCollator()
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale("en", "US"), status));
    if (U_FAILURE(status) || !collator)
        return nullptr;
    collator->setStrength(icu::Collator::SECONDARY);
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    if (U_FAILURE(status))
        return nullptr;
    return collator;
}

// Negative, zero or positive as a file browser would order the two names.
int compareNames(const std::string& a, const std::string& b)
{
    static const std::unique_ptr<icu::Collator> collator = makeCollator();
    if (!collator)
        return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                              icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status))
        return a.compare(b);
    return result;
}

GenreMenuItem surpriseRow(bool enabled, bool shortcuts)
{
    GenreMenuItem row{
        .kind = GenreMenuItem::SurpriseMe{},
        .title = std::string(GenreMenuModel::surpriseTitle),
        .subtitle = enabled ? std::nullopt : std::optional<std::string>(nothingCanPlay),
        .isEnabled = enabled,
        .isChecked = false,
        .keyEquivalent = shortcuts ? std::optional<std::string>("0") : std::nullopt,
    };
    return row;
}

} // namespace

std::optional<std::string> GenreAvailability::unavailableText() const
{
    if (eligible > 0)
        return std::nullopt;
    if (total < 1)
        return "No streams yet";
    if (!reason)
        return "No playable streams right now";
    switch (*reason) {
    case picker::Ineligibility::banned:
        return "Every stream is hidden";
    case picker::Ineligibility::backingOff:
        return "Streams unavailable - retrying soon";
    case picker::Ineligibility::sourceDisabled:
        return "Its sources are switched off";
    case picker::Ineligibility::breakerOpen:
        return "Sources unreachable - retrying soon";
    case picker::Ineligibility::engineNotReady:
        return "Waiting for the stream engine";
    case picker::Ineligibility::noYouTubeTokens:
        return "YouTube is resting - try again in a minute";
    }
    return "No playable streams right now";
}

std::optional<catalog::GenreID> GenreMenuItem::genre() const
{
    if (const auto* row = std::get_if<Genre>(&kind))
        return row->id;
    return std::nullopt;
}

namespace GenreMenuModel {

std::vector<catalog::Genre> sorted(std::vector<catalog::Genre> genres)
{
    std::stable_sort(genres.begin(), genres.end(), [](const catalog::Genre& a, const catalog::Genre& b) {
        const int byName = compareNames(a.name, b.name);
        if (byName != 0)
            return byName < 0;
        return a.id.rawValue() < b.id.rawValue();
    });
    return genres;
}

std::vector<GenreMenuItem> items(const std::vector<catalog::Genre>& genres,
                                 const std::map<catalog::GenreID, GenreAvailability>& availability,
                                 const std::optional<catalog::GenreID>& current, bool shortcuts)
{
    std::vector<GenreMenuItem> rows;
    if (genres.empty()) {
        rows.push_back(surpriseRow(false, shortcuts));
        return rows;
    }

    const std::vector<catalog::Genre> ordered = sorted(genres);
    rows.reserve(ordered.size() + 2);
    bool surprisePlayable = false;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        const catalog::Genre& genre = ordered[i];
        GenreMenuItem row{
            .kind = GenreMenuItem::Genre{genre.id},
            .title = genre.name,
            .subtitle = std::nullopt,
            .isEnabled = true,
            .isChecked = current == genre.id,
            .keyEquivalent = std::nullopt,
        };
        bool playable = true;
        if (auto entry = availability.find(genre.id); entry != availability.end()) {
            playable = entry->second.isPlayable();
            row.isEnabled = playable;
            row.subtitle = entry->second.unavailableText();
        }
        if (shortcuts && i < digits.size())
            row.keyEquivalent = std::string(digits[i]);
        if (genre.inSurpriseMe && playable)
            surprisePlayable = true;
        rows.push_back(std::move(row));
    }
    rows.push_back(GenreMenuItem{
        .kind = GenreMenuItem::Separator{},
        .title = {},
        .subtitle = std::nullopt,
        .isEnabled = true,
        .isChecked = false,
        .keyEquivalent = std::nullopt,
    });
    rows.push_back(surpriseRow(surprisePlayable, shortcuts));
    return rows;
}

} // namespace GenreMenuModel

} // namespace playback
