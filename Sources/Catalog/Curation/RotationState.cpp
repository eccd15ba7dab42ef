/*
 * Writes the rotation state as JSON and reads it back. decode checks the root, then day, lists and
 * shown in that order, and returns the first error it meets, so the caller gets a whole state or
 * none. The two helpers build their maps locally and hand them over only when every entry has been
 * read.
 */
#include "Catalog/Curation/RotationState.hpp"

namespace curation {

nlohmann::json RotationState::encode() const
{
    // A default json value is null; starting from an object makes an empty map come out as {}.
    nlohmann::json listsJSON = nlohmann::json::object();
    for (const auto& [genre, ids] : lists)
        listsJSON[genre] = ids;
    nlohmann::json shownJSON = nlohmann::json::object();
    for (const auto& [id, date] : shown)
        shownJSON[id] = RecordJSON::date(date);
    nlohmann::json json = {{"lists", std::move(listsJSON)}, {"shown", std::move(shownJSON)}};
    if (day)
        json["day"] = *day;
    return json;
}

namespace {

RecordJSON::Result<std::map<std::string, std::vector<std::string>>> rotationLists(const nlohmann::json& object)
{
    std::map<std::string, std::vector<std::string>> lists;
    const auto* member = RecordJSON::optionalMember(object, "lists");
    if (!member)
        return lists;
    if (!member->is_object())
        return std::unexpected(RecordDecodeError{"\"lists\" must be an object"});
    for (const auto& [genre, ids] : member->items()) {
        if (!ids.is_array())
            return std::unexpected(RecordDecodeError{"\"lists\" of " + genre + " must be an array"});
        // Made before the ids are read, so a genre with an empty array keeps its empty list.
        auto& list = lists[genre];
        for (const auto& id : ids) {
            auto text = RecordJSON::textValue(id, "lists");
            if (!text)
                return std::unexpected(text.error());
            list.push_back(std::move(*text));
        }
    }
    return lists;
}

RecordJSON::Result<std::map<std::string, std::chrono::sys_seconds>> rotationShown(const nlohmann::json& object)
{
    std::map<std::string, std::chrono::sys_seconds> shown;
    const auto* member = RecordJSON::optionalMember(object, "shown");
    if (!member)
        return shown;
    if (!member->is_object())
        return std::unexpected(RecordDecodeError{"\"shown\" must be an object"});
    for (const auto& [id, value] : member->items()) {
        auto date = RecordJSON::dateValue(value, "shown");
        if (!date)
            return std::unexpected(date.error());
        shown.emplace(id, *date);
    }
    return shown;
}

} // namespace

std::expected<RotationState, RecordDecodeError> RotationState::decode(const nlohmann::json& json)
{
    if (auto ok = RecordJSON::requireObject(json, "the rotation state"); !ok)
        return std::unexpected(ok.error());
    // An error here means a malformed day. An absent one succeeds with an empty optional, and
    // choose then treats the lists as not being today's.
    auto day = RecordJSON::optionalInteger(json, "day");
    if (!day)
        return std::unexpected(day.error());
    auto lists = rotationLists(json);
    if (!lists)
        return std::unexpected(lists.error());
    auto shown = rotationShown(json);
    if (!shown)
        return std::unexpected(shown.error());
    return RotationState{*day, std::move(*lists), std::move(*shown)};
}

} // namespace curation
