/*
 * Converts the skin report to a JSON object and back, with the path as the one field that may be
 * absent.
 */
#include "Playback/AppSkinDebugInfo.hpp"

namespace playback {

nlohmann::json AppSkinDebugInfo::encode() const
{
    nlohmann::json json = {
        {"id", id},
        {"name", name},
        {"origin", origin},
        {"fallbackSheets", nlohmann::json(fallbackSheets)},
        {"regions", nlohmann::json(regions)},
    };
    // Added apart from the initializer above, which would write its key every time.
    putOptional(json, "path", path);
    return json;
}

std::expected<AppSkinDebugInfo, DecodingError> AppSkinDebugInfo::decode(const nlohmann::json& json,
                                                                        const JsonCoding& coding)
{
    JsonReader r(json, "AppSkinDebugInfo", coding);
    AppSkinDebugInfo info;
    info.id = r.string("id");
    info.name = r.string("name");
    info.origin = r.string("origin");
    info.path = r.optionalString("path");
    // Both lists must be present; decodeString handles each element.
    info.fallbackSheets = r.requiredArray("fallbackSheets", decodeString);
    info.regions = r.requiredArray("regions", decodeString);
    // Outcomes of all the reads come together here.
    return r.finish([&] { return info; });
}

} // namespace playback
