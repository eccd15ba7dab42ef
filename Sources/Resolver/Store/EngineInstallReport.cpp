/*
 * Converts the install report and its nested records to and from JSON, and gives install phases
 * their text form. encoded() and decode() are the outer entry points, and the JSON library reaches
 * the to_json and from_json pairs below through them. Writers and readers must agree on key names,
 * because a required key that is missing makes the whole report fail to decode. Empty optionals
 * are left out on writing and read back as empty.
 */
#include "Resolver/Store/EngineInstallReport.hpp"

#include <fmt/format.h>

#include "Resolver/Store/EngineJson.hpp"

namespace resolver {

std::string EngineInstallReport::encoded() const
{
    // Passing the report converts it through to_json below. If writing gives no text, the result
    // is an empty object, which decode() turns into none because "version" is required.
    auto text = core::Json::write(*this);
    return text ? *text : std::string("{}");
}

std::optional<EngineInstallReport> EngineInstallReport::decode(std::string_view bytes)
{
    // Input that is not a JSON object gives none, and so does any nlohmann exception thrown by
    // from_json, so callers need no try block.
    return EngineJson::decode<EngineInstallReport>(bytes);
}

std::string EngineInstallPhase::description() const
{
    // Only this phase carries numbers. With 10 bytes on disk and no known total the text is
    // "downloading(onDisk: 10, expected: nil)"; other kinds return the bare name even if onDisk is
    // set.
    if (kind == Kind::downloading)
        return expected ? fmt::format("downloading(onDisk: {}, expected: {})", onDisk, *expected)
                        : fmt::format("downloading(onDisk: {}, expected: nil)", onDisk);
    return std::string(name(kind));
}

std::string_view EngineInstallPhase::name(Kind kind)
{
    // There is no default label, so compilers that check enum switches can point out a newly added
    // kind that has no name here.
    switch (kind) {
    case Kind::downloading:
        return "downloading";
    case Kind::choosing:
        return "choosing";
    case Kind::verifying:
        return "verifying";
    case Kind::unpacking:
        return "unpacking";
    case Kind::recording:
        return "recording";
    case Kind::testing:
        return "testing";
    case Kind::switching:
        return "switching";
    }
    // Reached only when the value matches no enumerator; the fallback equals the default kind of
    // EngineInstallPhase.
    return "choosing";
}

void to_json(nlohmann::json& json, const DownloadInfo& d)
{
    json = nlohmann::json{{"bytes", d.bytes},
                          {"resumedFrom", d.resumedFrom},
                          {"sentRange", d.sentRange},
                          {"httpStatus", d.httpStatus},
                          {"ms", d.ms}};
}

void from_json(const nlohmann::json& json, DownloadInfo& d)
{
    // The 64-bit fields go through EngineJson::integer, which takes whole-valued floats too: an
    // httpStatus of 200.0 reads as 200, while 200.5 throws.
    d.bytes = EngineJson::required<std::int64_t>(json, "bytes");
    d.resumedFrom = EngineJson::required<std::int64_t>(json, "resumedFrom");
    d.sentRange = EngineJson::required<bool>(json, "sentRange");
    d.httpStatus = EngineJson::required<std::int64_t>(json, "httpStatus");
    d.ms = EngineJson::required<double>(json, "ms");
}

void to_json(nlohmann::json& json, const UpdateSpecInfo& u)
{
    json = nlohmann::json{{"present", u.present}, {"identifier", u.identifier}};
    // put() adds no key for an empty tag, and the optional reader below treats a missing key as
    // empty, so the value survives a round trip.
    EngineJson::put(json, "lockedTag", u.lockedTag);
}

void from_json(const nlohmann::json& json, UpdateSpecInfo& u)
{
    u.present = EngineJson::required<bool>(json, "present");
    u.identifier = EngineJson::required<std::string>(json, "identifier");
    u.lockedTag = EngineJson::optional<std::string>(json, "lockedTag");
}

void to_json(nlohmann::json& json, const EngineInstallReport& r)
{
    // These keys are written unconditionally because from_json requires each of them, even when a
    // list is empty or a number is zero. The reason is stored as text, which reasonFromString must
    // be able to map back.
    json = nlohmann::json{{"version", r.version},
                          {"reason", std::string(toString(r.reason))},
                          {"origin", r.origin},
                          {"alreadyInstalled", r.alreadyInstalled},
                          {"rejectedConfig", r.rejectedConfig},
                          {"expectedSHA256", r.expectedSHA256},
                          {"verifiedAgainst", r.verifiedAgainst},
                          {"zipSHA256", r.zipSHA256},
                          {"upstreamMatch", r.upstreamMatch},
                          {"unpackMs", r.unpackMs},
                          {"quarantined", r.quarantined},
                          {"files", r.files},
                          {"treeBytes", r.treeBytes},
                          {"treeMs", r.treeMs},
                          {"path", r.path},
                          {"totalMs", r.totalMs}};
    EngineJson::put(json, "updateSpec", r.updateSpec);
    EngineJson::put(json, "upstreamSHA256", r.upstreamSHA256);
    EngineJson::put(json, "freeBytes", r.freeBytes);
    EngineJson::put(json, "download", r.download);
    EngineJson::put(json, "smoke", r.smoke);
    EngineJson::put(json, "previous", r.previous);
}

void from_json(const nlohmann::json& json, EngineInstallReport& r)
{
    // Fields are filled into a local report, so a throw halfway through never leaves the caller's
    // object partly overwritten.
    EngineInstallReport d;
    d.version = EngineJson::required<std::string>(json, "version");
    const auto reason = reasonFromString(EngineJson::required<std::string>(json, "reason"));
    // An unknown reason rejects the whole report instead of falling back to a default. Throwing an
    // nlohmann type matters, since EngineJson::decode catches only that family.
    if (!reason)
        throw nlohmann::json::other_error::create(501, "unknown engine choice reason", &json);
    d.reason = *reason;
    d.origin = EngineJson::required<std::string>(json, "origin");
    d.alreadyInstalled = EngineJson::required<bool>(json, "alreadyInstalled");
    d.rejectedConfig = EngineJson::required<std::vector<std::string>>(json, "rejectedConfig");
    d.updateSpec = EngineJson::optional<UpdateSpecInfo>(json, "updateSpec");
    d.expectedSHA256 = EngineJson::required<std::string>(json, "expectedSHA256");
    d.verifiedAgainst = EngineJson::required<std::string>(json, "verifiedAgainst");
    d.zipSHA256 = EngineJson::required<std::string>(json, "zipSHA256");
    d.upstreamSHA256 = EngineJson::optional<std::string>(json, "upstreamSHA256");
    d.upstreamMatch = EngineJson::required<bool>(json, "upstreamMatch");
    d.freeBytes = EngineJson::optional<std::int64_t>(json, "freeBytes");
    d.download = EngineJson::optional<DownloadInfo>(json, "download");
    d.unpackMs = EngineJson::required<double>(json, "unpackMs");
    d.quarantined = EngineJson::required<std::vector<std::string>>(json, "quarantined");
    d.files = EngineJson::required<std::int64_t>(json, "files");
    d.treeBytes = EngineJson::required<std::int64_t>(json, "treeBytes");
    d.treeMs = EngineJson::required<double>(json, "treeMs");
    d.smoke = EngineJson::optional<EngineSmokeTest>(json, "smoke");
    d.path = EngineJson::required<std::string>(json, "path");
    d.previous = EngineJson::optional<std::string>(json, "previous");
    d.totalMs = EngineJson::required<double>(json, "totalMs");
    r = std::move(d);
}

} // namespace resolver
