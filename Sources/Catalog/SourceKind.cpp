#include "Catalog/SourceKind.hpp"

#include <nlohmann/json.hpp>

namespace catalog {

std::string_view toString(SourceKind source)
{
    switch (source) {
    case SourceKind::youtube:
        return "youtube";
    case SourceKind::youtubeLive:
        return "youtube-live";
    case SourceKind::soundcloud:
        return "soundcloud";
    case SourceKind::mixcloud:
        return "mixcloud";
    case SourceKind::radio:
        return "radio";
    }
    return "radio";
}

std::optional<SourceKind> sourceKindFromString(std::string_view rawValue)
{
    for (SourceKind source : allSourceKinds)
        if (toString(source) == rawValue)
            return source;
    return std::nullopt;
}

std::string_view tag(SourceKind source)
{
    switch (source) {
    case SourceKind::youtube:
    case SourceKind::youtubeLive:
        return "YT";
    case SourceKind::soundcloud:
        return "SC";
    case SourceKind::mixcloud:
        return "MC";
    case SourceKind::radio:
        return "FM";
    }
    return "FM";
}

bool needsResolver(SourceKind source)
{
    return source != SourceKind::radio;
}

SourceKind platform(SourceKind source)
{
    return source == SourceKind::youtubeLive ? SourceKind::youtube : source;
}

std::string_view streamIDPrefix(SourceKind source)
{
    switch (source) {
    case SourceKind::youtube:
        return "yt:";
    case SourceKind::youtubeLive:
        return "ytl:";
    case SourceKind::soundcloud:
        return "sc:";
    case SourceKind::mixcloud:
        return "mc:";
    case SourceKind::radio:
        return "radio:";
    }
    return "radio:";
}

void to_json(nlohmann::json& json, SourceKind source)
{
    json = std::string(toString(source));
}

void from_json(const nlohmann::json& json, SourceKind& source)
{
    const auto* text = json.get_ptr<const std::string*>();
    std::optional<SourceKind> value = text ? sourceKindFromString(*text) : std::nullopt;
    if (!value)
        throw nlohmann::json::type_error::create(302, "invalid source kind", &json);
    source = *value;
}

} // namespace catalog
