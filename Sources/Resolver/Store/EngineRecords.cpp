/*
 * Converts the store's records to and from JSON and works out two small results from them, the
 * versions still refused and the median warm run. Each record's to_json and from_json must agree
 * on key names and on which keys may be absent. The two files differ in how damage is met: a bad
 * installation record decodes to none, while bad update bookkeeping decodes to an empty state.
 */
#include "Resolver/Store/EngineRecords.hpp"

#include <algorithm>

#include "Resolver/Store/EngineJson.hpp"

namespace resolver {
namespace {

std::optional<core::Date> optionalDate(const nlohmann::json& json, const char* key)
{
    const auto seconds = EngineJson::optional<double>(json, key);
    if (!seconds)
        return std::nullopt;
    return core::dateFromSeconds(*seconds);
}

void putDate(nlohmann::json& json, const char* key, const std::optional<core::Date>& date)
{
    // An unset date leaves its key out of the object instead of writing null.
    if (date)
        json[key] = core::secondsSince1970(*date);
}

} // namespace

std::string EngineInstallation::encoded() const
{
    return EngineJson::encode(*this);
}

std::optional<EngineInstallation> EngineInstallation::decode(std::string_view bytes)
{
    return EngineJson::decode<EngineInstallation>(bytes);
}

std::vector<std::string> EngineUpdateState::rejectedVersions(core::Date now) const
{
    std::vector<std::string> versions;
    // Entries that have run out are skipped but stay in the map. One refused until 1000 is listed
    // at 999 and no longer at 1000.
    for (const auto& [version, until] : rejected)
        if (until > now)
            versions.push_back(version);
    // Text order is not numeric order: "2025.10.1" comes before "2025.9.1".
    std::sort(versions.begin(), versions.end());
    return versions;
}

std::string EngineUpdateState::encoded() const
{
    return EngineJson::encode(*this);
}

EngineUpdateState EngineUpdateState::decode(std::string_view bytes)
{
    // Damaged bytes cost the refusals and check times, but the caller still gets a usable state.
    return EngineJson::decode<EngineUpdateState>(bytes).value_or(EngineUpdateState{});
}

double EngineSmokeTest::warmMedianMs() const
{
    // Without this, indexing the empty list below would be out of bounds.
    if (warmMs.empty())
        return 0;
    // Sorts a copy, so warmMs keeps the order of the runs.
    auto sorted = warmMs;
    std::sort(sorted.begin(), sorted.end());
    // Runs of 30, 10, 20 and 40 sort to 10, 20, 30, 40, and index 4 / 2 = 2 gives 30.
    return sorted[sorted.size() / 2];
}

void to_json(nlohmann::json& json, const EngineInstallation& i)
{
    // The assignment replaces the whole value, so it has to come before the optional keys are
    // added.
    json = nlohmann::json{{"version", i.version},
                          {"directory", i.directory},
                          {"executable", i.executable},
                          {"zipSHA256", i.zipSHA256},
                          {"installedAt", i.installedAt}};
    EngineJson::put(json, "previous", i.previous);
    EngineJson::put(json, "previousZipSHA256", i.previousZipSHA256);
}

void from_json(const nlohmann::json& json, EngineInstallation& i)
{
    i.version = EngineJson::required<std::string>(json, "version");
    i.directory = EngineJson::required<std::string>(json, "directory");
    i.executable = EngineJson::required<std::string>(json, "executable");
    i.zipSHA256 = EngineJson::required<std::string>(json, "zipSHA256");
    i.installedAt = EngineJson::required<double>(json, "installedAt");
    i.previous = EngineJson::optional<std::string>(json, "previous");
    i.previousZipSHA256 = EngineJson::optional<std::string>(json, "previousZipSHA256");
}

void to_json(nlohmann::json& json, const EngineUpdateState& s)
{
    json = nlohmann::json::object();
    // Made an object explicitly: a default value would be null, and an empty map would then be
    // written as something from_json refuses.
    auto rejected = nlohmann::json::object();
    for (const auto& [version, until] : s.rejected)
        rejected[version] = core::secondsSince1970(until);
    json["rejected"] = std::move(rejected);
    putDate(json, "lastCheckAt", s.lastCheckAt);
    putDate(json, "lastFailureCheckAt", s.lastFailureCheckAt);
    putDate(json, "lastSwitchAt", s.lastSwitchAt);
    EngineJson::put(json, "switchedFrom", s.switchedFrom);
    EngineJson::put(json, "switchedTo", s.switchedTo);
    EngineJson::put(json, "identifier", s.identifier);
}

void from_json(const nlohmann::json& json, EngineUpdateState& s)
{
    // Filled in a local and moved out at the end, so a throw midway leaves the caller's state as
    // it was.
    EngineUpdateState decoded;
    // The key is required even when nothing is refused; at() throws if it is absent.
    const auto& rejected = json.at("rejected");
    // items() also walks arrays, using the index as the key, so without this check [1700000000]
    // would be read as version "0" being refused.
    if (!rejected.is_object())
        throw nlohmann::json::type_error::create(302, "rejected must be an object", &rejected);
    // A time that is text or null throws, so one bad entry rejects the whole state.
    for (const auto& [version, until] : rejected.items())
        decoded.rejected[version] = core::dateFromSeconds(until.get<double>());
    decoded.lastCheckAt = optionalDate(json, "lastCheckAt");
    decoded.lastFailureCheckAt = optionalDate(json, "lastFailureCheckAt");
    decoded.lastSwitchAt = optionalDate(json, "lastSwitchAt");
    decoded.switchedFrom = EngineJson::optional<std::string>(json, "switchedFrom");
    decoded.switchedTo = EngineJson::optional<std::string>(json, "switchedTo");
    decoded.identifier = EngineJson::optional<std::string>(json, "identifier");
    s = std::move(decoded);
}

void to_json(nlohmann::json& json, const EngineWarmUp& w)
{
    json = nlohmann::json{{"version", w.version}, {"versionMs", w.versionMs}, {"ok", w.ok}};
    EngineJson::put(json, "identifier", w.identifier);
    EngineJson::put(json, "identifierMs", w.identifierMs);
}

void from_json(const nlohmann::json& json, EngineWarmUp& w)
{
    w.version = EngineJson::required<std::string>(json, "version");
    w.versionMs = EngineJson::required<double>(json, "versionMs");
    w.ok = EngineJson::required<bool>(json, "ok");
    w.identifier = EngineJson::optional<std::string>(json, "identifier");
    w.identifierMs = EngineJson::optional<double>(json, "identifierMs");
}

void to_json(nlohmann::json& json, const EngineSmokeTest& s)
{
    json = nlohmann::json{{"output", s.output}, {"coldMs", s.coldMs}, {"warmMs", s.warmMs}};
}

void from_json(const nlohmann::json& json, EngineSmokeTest& s)
{
    s.output = EngineJson::required<std::string>(json, "output");
    s.coldMs = EngineJson::required<double>(json, "coldMs");
    // The list may be empty, but the key must be there.
    s.warmMs = EngineJson::required<std::vector<double>>(json, "warmMs");
}

} // namespace resolver
