/*
 * Maps the preferences to a JSON object and back, and ties them to their file. Loading runs
 * through picker::StateFile, which calls decode on the parsed document; decode pulls each key
 * through small typed readers that supply a fallback or nothing. Saving takes the reverse path
 * through encode. The preset list is trimmed by the same helper after decoding and after adding,
 * so both paths keep the same limit and order.
 */
#include "Playback/AppSettings.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace playback {

namespace {

using json = nlohmann::json;

// The present, non-null value of the key.
const json* value(const json& object, const char* key)
{
    // An explicit null is treated like a missing key, so the readers built on this share one rule
    // for absence.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::optional<double> finiteNumber(const json& object, const char* key)
{
    const json* v = value(object, key);
    if (!v || !v->is_number())
        return std::nullopt;
    const double number = v->get<double>();
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

double clampedNumber(const json& object, const char* key, double fallback, double lower, double upper)
{
    const auto number = finiteNumber(object, key);
    // A number outside the range moves to the nearest bound instead of the fallback: a volume of
    // 150 becomes 100, while the string "50" gives the default 80.
    return number ? std::clamp(*number, lower, upper) : fallback;
}

bool boolean(const json& object, const char* key, bool fallback)
{
    const json* v = value(object, key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

std::optional<std::string> string(const json& object, const char* key)
{
    const json* v = value(object, key);
    if (!v || !v->is_string())
        return std::nullopt;
    return v->get<std::string>();
}

// Treats an empty string as absent, so a blank entry cannot stand in for a real choice.
std::optional<std::string> nonEmptyString(const json& object, const char* key)
{
    auto text = string(object, key);
    if (text && text->empty())
        return std::nullopt;
    return text;
}

// The first choice doubles as the fallback, so reordering one of the arrays in AppSettings changes
// what unknown values decode to. Matching is exact, including case.
template <std::size_t N>
std::string oneOf(const json& object, const char* key, const std::array<const char*, N>& choices)
{
    const auto text = string(object, key);
    if (text && std::find(choices.begin(), choices.end(), *text) != choices.end())
        return *text;
    return choices.front();
}

std::optional<std::int64_t> integer(const json& object, const char* key)
{
    const json* v = value(object, key);
    if (!v)
        return std::nullopt;
    // Unsigned values are tested first because is_number_integer is true for them too. One above
    // the signed maximum gives nothing, where a plain conversion would turn it negative.
    if (v->is_number_unsigned()) {
        const auto number = v->get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (v->is_number_integer())
        return v->get<std::int64_t>();
    // 1.0 is still the integer 1.
    if (v->is_number_float()) {
        const double number = v->get<double>();
        // The bounds lie just inside the 64-bit range, about 9.22e18, so the cast cannot overflow.
        // A value such as 1.5 fails the truncation test.
        if (std::isfinite(number) && std::trunc(number) == number && number >= -9.2e18 && number <= 9.2e18)
            return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

void putOptionalString(json& object, const char* key, const std::optional<std::string>& text)
{
    // Absent values leave no key at all, which decode reads back as absent.
    if (text)
        object[key] = *text;
}

bool sameNameIgnoringCase(const std::string& a, const std::string& b)
{
    // Unicode case folding, not just ASCII, so "É" and "é" match as well.
    return icu::UnicodeString::fromUTF8(a).caseCompare(icu::UnicodeString::fromUTF8(b), U_FOLD_CASE_DEFAULT) == 0;
}

void keepNewest(std::vector<audio::EQPreset>& presets)
{
    // The list runs oldest first, so the surplus goes from the front: 53 presets lose the first 3.
    // The size test also keeps the unsigned subtraction from wrapping.
    if (presets.size() > AppSettings::maxUserPresets)
        presets.erase(presets.begin(),
                      presets.begin() + static_cast<std::ptrdiff_t>(presets.size() - AppSettings::maxUserPresets));
}

} // namespace

json AppSettings::encode() const
{
    // Starts as an explicit array because a default json value is null, which is what an empty
    // list would otherwise be written as.
    json presets = json::array();
    for (const auto& preset : userPresets)
        presets.push_back(preset.toJson());
    json object = {
        {"version", version},
        {"volume", volume},
        {"balance", balance},
        {"autoResume", autoResume},
        {"genreMenuShown", genreMenuShown},
        {"skinClass", skinClass},
        {"modernAppearance", modernAppearance},
        {"modernTint", modernTint},
        {"equalizer", equalizer.toJson()},
        {"eqAuto", eqAuto},
        {"userPresets", std::move(presets)},
        {"shuffle", shuffle},
        {"repeat", repeat},
        {"timeRemaining", timeRemaining},
        {"visualizer", visualizer},
        {"modernVisualizer", modernVisualizer},
        {"visualizerInterval", visualizerInterval},
        {"artworkColors", artworkColors},
        {"visualizerEffect", visualizerEffect},
        {"regionEnabled", regionEnabled},
        {"alwaysSkinFont", alwaysSkinFont},
        {"showIn", showIn},
        {"identifySongs", identifySongs},
    };
    putOptionalString(object, "modernWindowTint", modernWindowTint);
    putOptionalString(object, "modernControlsTint", modernControlsTint);
    putOptionalString(object, "modernVisualizerTint", modernVisualizerTint);
    putOptionalString(object, "skin", skin);
    putOptionalString(object, "eqPreset", eqPreset);
    return object;
}

std::expected<AppSettings, DecodingError> AppSettings::decode(const json& object)
{
    if (!object.is_object())
        return std::unexpected(DecodingError{"settings: expected an object"});

    AppSettings s;
    // The stored number is kept and written back by encode. When loading from a file, versions
    // above currentVersion are turned away before this point.
    s.version = integer(object, "version").value_or(currentVersion);
    s.volume = clampedNumber(object, "volume", defaultVolume, 0, 100);
    s.balance = clampedNumber(object, "balance", 0, -1, 1);
    s.autoResume = boolean(object, "autoResume", true);
    s.genreMenuShown = boolean(object, "genreMenuShown", false);
    s.skin = nonEmptyString(object, "skin");
    s.skinClass = oneOf(object, "skinClass", skinClasses);
    s.modernAppearance = nonEmptyString(object, "modernAppearance").value_or("auto");
    s.modernTint = nonEmptyString(object, "modernTint").value_or("teal");
    s.modernWindowTint = nonEmptyString(object, "modernWindowTint");
    s.modernControlsTint = nonEmptyString(object, "modernControlsTint");
    s.modernVisualizerTint = nonEmptyString(object, "modernVisualizerTint");
    if (const json* eq = value(object, "equalizer")) {
        // An equalizer that cannot be read leaves the default one already in s.
        if (auto decoded = audio::EQSettings::fromJson(*eq))
            s.equalizer = std::move(*decoded);
    }
    s.eqAuto = boolean(object, "eqAuto", false);
    // Unlike the skin, an empty preset name is kept as it is.
    s.eqPreset = string(object, "eqPreset");
    if (const json* presets = value(object, "userPresets"); presets && presets->is_array()) {
        for (const auto& element : *presets) {
            if (auto preset = audio::EQPreset::fromJson(element))
                s.userPresets.push_back(std::move(*preset));
        }
        // Trimming after the loop means unreadable entries do not use up places among the 50.
        keepNewest(s.userPresets);
    }
    s.shuffle = boolean(object, "shuffle", false);
    s.repeat = boolean(object, "repeat", false);
    s.timeRemaining = boolean(object, "timeRemaining", false);
    s.visualizer = oneOf(object, "visualizer", visualizerModes);
    // Must follow the visualizer line: without its own key, the modern window takes the mode just
    // decoded, so "off" there gives "off" here too.
    s.modernVisualizer = nonEmptyString(object, "modernVisualizer").value_or(s.visualizer);
    s.visualizerInterval = clampedNumber(object, "visualizerInterval", 20, 5, 600);
    s.artworkColors = nonEmptyString(object, "artworkColors").value_or("genre");
    s.visualizerEffect = nonEmptyString(object, "visualizerEffect").value_or("none");
    s.regionEnabled = boolean(object, "regionEnabled", true);
    s.alwaysSkinFont = boolean(object, "alwaysSkinFont", false);
    s.showIn = oneOf(object, "showIn", showInChoices);
    s.identifySongs = boolean(object, "identifySongs", false);
    return s;
}

std::filesystem::path AppSettings::file(const core::Paths& paths)
{
    return paths.appSupport / "settings.json";
}

AppSettings AppSettings::load(const core::Paths& paths, const core::TimeSource& clock)
{
    // A missing file and an unusable one both arrive as an empty optional and end as defaults, so
    // callers cannot tell them apart here.
    return picker::StateFile::load<AppSettings>(file(paths), currentVersion, clock).value_or(AppSettings());
}

AppSettings AppSettings::load(const core::Paths& paths)
{
    return picker::StateFile::load<AppSettings>(file(paths), currentVersion).value_or(AppSettings());
}

std::expected<void, picker::StateFileError> AppSettings::save(const core::Paths& paths) const
{
    return picker::StateFile::save(*this, file(paths));
}

void AppSettings::addUserPreset(const audio::EQPreset& preset)
{
    // Erasing before appending means replacing a preset in a full list drops no other: 50 becomes
    // 49, then 50 again. The replacement moves to the end and so counts as the newest.
    std::erase_if(userPresets, [&](const audio::EQPreset& p) { return sameNameIgnoringCase(p.name, preset.name); });
    userPresets.push_back(preset);
    keepNewest(userPresets);
}

} // namespace playback
