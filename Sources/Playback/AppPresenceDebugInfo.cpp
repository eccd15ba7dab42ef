/*
 * Converts the presence report to a JSON object and back under the same five keys, which encode
 * and decode must keep in step.
 */
#include "Playback/AppPresenceDebugInfo.hpp"

namespace playback {

nlohmann::json AppPresenceDebugInfo::encode() const
{
    return {
        {"showIn", showIn},   {"dockIcon", dockIcon},         {"statusItem", statusItem},
        {"appIcon", appIcon}, {"appIconStyle", appIconStyle},
    };
}

std::expected<AppPresenceDebugInfo, DecodingError> AppPresenceDebugInfo::decode(const nlohmann::json& json,
                                                                                const JsonCoding& coding)
{
    JsonReader r(json, "AppPresenceDebugInfo", coding);
    AppPresenceDebugInfo info;
    info.showIn = r.string("showIn");
    info.dockIcon = r.boolean("dockIcon");
    info.statusItem = r.boolean("statusItem");
    info.appIcon = r.string("appIcon");
    info.appIconStyle = r.string("appIconStyle");
    // The reads above are not checked one by one; finish settles whether the caller gets the
    // record or an error.
    return r.finish([&] { return info; });
}

} // namespace playback
