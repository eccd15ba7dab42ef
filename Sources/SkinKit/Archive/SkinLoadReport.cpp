/*
 * Converts a load report to JSON and back. Reading is all or nothing: the small helpers give
 * nothing for an absent key or a wrong type, the nested readers pass that on, and the top-level
 * reader tests every part before it fills a report. Keys it does not know are ignored. A sheet's
 * optional fields are left out when unset, and on reading they may be absent but not malformed.
 */
#include "SkinKit/Archive/SkinLoadReport.hpp"

namespace skinkit {

namespace {

// Accepts JSON integers alone: 12 passes, while 12.0, "12" and null give nothing, the same answer
// as for an absent key.
std::optional<std::int64_t> integer(const nlohmann::json& json, const char* key)
{
    auto found = json.find(key);
    if (found == json.end() || !found->is_number_integer())
        return std::nullopt;
    // The JSON library holds large positive integers as unsigned. Without this test
    // 9223372036854775808, one above INT64_MAX, would come out of the signed conversion as a
    // negative number.
    if (found->is_number_unsigned() && found->get<std::uint64_t>() > std::uint64_t(INT64_MAX))
        return std::nullopt;
    return found->get<std::int64_t>();
}

std::optional<std::string> text(const nlohmann::json& json, const char* key)
{
    auto found = json.find(key);
    if (found == json.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

// An empty array is a valid empty list, but a single item that is not a string spoils the whole
// list rather than being dropped.
std::optional<std::vector<std::string>> texts(const nlohmann::json& json, const char* key)
{
    auto found = json.find(key);
    if (found == json.end() || !found->is_array())
        return std::nullopt;
    std::vector<std::string> list;
    for (const auto& item : *found) {
        if (!item.is_string())
            return std::nullopt;
        list.push_back(item.get<std::string>());
    }
    return list;
}

// T needs a static fromJson that returns an optional. The first item it refuses makes the whole
// list fail, so a caller cannot get a shortened one.
template <typename T>
std::optional<std::vector<T>> records(const nlohmann::json& json, const char* key)
{
    auto found = json.find(key);
    if (found == json.end() || !found->is_array())
        return std::nullopt;
    std::vector<T> list;
    for (const auto& item : *found) {
        auto record = T::fromJson(item);
        if (!record)
            return std::nullopt;
        list.push_back(std::move(*record));
    }
    return list;
}

// An absent key, a value that is no string and an unknown origin all end as nothing, so callers
// need one test.
std::optional<SkinOrigin> originField(const nlohmann::json& json, const char* key)
{
    auto value = text(json, key);
    return value ? skinOriginFromString(*value) : std::nullopt;
}

} // namespace

nlohmann::json SkinLoadReport::Sheet::toJson() const
{
    // Name and origin are written unconditionally; the optional fields follow when set, because
    // fromJson would refuse a null in their place.
    nlohmann::json json{{"name", name}, {"origin", std::string(toString(origin))}};
    if (path)
        json["path"] = *path;
    if (width)
        json["width"] = *width;
    if (height)
        json["height"] = *height;
    if (error)
        json["error"] = *error;
    return json;
}

std::optional<SkinLoadReport::Sheet> SkinLoadReport::Sheet::fromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    Sheet sheet;
    auto name = text(json, "name");
    auto sheetOrigin = originField(json, "origin");
    if (!name || !sheetOrigin)
        return std::nullopt;
    sheet.name = *name;
    sheet.origin = *sheetOrigin;
    // Assigns and tests in one step. An absent key skips the assignment and leaves the field
    // empty; a present key of the wrong type, such as "width": "275", refuses the whole sheet.
    if (json.contains("path") && !(sheet.path = text(json, "path")))
        return std::nullopt;
    if (json.contains("width") && !(sheet.width = integer(json, "width")))
        return std::nullopt;
    if (json.contains("height") && !(sheet.height = integer(json, "height")))
        return std::nullopt;
    if (json.contains("error") && !(sheet.error = text(json, "error")))
        return std::nullopt;
    return sheet;
}

nlohmann::json SkinLoadReport::Problem::toJson() const
{
    return {{"path", path}, {"kind", kind}, {"message", message}};
}

// All three strings are required, but kind is not compared with any list of known kinds.
std::optional<SkinLoadReport::Problem> SkinLoadReport::Problem::fromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    auto path = text(json, "path");
    auto kind = text(json, "kind");
    auto message = text(json, "message");
    if (!path || !kind || !message)
        return std::nullopt;
    return Problem{*path, *kind, *message};
}

nlohmann::json SkinLoadReport::Limits::toJson() const
{
    return {{"maxEntryBytes", maxEntryBytes},
            {"maxTotalBytes", maxTotalBytes},
            {"maxEntries", maxEntries},
            {"maxArchiveBytes", maxArchiveBytes}};
}

std::optional<SkinLoadReport::Limits> SkinLoadReport::Limits::fromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    auto entry = integer(json, "maxEntryBytes");
    auto total = integer(json, "maxTotalBytes");
    auto entries = integer(json, "maxEntries");
    auto archive = integer(json, "maxArchiveBytes");
    if (!entry || !total || !entries || !archive)
        return std::nullopt;
    // Filled by position: entry, total, entries, archive. All four have the same type, so a
    // changed field order would still compile and swap the limits silently.
    return Limits{*entry, *total, *entries, *archive};
}

std::vector<std::string> SkinLoadReport::fallbackSheets() const
{
    std::vector<std::string> names;
    // Filters the existing lines, so the result follows their order and is empty when no sheet
    // came from the fallback.
    for (const auto& sheet : sheets) {
        if (sheet.origin == SkinOrigin::fallback)
            names.push_back(sheet.name);
    }
    return names;
}

nlohmann::json SkinLoadReport::toJson() const
{
    // Starts as an explicit array. A default JSON value is null, and a report without sheets or
    // problems would then be written in a form that records() refuses to read back.
    nlohmann::json sheetList = nlohmann::json::array();
    for (const auto& sheet : sheets)
        sheetList.push_back(sheet.toJson());
    nlohmann::json problemList = nlohmann::json::array();
    for (const auto& problem : problems)
        problemList.push_back(problem.toJson());
    return {
        {"name", name},
        {"archiveBytes", archiveBytes},
        {"entryCount", entryCount},
        {"ignoredEntries", ignoredEntries},
        {"sheets", sheetList},
        {"viscolor", std::string(toString(viscolor))},
        {"pledit", std::string(toString(pledit))},
        {"regionSections", regionSections},
        {"cursors", cursors},
        {"problems", problemList},
        {"digitSet", std::string(toString(digitSet))},
        {"limits", limits.toJson()},
        {"loadMillis", loadMillis},
    };
}

std::optional<SkinLoadReport> SkinLoadReport::fromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    SkinLoadReport report;
    auto name = text(json, "name");
    auto archiveBytes = integer(json, "archiveBytes");
    auto entryCount = integer(json, "entryCount");
    auto ignored = integer(json, "ignoredEntries");
    auto sheets = records<Sheet>(json, "sheets");
    auto viscolor = originField(json, "viscolor");
    auto pledit = originField(json, "pledit");
    auto regionSections = texts(json, "regionSections");
    auto cursors = texts(json, "cursors");
    auto problems = records<Problem>(json, "problems");
    auto digitText = text(json, "digitSet");
    // An absent digit set and an unknown one both become nothing here and are refused by the
    // common test below.
    auto digitSet = digitText ? digitSetFromString(*digitText) : std::nullopt;
    auto limitsJson = json.find("limits");
    auto limits = limitsJson == json.end() ? std::nullopt : Limits::fromJson(*limitsJson);
    // Kept as an iterator because any JSON number will do, whole or fractional; integer() would
    // turn away 12.3. The end test must come before the type test that dereferences it.
    auto millis = json.find("loadMillis");
    if (!name || !archiveBytes || !entryCount || !ignored || !sheets || !viscolor || !pledit || !regionSections
        || !cursors || !problems || !digitSet || !limits || millis == json.end() || !millis->is_number())
        return std::nullopt;
    // From here on nothing can be missing, so the dereferences and moves need no further tests.
    report.name = *name;
    report.archiveBytes = *archiveBytes;
    report.entryCount = *entryCount;
    report.ignoredEntries = *ignored;
    report.sheets = std::move(*sheets);
    report.viscolor = *viscolor;
    report.pledit = *pledit;
    report.regionSections = std::move(*regionSections);
    report.cursors = std::move(*cursors);
    report.problems = std::move(*problems);
    report.digitSet = *digitSet;
    report.limits = *limits;
    report.loadMillis = millis->get<double>();
    return report;
}

} // namespace skinkit
