/*
 * Reads and writes the saved window arrangement as JSON. load goes from a size-limited read
 * through parsing to decodeLayout, which checks each field it needs and rejects the whole layout
 * if one is wrong, so a caller gets a complete arrangement or none. save creates the folder,
 * writes the same keys through AtomicFile and returns a message on failure. Windows are keyed by
 * role name, and a key that matches no role still survives a load and save.
 */
#include "SkinUI/WindowLayout.hpp"

#include "Core/AtomicFile.hpp"
#include "Core/FileBytes.hpp"
#include "Core/Json.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <system_error>
#include <utility>

namespace skinui {

namespace {

std::optional<bool> layoutBool(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    // The type is tested first because get throws on a mismatch; a value of the wrong type thus
    // counts as absent.
    if (found == object.end() || !found->is_boolean())
        return std::nullopt;
    return found->get<bool>();
}

std::optional<double> layoutNumber(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    // Integers pass too, so a scale written as 2 is accepted.
    if (found == object.end() || !found->is_number())
        return std::nullopt;
    return found->get<double>();
}

bool withinPositionLimit(double value)
{
    // The limit itself is already out of range, on both sides of zero.
    return std::isfinite(value) && std::fabs(value) < WindowLayout::positionLimit;
}

std::optional<WindowLayout::Entry> layoutEntry(const nlohmann::json& object)
{
    if (!object.is_object())
        return std::nullopt;
    const auto x = layoutNumber(object, "x");
    const auto top = layoutNumber(object, "top");
    const auto open = layoutBool(object, "open");
    const auto shaded = layoutBool(object, "shaded");
    if (!x || !top || !open || !shaded)
        return std::nullopt;
    if (!withinPositionLimit(*x) || !withinPositionLimit(*top))
        return std::nullopt;
    return WindowLayout::Entry{*x, *top, *open, *shaded};
}

std::optional<std::int64_t> layoutVersion(const nlohmann::json& object)
{
    const auto found = object.find("version");
    // A floating-point value is refused, even a whole one such as 1.0.
    if (found == object.end() || !found->is_number_integer())
        return std::nullopt;
    // An unsigned value beyond int64 is newer than any version we know.
    if (found->is_number_unsigned() && found->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        return WindowLayout::currentVersion + 1;
    return found->get<std::int64_t>();
}

std::optional<WindowLayout> decodeLayout(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto version = layoutVersion(json);
    const auto scale = layoutNumber(json, "scale");
    const auto alwaysOnTop = layoutBool(json, "alwaysOnTop");
    const auto windows = json.find("windows");
    if (!version || !scale || !alwaysOnTop || windows == json.end() || !windows->is_object())
        return std::nullopt;
    // Lower versions are read by the same rules as the current one. An unsigned version too large
    // for int64 arrives as currentVersion + 1 and stops here.
    if (*version > WindowLayout::currentVersion)
        return std::nullopt;
    // Written as a negated range so that NaN, for which both comparisons are false, is refused as
    // well.
    if (!(*scale >= 1 && *scale <= 3))
        return std::nullopt;
    std::map<std::string, WindowLayout::Entry> entries;
    for (const auto& [key, value] : windows->items()) {
        // One bad window discards the whole layout, so a partial arrangement is not restored.
        auto entry = layoutEntry(value);
        if (!entry)
            return std::nullopt;
        entries.emplace(key, *entry);
    }
    return WindowLayout(*version, *scale, *alwaysOnTop, std::move(entries));
}

} // namespace

WindowLayout::WindowLayout(std::int64_t version, double scale, bool alwaysOnTop, std::map<std::string, Entry> windows)
    : version(version)
    , scale(scale)
    , alwaysOnTop(alwaysOnTop)
    , windows(std::move(windows))
{
}

WindowLayout::WindowLayout(double scale, bool alwaysOnTop, const std::map<SkinWindowRole, Entry>& entries)
    : scale(scale)
    , alwaysOnTop(alwaysOnTop)
{
    // These are the same keys that entry looks up. Each role has its own name, so no emplace is
    // lost to a duplicate.
    for (const auto& [role, entry] : entries)
        windows.emplace(std::string(toString(role)), entry);
}

std::optional<WindowLayout::Entry> WindowLayout::entry(SkinWindowRole role) const
{
    const auto found = windows.find(std::string(toString(role)));
    if (found == windows.end())
        return std::nullopt;
    return found->second;
}

std::optional<WindowLayout> WindowLayout::load(const std::filesystem::path& path)
{
    // A failed read, an oversized file, malformed JSON and a rejected layout all end in nullopt,
    // so the caller cannot tell them apart.
    const auto read = core::FileBytes::read(path, maxFileBytes);
    if (!read || read->tooLarge)
        return std::nullopt;
    const auto json = core::Json::parse(read->bytes);
    if (!json)
        return std::nullopt;
    return decodeLayout(*json);
}

std::expected<void, std::string> WindowLayout::save(const std::filesystem::path& path) const
{
    const std::filesystem::path folder = path.parent_path();
    // A bare file name has an empty parent path, and then there is no folder to create.
    if (!folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        // create_directories also returns false when the folder already exists, so the error code,
        // not the result, shows failure.
        if (error)
            return std::unexpected(fmt::format("Could not create the folder {}: {}", folder.string(), error.message()));
    }
    // A default json value is null. Without the explicit object, a layout with no windows would be
    // saved as null, which decodeLayout rejects.
    nlohmann::json entries = nlohmann::json::object();
    for (const auto& [key, entry] : windows)
        entries[key] = {{"x", entry.x}, {"top", entry.top}, {"open", entry.open}, {"shaded", entry.shaded}};
    // The version is written as held, so a layout loaded with a lower number keeps it.
    const nlohmann::json json = {
        {"version", version}, {"scale", scale}, {"alwaysOnTop", alwaysOnTop}, {"windows", std::move(entries)}};
    const auto bytes = core::Json::write(json, {.indented = true});
    if (!bytes)
        return std::unexpected(fmt::format("Could not encode the window layout: {}", core::description(bytes.error())));
    if (auto written = core::AtomicFile::write(path, *bytes + "\n"); !written)
        return std::unexpected(fmt::format("Could not write {}: {}", path.string(), written.error().message()));
    return {};
}

} // namespace skinui
