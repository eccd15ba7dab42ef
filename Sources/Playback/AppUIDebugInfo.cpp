/*
 * Turns a front end's report of itself into JSON and back. Encoding builds each object from its
 * fields that always have a value, then adds the optional ones. Decoding makes one JsonReader for
 * each object and reads every field without checking in between, since the reader remembers the
 * first problem; the value or the error comes out of finish at the end. Windows and the equalizer
 * have their own pair of functions, which the outer pair calls, and maps go through two shared
 * helpers. The key texts appear once in each direction and must stay the same in both.
 */
#include "Playback/AppUIDebugInfo.hpp"

namespace playback {

namespace {

template <typename Value, typename Encode>
nlohmann::json encodeMap(const std::map<std::string, Value>& map, Encode encode)
{
    // Starts from an explicit object because a default json value is null: an empty map has to
    // come out as {}, which decodeMap accepts, while it refuses null.
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : map)
        object[key] = encode(value);
    return object;
}

// An object whose members all decode with `decode`; one failing member fails the map.
template <typename Decode>
auto decodeMap(const nlohmann::json& value, const JsonCoding& coding, Decode decode)
    -> std::expected<std::map<std::string, DecodedType<Decode>>, DecodingError>
{
    if (!value.is_object())
        return std::unexpected(DecodingError{"expected an object"});
    std::map<std::string, DecodedType<Decode>> map;
    for (const auto& [key, member] : value.items()) {
        auto decoded = decode(member, coding);
        // The key goes in front of the member's own message, so an area tint of 5 under "list"
        // gives "list: expected a text". Members decoded before it are dropped with the map.
        if (!decoded)
            return std::unexpected(DecodingError{key + ": " + decoded.error().message});
        map.emplace(key, std::move(*decoded));
    }
    return map;
}

std::expected<std::array<double, 4>, DecodingError> decodeFrame(const nlohmann::json& value, const JsonCoding& coding)
{
    // The size is checked before any indexing, as reading past the end of a const json array is
    // undefined. Three or five numbers are refused rather than padded or cut.
    if (!value.is_array() || value.size() != 4)
        return std::unexpected(DecodingError{"expected an array of 4 numbers"});
    std::array<double, 4> frame{};
    for (std::size_t i = 0; i < 4; ++i) {
        // The coding is passed on, so a coordinate written as "nan" or "inf" is accepted exactly
        // when nonFiniteStrings is set. The error does not say which of the four elements failed.
        auto d = decodeNumber(value[i], coding);
        if (!d)
            return std::unexpected(d.error());
        frame[i] = *d;
    }
    return frame;
}

} // namespace

nlohmann::json AppUIDebugInfo::Window::encode() const
{
    // The braces become a JSON object only because every entry is a pair that starts with a
    // string; one entry of another shape would turn the whole value into an array.
    return {
        {"open", open},
        {"shaded", shaded},
        {"visible", visible},
        {"frame", nlohmann::json::array({frame[0], frame[1], frame[2], frame[3]})},
    };
}

std::expected<AppUIDebugInfo::Window, DecodingError> AppUIDebugInfo::Window::decode(const nlohmann::json& json,
                                                                                    const JsonCoding& coding)
{
    JsonReader r(json, "AppUIDebugInfo.Window", coding);
    Window window;
    window.open = r.boolean("open");
    window.shaded = r.boolean("shaded");
    window.visible = r.boolean("visible");
    auto frame = r.required("frame", decodeFrame);
    // The frame is dereferenced only inside the callback, because it holds nothing when the member
    // was missing or malformed.
    return r.finish([&] {
        window.frame = *frame;
        return window;
    });
}

nlohmann::json AppUIDebugInfo::Equalizer::encode() const
{
    nlohmann::json json = {
        {"enabled", enabled},
        {"auto", auto_},
        {"preamp", preamp},
        {"bands", nlohmann::json(bands)},
    };
    putOptional(json, "preset", preset);
    return json;
}

std::expected<AppUIDebugInfo::Equalizer, DecodingError> AppUIDebugInfo::Equalizer::decode(const nlohmann::json& json,
                                                                                          const JsonCoding& coding)
{
    JsonReader r(json, "AppUIDebugInfo.Equalizer", coding);
    Equalizer equalizer;
    equalizer.enabled = r.boolean("enabled");
    // The field carries an underscore because auto is a C++ keyword; the JSON key does not, here
    // and in encode.
    equalizer.auto_ = r.boolean("auto");
    equalizer.preamp = r.number("preamp");
    equalizer.bands = r.requiredArray("bands", decodeNumber);
    equalizer.preset = r.optionalString("preset");
    return r.finish([&] { return equalizer; });
}

nlohmann::json AppUIDebugInfo::encode() const
{
    // These three fields are not optional, and decode reports an error when one of them is
    // missing.
    nlohmann::json json = {
        {"mode", mode},
        {"menuAutoOpened", menuAutoOpened},
        {"sheetOpen", sheetOpen},
    };
    putOptional(json, "scale", scale);
    // A map that is present but empty is still written, as {}, so it stays distinct from a report
    // without windows.
    if (windows)
        json["windows"] = encodeMap(*windows, [](const Window& w) { return w.encode(); });
    putOptional(json, "alwaysOnTop", alwaysOnTop);
    putOptional(json, "regionEnabled", regionEnabled);
    putOptional(json, "openMenu", openMenu);
    if (equalizer)
        json["equalizer"] = equalizer->encode();
    putOptional(json, "timeDisplay", timeDisplay);
    putOptional(json, "visualizerMode", visualizerMode);
    putOptional(json, "lastSheet", lastSheet);
    putOptional(json, "skinClass", skinClass);
    putOptional(json, "appearance", appearance);
    putOptional(json, "tint", tint);
    if (areaTints)
        json["areaTints"] = encodeMap(*areaTints, [](const std::string& tint) { return nlohmann::json(tint); });
    if (panels)
        json["panels"] = nlohmann::json(*panels);
    putOptional(json, "visualizerInterval", visualizerInterval);
    putOptional(json, "artworkColors", artworkColors);
    putOptional(json, "visualizerEffect", visualizerEffect);
    putOptional(json, "visualizerRunning", visualizerRunning);
    putOptional(json, "visualizerDetail", visualizerDetail);
    return json;
}

std::expected<AppUIDebugInfo, DecodingError> AppUIDebugInfo::decode(const nlohmann::json& json,
                                                                    const JsonCoding& coding)
{
    JsonReader r(json, "AppUIDebugInfo", coding);
    AppUIDebugInfo info;
    // The order of the reads decides which problem is reported: with both "mode" and "sheetOpen"
    // missing, the error is "AppUIDebugInfo.mode: missing".
    info.mode = r.string("mode");
    // An absent key and an explicit null both leave the field empty, but a value of the wrong type
    // fails the whole report.
    info.scale = r.optionalNumber("scale");
    // The lambda is needed because decodeMap takes a third argument, the member decoder;
    // Equalizer::decode below already has the two-argument shape and is passed as it is.
    info.windows = r.optional("windows", [](const nlohmann::json& value, const JsonCoding& c) {
        return decodeMap(value, c, Window::decode);
    });
    info.alwaysOnTop = r.optionalBoolean("alwaysOnTop");
    info.regionEnabled = r.optionalBoolean("regionEnabled");
    info.menuAutoOpened = r.boolean("menuAutoOpened");
    info.openMenu = r.optionalString("openMenu");
    info.equalizer = r.optional("equalizer", Equalizer::decode);
    info.timeDisplay = r.optionalString("timeDisplay");
    info.visualizerMode = r.optionalString("visualizerMode");
    info.lastSheet = r.optionalString("lastSheet");
    info.sheetOpen = r.boolean("sheetOpen");
    info.skinClass = r.optionalString("skinClass");
    info.appearance = r.optionalString("appearance");
    info.tint = r.optionalString("tint");
    info.areaTints = r.optional("areaTints", [](const nlohmann::json& value, const JsonCoding& c) {
        return decodeMap(value, c, decodeString);
    });
    info.panels = r.optionalArray("panels", decodeString);
    info.visualizerInterval = r.optionalNumber("visualizerInterval");
    info.artworkColors = r.optionalString("artworkColors");
    info.visualizerEffect = r.optionalString("visualizerEffect");
    info.visualizerRunning = r.optionalBoolean("visualizerRunning");
    info.visualizerDetail = r.optionalString("visualizerDetail");
    // Until here a failed read has only left a default such as false or an empty text in info, so
    // it must not be used before finish has ruled on it.
    return r.finish([&] { return info; });
}

} // namespace playback
