/*
 * Folds property changes from libmpv into a plain value and turns that value into JSON and back.
 * Events enter through apply(), which reads typed values out of an MPVNode and leaves the two
 * audio properties to AudioParams::fromNode(). The counters and lastEndFile are not touched there;
 * they travel only through the JSON pair, whose two halves must agree on key names. Both JSON
 * readers are all or nothing: a missing required key or a wrong type gives nullopt, not a
 * half-filled value.
 */
#include "PlaybackSnapshot.hpp"

#include <QString>

namespace mpv {

namespace {

// Goes through QString so that letters outside ASCII are lowered too, which a byte by byte tolower
// would not manage on UTF-8.
std::string lowerCased(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

// A missing key and a null both clear the field and count as success; only a present value of the
// wrong type returns false.
template <typename T>
bool readOptional(const nlohmann::json& json, const char* key, std::optional<T>& out)
{
    auto it = json.find(key);
    if (it == json.end() || it->is_null()) {
        out.reset();
        return true;
    }
    // The type is checked first because get<T>() throws on a mismatch. Integers pass as double, so
    // a duration written as 12 is read as 12.0.
    if constexpr (std::is_same_v<T, bool>) {
        if (!it->is_boolean())
            return false;
    } else if constexpr (std::is_same_v<T, double>) {
        if (!it->is_number())
            return false;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string())
            return false;
    }
    out = it->get<T>();
    return true;
}

} // namespace

// Format and sample rate are required. The channel fields are optional and keep their defaults,
// empty and 0, when the node lacks them.
std::optional<AudioParams> AudioParams::fromNode(const MPVNode& node)
{
    const MPVNode::Map* map = node.map();
    if (!map || map->empty())
        return std::nullopt;
    const MPVNode* format = node.subscript("format");
    if (!format || !format->string())
        return std::nullopt;
    const MPVNode* rate = node.subscript("samplerate");
    if (!rate || !rate->intValue())
        return std::nullopt;
    AudioParams params;
    params.format = *format->string();
    params.samplerate = *rate->intValue();
    // "hr-channels" is consulted only when "channels" is missing or not a string.
    if (const MPVNode* c = node.subscript("channels"); c && c->string())
        params.channels = *c->string();
    else if (const MPVNode* h = node.subscript("hr-channels"); h && h->string())
        params.channels = *h->string();
    if (const MPVNode* n = node.subscript("channel-count"); n && n->intValue())
        params.channelCount = *n->intValue();
    return params;
}

nlohmann::json AudioParams::toJson() const
{
    return nlohmann::json{
        {"channelCount", channelCount}, {"channels", channels}, {"format", format}, {"samplerate", samplerate}};
}

// Stricter than fromNode(): all four keys must be present, as toJson() writes them. A rate written
// as 48000.0 is a float to the parser and is refused.
std::optional<AudioParams> AudioParams::fromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    auto f = json.find("format"), s = json.find("samplerate"), c = json.find("channels"), n = json.find("channelCount");
    if (f == json.end() || s == json.end() || c == json.end() || n == json.end())
        return std::nullopt;
    if (!f->is_string() || !c->is_string() || !s->is_number_integer() || !n->is_number_integer())
        return std::nullopt;
    return AudioParams(f->get<std::string>(), s->get<int64_t>(), c->get<std::string>(), n->get<int64_t>());
}

void PlaybackSnapshot::apply(std::string_view property, const MPVNode& value)
{
    if (property == "pause") {
        pause = value.boolValue();
    } else if (property == "time-pos") {
        timePos = value.doubleValue();
    } else if (property == "duration") {
        duration = value.doubleValue();
    } else if (property == "seekable") {
        seekable = value.boolValue();
    } else if (property == "media-title") {
        mediaTitle = value.string();
    } else if (property == "metadata") {
        // The new tags replace the old set whole, so none of an earlier file linger; a node that
        // is not a map leaves the set empty.
        metadata.clear();
        if (const MPVNode::Map* map = value.map()) {
            for (const auto& [key, entry] : *map) {
                // Keys that differ only in case share one entry and the one visited last wins:
                // "ICY-Title" is stored as "icy-title".
                if (auto text = entry.string())
                    metadata[lowerCased(key)] = *text;
            }
        }
    } else if (property == "audio-params") {
        audioParams = AudioParams::fromNode(value);
    } else if (property == "audio-out-params") {
        audioOutParams = AudioParams::fromNode(value);
    } else if (property == "audio-bitrate") {
        audioBitrate = value.doubleValue();
    } else if (property == "paused-for-cache") {
        pausedForCache = value.boolValue();
    } else if (property == "idle-active") {
        idleActive = value.boolValue();
    }
}

std::optional<std::string> PlaybackSnapshot::icyTitle() const
{
    // Finds the tag whatever case the stream used, because apply() lowers the keys.
    auto it = metadata.find("icy-title");
    if (it == metadata.end())
        return std::nullopt;
    return it->second;
}

nlohmann::json PlaybackSnapshot::toJson() const
{
    nlohmann::json json = nlohmann::json::object();
    if (pause)
        json["pause"] = *pause;
    if (timePos)
        json["timePos"] = *timePos;
    if (duration)
        json["duration"] = *duration;
    if (seekable)
        json["seekable"] = *seekable;
    if (mediaTitle)
        json["mediaTitle"] = *mediaTitle;
    // Written even when empty, like the two counters below, because fromJson() refuses an object
    // without them.
    json["metadata"] = metadata;
    if (audioParams)
        json["audioParams"] = audioParams->toJson();
    if (audioOutParams)
        json["audioOutParams"] = audioOutParams->toJson();
    if (audioBitrate)
        json["audioBitrate"] = *audioBitrate;
    if (pausedForCache)
        json["pausedForCache"] = *pausedForCache;
    if (idleActive)
        json["idleActive"] = *idleActive;
    json["filesLoaded"] = filesLoaded;
    json["playbackRestarts"] = playbackRestarts;
    if (lastEndFile)
        json["lastEndFile"] = lastEndFile->toJson();
    return json;
}

std::optional<PlaybackSnapshot> PlaybackSnapshot::fromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    PlaybackSnapshot s;
    auto m = json.find("metadata"), f = json.find("filesLoaded"), r = json.find("playbackRestarts");
    if (m == json.end() || f == json.end() || r == json.end() || !m->is_object() || !f->is_number_integer()
        || !r->is_number_integer())
        return std::nullopt;
    for (const auto& [key, value] : m->items()) {
        if (!value.is_string())
            return std::nullopt;
        // Keys are taken as written, without lowering them again.
        s.metadata[key] = value.get<std::string>();
    }
    s.filesLoaded = f->get<int64_t>();
    s.playbackRestarts = r->get<int64_t>();
    if (!readOptional(json, "pause", s.pause) || !readOptional(json, "timePos", s.timePos)
        || !readOptional(json, "duration", s.duration) || !readOptional(json, "seekable", s.seekable)
        || !readOptional(json, "mediaTitle", s.mediaTitle) || !readOptional(json, "audioBitrate", s.audioBitrate)
        || !readOptional(json, "pausedForCache", s.pausedForCache) || !readOptional(json, "idleActive", s.idleActive))
        return std::nullopt;
    // The pointers lead into s, so a parsed value lands in the snapshot directly. A missing or
    // null key is skipped, while a present but malformed one fails the whole snapshot.
    for (auto [key, target] :
         {std::pair{"audioParams", &s.audioParams}, std::pair{"audioOutParams", &s.audioOutParams}}) {
        auto it = json.find(key);
        if (it == json.end() || it->is_null())
            continue;
        *target = AudioParams::fromJson(*it);
        if (!*target)
            return std::nullopt;
    }
    if (auto it = json.find("lastEndFile"); it != json.end() && !it->is_null()) {
        s.lastEndFile = MPVEndFile::fromJson(*it);
        if (!s.lastEndFile)
            return std::nullopt;
    }
    return s;
}

} // namespace mpv
