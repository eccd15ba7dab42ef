#include "Playback/GenreMenuModel.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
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

bool printable(char c)
{
    return c >= 0x20 && c < 0x7f;
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool letterOrSpace(char c)
{
    return c == ' ' || (c >= 'a' && c <= 'z');
}

int sign(int value)
{
    return (value > 0) - (value < 0);
}

// Negative, zero or positive as a file browser would order the two names. The usual names need
// no collator, which spares loading the collation data at launch.
int compareNames(const std::string& a, const std::string& b)
{
    if (const auto plain = GenreMenuModel::plainOrder(a, b))
        return *plain;
    return GenreMenuModel::collatedOrder(a, b);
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

int GenreMenuModel::collatedOrder(std::string_view a, std::string_view b)
{
    static const std::unique_ptr<icu::Collator> collator = makeCollator();
    if (!collator)
        return sign(a.compare(b));
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                              icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status))
        return sign(a.compare(b));
    return result;
}

// Every printable ASCII character weighs at the first level (none is ignorable), letters differ
// there only by letter (case is a third-level difference, below this strength), and a space weighs
// less than any letter. So up to the first difference the names are equal, and a difference between
// letters and spaces, or the end of one name, decides as the lowered bytes do. Digits are left to
// the collator (runs by value), and so is everything past ASCII.
std::optional<int> GenreMenuModel::plainOrder(std::string_view a, std::string_view b)
{
    const std::size_t common = std::min(a.size(), b.size());
    std::size_t i = 0;
    for (; i < common; ++i) {
        if (!printable(a[i]) || !printable(b[i]))
            return std::nullopt;
        const char x = lower(a[i]);
        const char y = lower(b[i]);
        if (x >= '0' && x <= '9')
            return std::nullopt;
        if (x != y) {
            if (!letterOrSpace(x) || !letterOrSpace(y))
                return std::nullopt;
            return x < y ? -1 : 1;
        }
    }
    if (a.size() == b.size())
        return 0;
    // The longer name goes after, whatever follows, as long as that weighs at the first level.
    const std::string_view rest = a.size() > b.size() ? a.substr(i) : b.substr(i);
    if (!std::all_of(rest.begin(), rest.end(), printable))
        return std::nullopt;
    return a.size() > b.size() ? 1 : -1;
}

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

namespace {

// Every menu's opening and every availability refresh asks for the rows, and a large catalogue's
// sort through the collator is most of their cost: the last list's order is kept.
const std::vector<catalog::Genre>& sortedOnce(const std::vector<catalog::Genre>& genres)
{
    thread_local std::vector<catalog::Genre> given;
    thread_local std::vector<catalog::Genre> ordered;
    if (genres != given) {
        ordered = sorted(genres);
        given = genres;
    }
    return ordered;
}

} // namespace

std::vector<GenreMenuItem> items(const std::vector<catalog::Genre>& genres,
                                 const std::map<catalog::GenreID, GenreAvailability>& availability,
                                 const std::optional<catalog::GenreID>& current, bool shortcuts)
{
    std::vector<GenreMenuItem> rows;
    if (genres.empty()) {
        rows.push_back(surpriseRow(false, shortcuts));
        return rows;
    }

    const std::vector<catalog::Genre>& ordered = sortedOnce(genres);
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
