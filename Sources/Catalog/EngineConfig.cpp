/*
 * Supplies the built-in engine settings, answers lookups on them, and applies a JSON object of
 * overrides. EngineConfig::decode copies the previous config and lets a Decoder hand each known
 * member to a method that checks it with the EngineValidation rules. A value that passes replaces
 * the setting; one that fails adds an issue and leaves the previous setting in place, so one bad
 * member does not spoil the others.
 */
#include "Catalog/EngineConfig.hpp"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "Catalog/Patterns.hpp"

namespace catalog {

void to_json(nlohmann::json& json, const EnginePin& pin)
{
    json = nlohmann::json{{"version", pin.version}, {"sha256", pin.sha256}};
}

// at throws when a key is missing and get_to when it is not a string. The texts are not checked
// against EngineValidation here, and version is already written if sha256 then throws.
void from_json(const nlohmann::json& json, EnginePin& pin)
{
    json.at("version").get_to(pin.version);
    json.at("sha256").get_to(pin.sha256);
}

// Built on the first call, which the language makes thread-safe for a static local; the reference
// stays good until the program ends.
const EngineConfig& EngineConfig::defaults()
{
    static const EngineConfig config = [] {
        EngineConfig c;
        // youtubeLive has no entry here or in the rank below: isSourceEnabled and
        // fastStartPosition fall back to youtube for it.
        c.sources = {{SourceKind::youtube, true},
                     {SourceKind::soundcloud, true},
                     {SourceKind::mixcloud, true},
                     {SourceKind::radio, true}};
        c.nightlyEscalation = true;
        c.fastStartRank = {SourceKind::radio, SourceKind::soundcloud, SourceKind::mixcloud, SourceKind::youtube};
        c.clients = {"visionos", "visionos,tv_samsung"};
        // youtubeLive needs its own selector because format has no such fallback. Radio has none,
        // so format returns nothing for it.
        c.formats = {
            {SourceKind::youtube, "bestaudio[ext=webm][format_id!*=drc]/bestaudio[format_id!*=drc]/bestaudio"},
            {SourceKind::youtubeLive, "bestaudio[protocol^=m3u8]/worst[protocol^=m3u8]"},
            {SourceKind::soundcloud, "hls_aac_160k/hls_aac_96k/bestaudio"},
            {SourceKind::mixcloud, "hls-192/http/bestaudio"},
        };
        c.extractorArgs = {{SourceKind::soundcloud, {"soundcloud:formats=hls_aac"}}};
        c.mediaHosts.assign(std::begin(defaultMediaHosts), std::end(defaultMediaHosts));
        return c;
    }();
    return config;
}

// A source's own entry wins, then youtubeLive borrows youtube's, and whatever is left unmentioned
// is enabled. With only youtube set to false, both youtube and youtubeLive are off and radio stays
// on.
bool EngineConfig::isSourceEnabled(SourceKind source) const
{
    if (sources.empty())
        return true;
    if (auto it = sources.find(source); it != sources.end())
        return it->second;
    if (source == SourceKind::youtubeLive)
        if (auto it = sources.find(SourceKind::youtube); it != sources.end())
            return it->second;
    return true;
}

// Lower starts sooner. An unranked source gets the size of the list and so falls behind every
// ranked one: with the defaults radio is 0 and both YouTube kinds are 3, while a rank of radio
// alone puts soundcloud at 1.
std::size_t EngineConfig::fastStartPosition(SourceKind source) const
{
    auto at = [&](SourceKind s) { return std::find(fastStartRank.begin(), fastStartRank.end(), s); };
    if (auto it = at(source); it != fastStartRank.end())
        return static_cast<std::size_t>(it - fastStartRank.begin());
    if (source == SourceKind::youtubeLive)
        if (auto it = at(SourceKind::youtube); it != fastStartRank.end())
            return static_cast<std::size_t>(it - fastStartRank.begin());
    return fastStartRank.size();
}

std::optional<std::string> EngineConfig::format(SourceKind source) const
{
    if (auto it = formats.find(source); it != formats.end())
        return it->second;
    return std::nullopt;
}

namespace EngineValidation {

namespace {

// Plain range tests, because the <cctype> functions are undefined for negative char values, which
// bytes of non-ASCII text can be.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool isLower(char c)
{
    return c >= 'a' && c <= 'z';
}

// Digits only, between min and max of them.
bool digitRun(std::string_view text, std::size_t min, std::size_t max)
{
    return text.size() >= min && text.size() <= max && std::all_of(text.begin(), text.end(), isDigit);
}

// Keeps empty pieces, which the validators rely on to refuse stray separators: "a..b" gives "a",
// "" and "b", and empty text gives one empty piece. The pieces are views into text and must not
// outlive it.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        auto at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// [a-z_]+ runs joined by single commas.
bool commaList(std::string_view text, bool (*pred)(char))
{
    // An empty piece comes from a leading, trailing or doubled comma, or from empty text.
    for (auto piece : split(text, ','))
        if (piece.empty() || !std::all_of(piece.begin(), piece.end(), pred))
            return false;
    return true;
}

bool isLowerOrUnderscore(char c)
{
    return isLower(c) || c == '_';
}
// The comma is an ordinary character here, so "a,,b" passes as a value although commaList would
// refuse it.
bool isValueChar(char c)
{
    return isLower(c) || isDigit(c) || c == '_' || c == ',';
}

} // namespace

// "1.2.10" passes; "1.2" and "1.2.3-beta" do not. Each part has at most six digits, and leading
// zeros are allowed.
bool isValidAppVersion(std::string_view text)
{
    auto parts = split(text, '.');
    return parts.size() == 3 && std::all_of(parts.begin(), parts.end(), [](auto p) { return digitRun(p, 1, 6); });
}

// Accepts forms such as "2026.01.31" and "2026.01.31.5". Only the digit counts are checked, not
// whether the date exists.
bool isValidEngineVersion(std::string_view text)
{
    auto parts = split(text, '.');
    if (parts.size() != 3 && parts.size() != 4)
        return false;
    if (!digitRun(parts[0], 4, 4) || !digitRun(parts[1], 2, 2) || !digitRun(parts[2], 2, 2))
        return false;
    // npos as the maximum leaves the length of the fourth part open.
    return parts.size() == 3 || digitRun(parts[3], 1, std::string_view::npos);
}

// Upper-case digits are refused, so an accepted digest has a single spelling.
bool isValidSHA256(std::string_view text)
{
    return text.size() == 64
           && std::all_of(text.begin(), text.end(), [](char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); });
}

// One entry may name several clients, as "visionos,tv_samsung" does; the limit covers the whole
// text.
bool isValidClientList(std::string_view text)
{
    return text.size() <= 128 && commaList(text, isLowerOrUnderscore);
}

// Checks length and characters, not whether the selector makes sense. The set holds no spaces,
// quotes or parentheses, and a leading hyphen is refused although hyphens are allowed further on.
bool isValidFormat(std::string_view text)
{
    static constexpr std::string_view extra = "_-[]^*!=/,.<>?:+";
    if (text.empty() || text.size() > 256 || text.front() == '-')
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return isLower(c) || (c >= 'A' && c <= 'Z') || isDigit(c) || extra.find(c) != std::string_view::npos;
    });
}

// Splits at the first colon, then at the first equals sign after it: "soundcloud:formats=hls_aac"
// gives "soundcloud", "formats" and "hls_aac". A second colon or equals sign lands in the key or
// the values, whose character tests refuse it.
bool isValidExtractorArg(std::string_view text)
{
    if (text.size() > 256)
        return false;
    auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return false;
    auto extractor = text.substr(0, colon);
    auto rest = text.substr(colon + 1);
    auto equals = rest.find('=');
    if (equals == std::string_view::npos)
        return false;
    auto key = rest.substr(0, equals);
    auto values = rest.substr(equals + 1);
    return !extractor.empty() && std::all_of(extractor.begin(), extractor.end(), isLower) && !key.empty()
           && std::all_of(key.begin(), key.end(), isLowerOrUnderscore) && !values.empty()
           && std::all_of(values.begin(), values.end(), isValueChar);
}

bool isValidMediaHost(std::string_view text)
{
    if (text.size() > 253)
        return false;
    auto labels = split(text, '.');
    // At least two labels are needed, so a bare "com" is refused.
    return labels.size() >= 2 && std::all_of(labels.begin(), labels.end(), Patterns::isHostLabel);
}

} // namespace EngineValidation

namespace {

constexpr std::string_view engineVersionReason = "every entry must be a YYYY.MM.DD version";
constexpr std::string_view clientsReason = "every entry must match ^[a-z_]+(,[a-z_]+)*$";
constexpr std::string_view extractorArgsReason = "every entry must match ^[a-z]+:[a-z_]+=[a-z0-9_,]+$";

// The elements when the value is an array of strings only.
std::optional<std::vector<std::string>> stringList(const JSONValue& value)
{
    // Nothing means a wrong type, whether of the value or of a single element. An empty array
    // yields an empty list, and callers that need entries must test for that themselves.
    const auto* array = value.arrayValue();
    if (!array)
        return std::nullopt;
    std::vector<std::string> list;
    list.reserve(array->size());
    for (const auto& element : *array) {
        const auto* text = element.stringValue();
        if (!text)
            return std::nullopt;
        list.push_back(*text);
    }
    return list;
}

// Holds for an empty list, so it does not by itself demand an entry.
template <typename Pred>
bool allOf(const std::vector<std::string>& list, Pred pred)
{
    return std::all_of(list.begin(), list.end(), [&](const std::string& s) { return pred(s); });
}

// Holds references to decode's argument and result, so it must not outlive that call. The methods
// check before they assign; those for whole lists replace all or nothing, while those for objects
// work key by key.
class Decoder {
public:
    Decoder(const JSONValue::Object& object, EngineConfig& config, std::vector<EngineIssue>& issues)
        : object_(object)
        , config_(config)
        , issues_(issues)
    {
    }

    // No method depends on another's result; the order here only sets the order of the issues.
    // Members with other names are passed over without one.
    void run()
    {
        take("minAppVersion", [&](const JSONValue& v) { minAppVersion(v); });
        take("pin", [&](const JSONValue& v) { pin(v); });
        take("block", [&](const JSONValue& v) { block(v); });
        take("sources", [&](const JSONValue& v) { sources(v); });
        take("nightlyEscalation", [&](const JSONValue& v) {
            // Tests whether the value is a boolean, not whether it is true, so false is stored as
            // well.
            if (auto b = v.boolValue())
                config_.nightlyEscalation = *b;
            else
                issue("nightlyEscalation", "not a boolean");
        });
        take("fastStartRank", [&](const JSONValue& v) { fastStartRank(v); });
        take("clients", [&](const JSONValue& v) { clients(v); });
        take("formats", [&](const JSONValue& v) { formats(v); });
        take("extractorArgs", [&](const JSONValue& v) { extractorArgs(v); });
        take("mediaHosts", [&](const JSONValue& v) { mediaHosts(v); });
        take("canary", [&](const JSONValue& v) { canary(v); });
    }

private:
    // An absent member keeps the previous setting. A JSON null is present and is passed on;
    // minAppVersion and pin take it as a request to clear the setting.
    template <typename F>
    void take(std::string_view name, F f)
    {
        if (auto it = object_.find(name); it != object_.end())
            f(it->second);
    }

    void issue(std::string field, std::string_view reason)
    {
        issues_.push_back({std::move(field), std::string(reason)});
    }

    void minAppVersion(const JSONValue& v)
    {
        if (v.isNull())
            config_.minAppVersion.reset();
        else if (const auto* s = v.stringValue(); s && EngineValidation::isValidAppVersion(*s))
            config_.minAppVersion = *s;
        else
            issue("minAppVersion", "not major.minor.patch");
    }

    void pin(const JSONValue& v)
    {
        if (v.isNull()) {
            config_.pin.reset();
            return;
        }
        const JSONValue* version = v.member("version");
        const JSONValue* sha = v.member("sha256");
        const std::string* versionText = version ? version->stringValue() : nullptr;
        const std::string* shaText = sha ? sha->stringValue() : nullptr;
        // Version and digest are replaced together or not at all, so a new version is never paired
        // with the old digest.
        if (versionText && shaText && EngineValidation::isValidEngineVersion(*versionText)
            && EngineValidation::isValidSHA256(*shaText))
            config_.pin = EnginePin{*versionText, *shaText};
        else
            issue("pin", "needs a YYYY.MM.DD version and a lower-case hex sha256");
    }

    void block(const JSONValue& v)
    {
        auto list = stringList(v);
        // An empty list is valid here and clears the earlier blocks.
        if (list && allOf(*list, EngineValidation::isValidEngineVersion))
            config_.block = std::move(*list);
        else
            issue("block", engineVersionReason);
    }

    void sources(const JSONValue& v)
    {
        const auto* object = v.objectValue();
        if (!object) {
            issue("sources", "not an object");
            return;
        }
        // Merges into the previous map: keys not named keep their value, and valid keys apply even
        // when another one is reported.
        for (const auto& [key, member] : *object) {
            auto source = sourceKindFromString(key);
            if (!source)
                issue("sources." + key, "unknown source");
            else if (auto b = member.boolValue())
                config_.sources[*source] = *b;
            else
                issue("sources." + key, "not a boolean");
        }
    }

    void fastStartRank(const JSONValue& v)
    {
        auto list = stringList(v);
        // Copying into a set drops repeats, so ["radio", "radio"] gives size 1 against 2 and is
        // refused.
        bool distinct =
            list && !list->empty() && std::set<std::string>(list->begin(), list->end()).size() == list->size();
        if (!distinct) {
            issue("fastStartRank", "must be a non-empty list of distinct sources");
            return;
        }
        // Collected apart from the config, so an unknown name late in the list leaves the old rank
        // whole. Sources may be left out; fastStartPosition puts them last.
        std::vector<SourceKind> rank;
        for (const auto& entry : *list) {
            auto source = sourceKindFromString(entry);
            if (!source) {
                issue("fastStartRank", "unknown source");
                return;
            }
            rank.push_back(*source);
        }
        config_.fastStartRank = std::move(rank);
    }

    void clients(const JSONValue& v)
    {
        auto list = stringList(v);
        // Between one and eight entries. An empty list is an error here, unlike in block.
        if (list && !list->empty() && list->size() <= 8 && allOf(*list, EngineValidation::isValidClientList))
            config_.clients = std::move(*list);
        else
            issue("clients", clientsReason);
    }

    void formats(const JSONValue& v)
    {
        const auto* object = v.objectValue();
        if (!object) {
            issue("formats", "not an object");
            return;
        }
        for (const auto& [key, member] : *object) {
            auto source = sourceKindFromString(key);
            const auto* text = member.stringValue();
            // Radio is a known source but takes no format, so it is reported just like an unknown
            // name.
            if (!source || *source == SourceKind::radio)
                issue("formats." + key, "unknown source");
            else if (text && EngineValidation::isValidFormat(*text))
                config_.formats[*source] = *text;
            else
                issue("formats." + key, "invalid format selector");
        }
    }

    void extractorArgs(const JSONValue& v)
    {
        const auto* object = v.objectValue();
        if (!object) {
            issue("extractorArgs", "not an object");
            return;
        }
        for (const auto& [key, member] : *object) {
            auto source = sourceKindFromString(key);
            if (!source || *source == SourceKind::radio) {
                issue("extractorArgs." + key, "unknown source");
                continue;
            }
            std::optional<std::vector<std::string>> list;
            // A single string is shorthand for a list of one.
            if (const auto* text = member.stringValue())
                list = std::vector<std::string>{*text};
            else
                list = stringList(member);
            // An empty list is accepted and stored, which is how a source's default arguments can
            // be removed, since leaving its key out keeps them.
            if (list && list->size() <= 8 && allOf(*list, EngineValidation::isValidExtractorArg))
                config_.extractorArgs[*source] = std::move(*list);
            else
                issue("extractorArgs." + key, extractorArgsReason);
        }
    }

    void mediaHosts(const JSONValue& v)
    {
        auto list = stringList(v);
        // The new list replaces the old one rather than adding to it, so hosts still wanted must
        // be repeated.
        if (list && !list->empty() && allOf(*list, EngineValidation::isValidMediaHost))
            config_.mediaHosts = std::move(*list);
        else
            issue("mediaHosts", "every entry must be a lower-case DNS suffix");
    }

    void canary(const JSONValue& v)
    {
        auto list = stringList(v);
        if (!list) {
            issue("canary", "not a list of strings");
            return;
        }
        std::vector<StreamID> ids;
        ids.reserve(list->size());
        // One bad entry refuses the whole list, and the previous ids stay. An empty list passes
        // and clears them.
        for (const auto& entry : *list) {
            auto id = StreamID::fromRawValue(entry);
            if (!id || id->source() == SourceKind::radio) {
                issue("canary", "every entry must be a non-radio stream id");
                return;
            }
            ids.push_back(std::move(*id));
        }
        config_.canary = std::move(ids);
    }

    const JSONValue::Object& object_;
    EngineConfig& config_;
    std::vector<EngineIssue>& issues_;
};

} // namespace

// A null pointer means there is nothing to apply, and returns the previous config without an
// issue. The caller's previous is copied, not changed.
EngineDecodeResult EngineConfig::decode(const JSONValue* value, const EngineConfig& previous)
{
    EngineDecodeResult result{previous, {}};
    if (!value)
        return result;
    const auto* object = value->objectValue();
    if (!object) {
        // The empty field name stands for the value as a whole.
        result.issues.push_back({"", "not an object"});
        return result;
    }
    Decoder(*object, result.config, result.issues).run();
    return result;
}

} // namespace catalog
