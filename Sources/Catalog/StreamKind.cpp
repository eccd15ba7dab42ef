#include "Catalog/StreamKind.hpp"

#include <nlohmann/json.hpp>

namespace catalog {

std::string_view toString(StreamKind kind)
{
    switch (kind) {
    case StreamKind::mix:
        return "mix";
    case StreamKind::live:
        return "live";
    case StreamKind::station:
        return "station";
    }
    return "mix";
}

std::optional<StreamKind> streamKindFromString(std::string_view rawValue)
{
    for (StreamKind kind : allStreamKinds)
        if (toString(kind) == rawValue)
            return kind;
    return std::nullopt;
}

bool isLive(StreamKind kind)
{
    return kind != StreamKind::mix;
}

StreamKind defaultStreamKind(SourceKind source)
{
    switch (source) {
    case SourceKind::youtubeLive:
        return StreamKind::live;
    case SourceKind::radio:
        return StreamKind::station;
    case SourceKind::youtube:
    case SourceKind::soundcloud:
    case SourceKind::mixcloud:
        return StreamKind::mix;
    }
    return StreamKind::mix;
}

void to_json(nlohmann::json& json, StreamKind kind)
{
    json = std::string(toString(kind));
}

void from_json(const nlohmann::json& json, StreamKind& kind)
{
    const auto* text = json.get_ptr<const std::string*>();
    std::optional<StreamKind> value = text ? streamKindFromString(*text) : std::nullopt;
    if (!value)
        throw nlohmann::json::type_error::create(302, "invalid stream kind", &json);
    kind = *value;
}

} // namespace catalog
