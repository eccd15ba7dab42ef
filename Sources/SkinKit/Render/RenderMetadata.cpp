/*
 * Turns the metadata of a rendered window into JSON and reads it back with strict checks. toJson
 * writes the optional parts only when set, and fromJson accepts them as missing or null while
 * demanding all other keys. Reading goes through Required, which keeps the first error and ignores
 * later reads, so the error is tested once after a row of them. The nested marquee has its own
 * pair of methods, called from the outer ones, and keys must be changed on both sides together.
 */
#include "SkinKit/Render/RenderMetadata.hpp"

#include "Core/Json.hpp"

namespace skinkit {

namespace {

// Strict reads: the key must be there and of the type.
class Required {
public:
    // Keeps a reference to the document, which must outlive this reader.
    explicit Required(const nlohmann::json& json)
        : json_(json)
    {
        if (!json.is_object())
            error = "the document is not an object";
    }

    std::optional<std::string> error;

    // The type check is passed in as a pointer to one of the JSON class's is_... methods, and what
    // completes the message if it fails. A null value counts as present and fails the check.
    const nlohmann::json* get(const char* key, bool (nlohmann::json::*test)() const noexcept, const char* what)
    {
        if (error)
            return nullptr;
        const auto it = json_.find(key);
        if (it == json_.end()) {
            error = fmt(key, "is missing");
            return nullptr;
        }
        if (!((*it).*test)()) {
            error = fmt(key, what);
            return nullptr;
        }
        return &*it;
    }

    void text(const char* key, std::string& field)
    {
        if (const auto* v = get(key, &nlohmann::json::is_string, "is not a text"))
            field = v->get<std::string>();
    }
    void integer(const char* key, std::int64_t& field)
    {
        // Stricter than JsonFields: a float such as 3.0 is refused.
        if (const auto* v = get(key, &nlohmann::json::is_number_integer, "is not an integer"))
            field = v->get<std::int64_t>();
    }
    void boolean(const char* key, bool& field)
    {
        if (const auto* v = get(key, &nlohmann::json::is_boolean, "is not a Boolean"))
            field = v->get<bool>();
    }

private:
    static std::string fmt(const char* key, const char* problem) { return "\"" + std::string(key) + "\" " + problem; }

    const nlohmann::json& json_;
};

} // namespace

nlohmann::json RenderMetadata::Marquee::toJson() const
{
    return {{"fallback", fallback},    {"title", title},        {"text", text},
            {"offset", offset},        {"rect", rect.toJson()}, {"foreground", foreground},
            {"background", background}};
}

std::expected<RenderMetadata::Marquee, std::string> RenderMetadata::Marquee::fromJson(const nlohmann::json& json)
{
    Required r(json);
    Marquee m;
    r.text("fallback", m.fallback);
    r.text("title", m.title);
    r.text("text", m.text);
    r.integer("offset", m.offset);
    if (const auto* rect = r.get("rect", &nlohmann::json::is_object, "is not an object")) {
        auto parsed = IntRect::fromJson(*rect);
        // Cannot hide an earlier error, since get returns a value only while none is set; the two
        // reads below then do nothing.
        if (!parsed)
            r.error = "\"rect\" is not a rectangle";
        else
            m.rect = *parsed;
    }
    r.text("foreground", m.foreground);
    r.text("background", m.background);
    // The prefix tells nested keys from outer ones, as in: marquee: "offset" is missing.
    if (r.error)
        return std::unexpected("marquee: " + *r.error);
    return m;
}

nlohmann::json RenderMetadata::toJson() const
{
    // These seven keys are written in every case, even an empty sheet list, because fromJson
    // requires them.
    nlohmann::json json{{"window", std::string(toString(window))},
                        {"width", width},
                        {"height", height},
                        {"sha256", sha256},
                        {"skin", skin},
                        {"regionApplied", regionApplied},
                        {"fallbackSheets", fallbackSheets}};
    if (marquee)
        json["marquee"] = marquee->toJson();
    if (playlistFallback)
        json["playlistFallback"] = *playlistFallback;
    return json;
}

std::string RenderMetadata::jsonText() const
{
    // Only texts, integers, Booleans and lists: nothing the writer can refuse.
    return core::Json::write(toJson()).value_or(std::string());
}

std::expected<RenderMetadata, std::string> RenderMetadata::fromJson(const nlohmann::json& json)
{
    Required r(json);
    RenderMetadata m;
    std::string window;
    r.text("window", window);
    // Parses the name only if it was read, so that a missing or mistyped key is reported as such
    // and not as an unknown kind.
    if (!r.error) {
        auto kind = windowKindFromString(window);
        if (!kind)
            return std::unexpected("\"window\" is not a window kind");
        m.window = *kind;
    }
    r.integer("width", m.width);
    r.integer("height", m.height);
    r.text("sha256", m.sha256);
    r.text("skin", m.skin);
    r.boolean("regionApplied", m.regionApplied);
    if (const auto* sheets = r.get("fallbackSheets", &nlohmann::json::is_array, "is not a list")) {
        // The items need their own check, as get tested only that the value is a list.
        for (const auto& name : *sheets) {
            if (!name.is_string())
                return std::unexpected("\"fallbackSheets\" holds a value that is not a text");
            m.fallbackSheets.push_back(name.get<std::string>());
        }
    }
    // Returns before the optional parts, so a problem in a required key is reported ahead of one
    // in the marquee.
    if (r.error)
        return std::unexpected(*r.error);
    // contains must come before the index: on a const object, operator[] with a missing key is
    // undefined.
    if (json.is_object() && json.contains("marquee") && !json["marquee"].is_null()) {
        auto marquee = Marquee::fromJson(json["marquee"]);
        // Passed on unchanged, as the marquee reader has already added its prefix.
        if (!marquee)
            return std::unexpected(marquee.error());
        m.marquee = *marquee;
    }
    if (json.is_object() && json.contains("playlistFallback") && !json["playlistFallback"].is_null()) {
        if (!json["playlistFallback"].is_string())
            return std::unexpected("\"playlistFallback\" is not a text");
        m.playlistFallback = json["playlistFallback"].get<std::string>();
    }
    // Keys not read above are ignored, so additional ones in the input do no harm.
    return m;
}

} // namespace skinkit
