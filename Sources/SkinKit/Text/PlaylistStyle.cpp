/*
 * Converts a playlist style to and from a JSON object, one entry per field. Reading is all or
 * nothing: a local style is filled and returned only once each required key has passed, so a
 * caller never gets a half-read one. Both directions must use the same key names.
 */
#include "SkinKit/Text/PlaylistStyle.hpp"

namespace skinkit {

nlohmann::json PlaylistStyle::toJson() const
{
    return nlohmann::json{
        {"normal", normal.toJson()},
        {"current", current.toJson()},
        {"normalBackground", normalBackground.toJson()},
        {"selectedBackground", selectedBackground.toJson()},
        {"font", font},
    };
}

std::optional<PlaylistStyle> PlaylistStyle::fromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    PlaylistStyle style;
    // Pointers into the local style let one loop check and store the four colours.
    const std::pair<const char*, RGBA*> colours[] = {
        {"normal", &style.normal},
        {"current", &style.current},
        {"normalBackground", &style.normalBackground},
        {"selectedBackground", &style.selectedBackground},
    };
    for (const auto& [key, field] : colours) {
        const auto it = json.find(key);
        if (it == json.end())
            return std::nullopt;
        auto colour = RGBA::fromJson(*it);
        if (!colour)
            return std::nullopt;
        *field = *colour;
    }
    const auto font = json.find("font");
    if (font == json.end() || !font->is_string())
        return std::nullopt;
    style.font = font->get<std::string>();
    return style;
}

} // namespace skinkit
