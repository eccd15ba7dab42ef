/*
 * Reads and writes the window layout as JSON. Loading passes the file's bytes through decoding,
 * which accepts a layout whole or not at all, so callers never see one that is half filled. Panel
 * names stay plain strings from file to file and become panels only when the open set is asked
 * for.
 */
#include "ModernUI/Model/ModernLayout.hpp"

#include "Core/AtomicFile.hpp"
#include "Core/FileBytes.hpp"
#include "Core/Json.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <system_error>
#include <utility>

namespace modernui {

namespace {

std::optional<double> modernLayoutPosition(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        return std::nullopt;
    const double value = found->get<double>();
    // Infinity and NaN are refused along with far positions; the limit itself still passes. NaN
    // needs the finite test because its comparison with the limit is false.
    if (!std::isfinite(value) || std::fabs(value) > ModernLayout::positionLimit)
        return std::nullopt;
    return value;
}

std::optional<ModernLayout> decodeModernLayout(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto x = modernLayoutPosition(json, "x");
    const auto top = modernLayoutPosition(json, "top");
    const auto panels = json.find("panels");
    const auto alwaysOnTop = json.find("alwaysOnTop");
    // These four keys are required, and unknown extra keys are ignored.
    if (!x || !top || panels == json.end() || !panels->is_array() || alwaysOnTop == json.end()
        || !alwaysOnTop->is_boolean())
        return std::nullopt;
    ModernLayout layout;
    layout.x = *x;
    layout.top = *top;
    layout.alwaysOnTop = alwaysOnTop->get<bool>();
    for (const auto& panel : *panels) {
        // One entry that isn't a string rejects the whole layout, while an unknown name is kept
        // here and skipped later by openPanels().
        if (!panel.is_string())
            return std::nullopt;
        layout.panels.push_back(panel.get<std::string>());
    }
    // The one optional key: absent leaves `mini` empty, but a value of another type rejects the
    // layout.
    if (const auto mini = json.find("mini"); mini != json.end()) {
        if (!mini->is_boolean())
            return std::nullopt;
        layout.mini = mini->get<bool>();
    }
    return layout;
}

} // namespace

std::optional<ModernLayout> ModernLayout::load(const std::filesystem::path& path)
{
    const auto read = core::FileBytes::read(path, maxFileBytes);
    if (!read || read->tooLarge)
        return std::nullopt;
    return decode(read->bytes);
}

std::optional<ModernLayout> ModernLayout::decode(std::string_view bytes)
{
    const auto json = core::Json::parse(bytes);
    if (!json)
        return std::nullopt;
    return decodeModernLayout(*json);
}

std::expected<void, std::string> ModernLayout::save(const std::filesystem::path& path) const
{
    const std::filesystem::path folder = path.parent_path();
    // A bare file name has no parent path, so there is no folder to create.
    if (!folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error)
            return std::unexpected(fmt::format("Could not create the folder {}: {}", folder.string(), error.message()));
    }
    nlohmann::json json = {{"x", x}, {"top", top}, {"panels", panels}, {"alwaysOnTop", alwaysOnTop}};
    // An unset state is left out rather than written as false, so it loads as unset again.
    if (mini)
        json["mini"] = *mini;
    // Must run before the write: panel names are arbitrary bytes, and JSON text has to be valid
    // UTF-8.
    core::Json::repairUTF8(json);
    const auto bytes = core::Json::write(json, {.indented = true});
    if (!bytes)
        return std::unexpected(fmt::format("Could not encode the modern layout: {}", core::description(bytes.error())));
    if (auto written = core::AtomicFile::write(path, *bytes + "\n"); !written)
        return std::unexpected(fmt::format("Could not write {}: {}", path.string(), written.error().message()));
    return {};
}

std::set<ModernPanel> ModernLayout::openPanels() const
{
    std::set<ModernPanel> open;
    for (const std::string& name : panels) {
        if (const auto panel = modernPanelFromString(name))
            open.insert(*panel);
    }
    return open;
}

} // namespace modernui
