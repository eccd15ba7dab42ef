/*
 * Converts the refresh run's memory between its stored bytes and typed records, and folds probe
 * verdicts into the failure streaks. Loading parses the bytes, decodes the top-level members with
 * their nested records, and only then judges the version; an error ends it with a message and no
 * partial state. Saving goes the other way: encode builds the JSON tree from the records' own
 * encode methods, and encoded writes it as text. Empty optionals are left out of the JSON and read
 * back as empty. Between loading and saving, record changes the `health` map alone.
 */
#include "Catalog/Curation/RefreshState.hpp"

#include "Core/Numbers.hpp"

#include <limits>

namespace curation {

namespace {

using StateResult = std::expected<void, RecordDecodeError>;

// Puts the outer key in front of the inner message, so nested errors read as a path: a follow rule
// `a` without items gives "follows.a": "items" is missing.
RecordDecodeError stateError(std::string_view key, const RecordDecodeError& inner)
{
    return RecordDecodeError{"\"" + std::string(key) + "\": " + inner.message};
}

// A top-level map member: missing or null is empty, anything else must be an object whose values
// the reader accepts.
template <typename Value, typename Reader>
StateResult readStateMap(const nlohmann::json& object, std::string_view key, std::map<std::string, Value>& out,
                         Reader read)
{
    const auto* member = RecordJSON::optionalMember(object, key);
    if (!member)
        return {};
    if (!member->is_object())
        return std::unexpected(RecordDecodeError{"\"" + std::string(key) + "\" must be an object"});
    for (const auto& [name, value] : member->items()) {
        // The entry's name is passed along because a plain date in "judged" has no key of its own
        // to name in an error.
        std::expected<Value, RecordDecodeError> decoded = read(value, name);
        if (!decoded)
            return std::unexpected(stateError(std::string(key) + "." + name, decoded.error()));
        out.emplace(name, std::move(*decoded));
    }
    return {};
}

std::expected<std::optional<std::string>, RecordDecodeError> optionalStateText(const nlohmann::json& object,
                                                                               std::string_view key)
{
    const auto* member = RecordJSON::optionalMember(object, key);
    if (!member)
        return std::optional<std::string>{};
    auto text = RecordJSON::textValue(*member, key);
    if (!text)
        return std::unexpected(text.error());
    return std::optional<std::string>{std::move(*text)};
}

std::expected<RefreshState, RecordDecodeError> decodeState(const nlohmann::json& json)
{
    namespace R = RecordJSON;
    if (auto ok = R::requireObject(json, "the state"); !ok)
        return std::unexpected(ok.error());
    RefreshState state;
    // The member's default is the current version, so the value for a file without "version" has
    // to be set to 1 here.
    state.version = 1;
    if (R::optionalMember(json, "version")) {
        auto version = R::integer(json, "version");
        if (!version)
            return std::unexpected(version.error());
        state.version = *version;
    }
    if (R::optionalMember(json, "revision")) {
        auto revision = R::integer(json, "revision");
        if (!revision)
            return std::unexpected(revision.error());
        state.revision = *revision;
    }
    auto publishedAt = R::optionalDate(json, "publishedAt");
    if (!publishedAt)
        return std::unexpected(publishedAt.error());
    state.publishedAt = *publishedAt;

    // The braced list runs all four reads, in the order written, before the loop looks at a
    // result; with several bad maps the first in this order is reported.
    for (auto result : {
             readStateMap(json, "follows", state.follows,
                          [](const nlohmann::json&value, const std::string&) { return FollowState::decode(value); }),
             readStateMap(json, "health", state.health,
                          [](const nlohmann::json&value, const std::string&) { return HealthRecord::decode(value); }),
             readStateMap(json, "discovery", state.discovery,
                          [](const nlohmann::json&value, const std::string&) { return DiscoveryState::decode(value); }),
             readStateMap(json, "judged", state.judged,
                          [](const nlohmann::json&value, const std::string&name) { return R::dateValue(value, name); }),
         }) {
        if (!result)
            return std::unexpected(result.error());
    }
    // Without this member the rotation keeps its default value.
    if (const auto* rotation = R::optionalMember(json, "rotation")) {
        auto decoded = RotationState::decode(*rotation);
        if (!decoded)
            return std::unexpected(stateError("rotation", decoded.error()));
        state.rotation = std::move(*decoded);
    }
    return state;
}

} // namespace

nlohmann::json HealthRecord::encode() const
{
    // nlohmann turns a list made up of pairs that start with a string into an object, not an
    // array.
    return {{"failingSince", RecordJSON::date(failingSince)},
            {"lastChecked", RecordJSON::date(lastChecked)},
            {"failures", failures},
            {"definitive", definitive},
            {"reason", reason}};
}

std::expected<HealthRecord, RecordDecodeError> HealthRecord::decode(const nlohmann::json& json)
{
    namespace R = RecordJSON;
    if (auto ok = R::requireObject(json, "a health record"); !ok)
        return std::unexpected(ok.error());
    auto failingSince = R::date(json, "failingSince");
    auto lastChecked = R::date(json, "lastChecked");
    auto failures = R::integer(json, "failures");
    auto definitive = R::boolean(json, "definitive");
    auto reason = R::text(json, "reason");
    // error() may be called only on a result without a value, hence the null pointers for good
    // ones. The list order decides which of several errors is reported.
    for (const RecordDecodeError* error :
         {failingSince ? nullptr : &failingSince.error(), lastChecked ? nullptr : &lastChecked.error(),
          failures ? nullptr : &failures.error(), definitive ? nullptr : &definitive.error(),
          reason ? nullptr : &reason.error()}) {
        if (error)
            return std::unexpected(*error);
    }
    return HealthRecord{*failingSince, *lastChecked, *failures, *definitive, std::move(*reason)};
}

nlohmann::json FollowState::encode() const
{
    // Written even when empty, because decode refuses a follow state without "items".
    nlohmann::json itemsJSON = nlohmann::json::array();
    for (const auto& item : items)
        itemsJSON.push_back(item.encode());
    nlohmann::json json = {{"items", std::move(itemsJSON)}};
    if (listedAt)
        json["listedAt"] = RecordJSON::date(*listedAt);
    if (failingSince)
        json["failingSince"] = RecordJSON::date(*failingSince);
    if (lastError)
        json["lastError"] = *lastError;
    if (wording)
        json["wording"] = *wording;
    return json;
}

std::expected<FollowState, RecordDecodeError> FollowState::decode(const nlohmann::json& json)
{
    namespace R = RecordJSON;
    if (auto ok = R::requireObject(json, "a follow state"); !ok)
        return std::unexpected(ok.error());
    const auto* list = R::optionalMember(json, "items");
    if (!list)
        return std::unexpected(RecordDecodeError{"\"items\" is missing"});
    if (!list->is_array())
        return std::unexpected(RecordDecodeError{"\"items\" must be an array"});
    FollowState state;
    // One bad item fails the whole follow state; an empty array is accepted.
    for (const auto& element : *list) {
        auto item = FollowedStream::decode(element);
        if (!item)
            return std::unexpected(stateError("items", item.error()));
        state.items.push_back(std::move(*item));
    }
    auto listedAt = R::optionalDate(json, "listedAt");
    auto failingSince = R::optionalDate(json, "failingSince");
    auto lastError = optionalStateText(json, "lastError");
    auto wording = optionalStateText(json, "wording");
    for (const RecordDecodeError* error :
         {listedAt ? nullptr : &listedAt.error(), failingSince ? nullptr : &failingSince.error(),
          lastError ? nullptr : &lastError.error(), wording ? nullptr : &wording.error()}) {
        if (error)
            return std::unexpected(*error);
    }
    // Each of these is an expected around an optional, so one dereference yields the optional,
    // which may be empty.
    state.listedAt = *listedAt;
    state.failingSince = *failingSince;
    state.lastError = std::move(*lastError);
    state.wording = std::move(*wording);
    return state;
}

std::expected<RefreshState, StateDecodeError> RefreshState::decode(std::string_view bytes)
{
    auto json = core::Json::parse(bytes);
    if (!json)
        return std::unexpected(StateDecodeError{core::description(json.error())});
    auto state = decodeState(*json);
    if (!state)
        return std::unexpected(StateDecodeError{state.error().message});
    if (state->version > currentVersion)
        return std::unexpected(
            StateDecodeError{"state version " + core::Numbers::format(state->version) + " is newer than this tool"});
    // No fields are converted here: a file of version 1 is merely marked 3, and the next encode
    // writes that number.
    state->version = currentVersion;
    return std::move(*state);
}

nlohmann::json RefreshState::encode() const
{
    // Starts as an explicit object, since a default json value is null and an empty map would then
    // be stored as null instead of {}.
    nlohmann::json followsJSON = nlohmann::json::object();
    for (const auto& [key, follow] : follows)
        followsJSON[key] = follow.encode();
    nlohmann::json healthJSON = nlohmann::json::object();
    for (const auto& [id, record] : health)
        healthJSON[id] = record.encode();
    nlohmann::json discoveryJSON = nlohmann::json::object();
    for (const auto& [genre, discovered] : discovery)
        discoveryJSON[genre] = discovered.encode();
    nlohmann::json judgedJSON = nlohmann::json::object();
    for (const auto& [id, date] : judged)
        judgedJSON[id] = RecordJSON::date(date);
    nlohmann::json json = {
        {"version", version},
        {"revision", revision},
        {"follows", std::move(followsJSON)},
        {"health", std::move(healthJSON)},
        {"discovery", std::move(discoveryJSON)},
        {"judged", std::move(judgedJSON)},
        {"rotation", rotation.encode()},
    };
    if (publishedAt)
        json["publishedAt"] = RecordJSON::date(*publishedAt);
    return json;
}

std::expected<std::string, core::JsonError> RefreshState::encoded() const
{
    auto text = core::Json::write(encode(), core::JsonWriteOptions{.escapeSlash = false, .indented = true});
    // The line feed is added only to a successful text; a write error goes to the caller as it is.
    if (text)
        *text += '\n';
    return text;
}

// Keeps `health` to streams whose latest conclusive verdict was a failure. For a new id,
// unreachable at 10:00, gone at 11:00 and unreachable at 12:00 leave failures 3, failingSince
// 10:00, lastChecked 12:00 and definitive false.
void RefreshState::record(const HealthVerdict& verdict, const std::string& id, std::chrono::sys_seconds now)
{
    switch (verdict.kind) {
    case HealthVerdict::Kind::unknown:
        // Not even lastChecked moves, so an inconclusive probe neither ends nor lengthens a
        // streak.
        return;
    case HealthVerdict::Kind::ok:
        // Erasing an id without a record does nothing, and the next failure starts a new streak at
        // 1.
        health.erase(id);
        return;
    case HealthVerdict::Kind::gone:
    case HealthVerdict::Kind::unreachable:
        break;
    }
    const bool definitive = verdict.kind == HealthVerdict::Kind::gone;
    const auto it = health.find(id);
    if (it == health.end()) {
        health.emplace(id, HealthRecord{now, now, 1, definitive, verdict.reason});
        return;
    }
    auto& record = it->second;
    // The count stops at its largest value, as signed overflow is undefined; an edited file may
    // already hold that value.
    if (record.failures < std::numeric_limits<std::int64_t>::max())
        ++record.failures;
    // failingSince stays as it was, because it marks the streak's start.
    record.lastChecked = now;
    record.definitive = definitive;
    record.reason = verdict.reason;
}

} // namespace curation
