/*
 * Turns the playback debug state into JSON text and reads that text back. Writing goes through
 * encode(), which builds the object, and encoded(), which makes it printable; reading goes through
 * parse() for the syntax and decode() for the fields. Each decode hands its fields to a JsonReader
 * and builds the result in the callback given to finish(). Picker, resolver and network types have
 * formats of their own, so small adapters bring their results and errors into the form the reader
 * expects. A new field needs a matching key on both the writing and the reading side.
 */
#include "Playback/PlaybackDebugState.hpp"

#include <unistd.h>

#include <exception>

#include "Core/Json.hpp"
#include "Picker/BreakerKind.hpp"
#include "Picker/SourceBreaker.hpp"

namespace playback {

namespace {

// Shared by encode(), decode() and restoreNonFinite(). If the two directions used different
// codings, dates and non-finite numbers would not survive the round trip.
const JsonCoding coding = JsonCoding::debugState();

// Starts from an explicit array because a default json value is null: an empty list has to come
// out as [], which the array readers can take back.
nlohmann::json idArray(const std::vector<catalog::StreamID>& ids)
{
    nlohmann::json array = nlohmann::json::array();
    for (const auto& id : ids)
        array.push_back(id.rawValue());
    return array;
}

// The picker writes its own dates as texts; here they are seconds like every other date.
nlohmann::json encodeBreaker(const picker::BreakerSummary& summary)
{
    // The picker's own encoding comes first and the two date keys are then overwritten. Reversing
    // the order would bring the texts back, which decodeBreaker does not expect.
    nlohmann::json json = summary.encode();
    if (summary.reopenAt)
        json["reopenAt"] = encodeDate(*summary.reopenAt, coding);
    if (summary.openedAt)
        json["openedAt"] = encodeDate(*summary.openedAt, coding);
    return json;
}

// Returns a whole summary in which just the state is set. decodeBreaker takes it as the base and
// fills in the other fields.
std::expected<picker::BreakerSummary, DecodingError> decodeBreakerState(const nlohmann::json& value, const JsonCoding&)
{
    picker::BreakerSummary summary;
    if (value.is_string()) {
        if (auto state = picker::breakerStateFromString(value.get_ref<const std::string&>())) {
            summary.state = *state;
            return summary;
        }
    }
    // Reached both for values that are not strings and for unknown names; dump() shows the
    // offending value as it stood in the JSON.
    return std::unexpected(DecodingError{"invalid breaker state " + value.dump()});
}

std::expected<picker::BreakerKind, DecodingError> decodeBreakerKind(const nlohmann::json& value, const JsonCoding&)
{
    if (value.is_string()) {
        if (auto kind = picker::breakerKindFromString(value.get_ref<const std::string&>()))
            return *kind;
    }
    // An unknown name is an error here rather than an empty kind. A missing key is a different
    // case and is left to the optional reader.
    return std::unexpected(DecodingError{"invalid breaker kind " + value.dump()});
}

std::expected<std::map<std::string, std::int64_t>, DecodingError> decodeTrips(const nlohmann::json& value,
                                                                              const JsonCoding& c)
{
    if (!value.is_object())
        return std::unexpected(DecodingError{"expected an object"});
    std::map<std::string, std::int64_t> trips;
    for (const auto& [kind, count] : value.items()) {
        auto n = decodeInteger(count, c);
        // One bad count rejects the whole map. The key goes in front of the message, so a fault
        // under "a" reads "a: " followed by the reason.
        if (!n)
            return std::unexpected(DecodingError{kind + ": " + n.error().message});
        trips[kind] = *n;
    }
    return trips;
}

std::expected<picker::BreakerSummary, DecodingError> decodeBreaker(const nlohmann::json& json, const JsonCoding& c)
{
    // Reads what encodeBreaker wrote, with the dates in the debug coding. All fields are read
    // before any result is built.
    JsonReader r(json, "BreakerSummary", c);
    auto state = r.required("state", decodeBreakerState);
    auto kind = r.optional("kind", decodeBreakerKind);
    auto reopenAt = r.optionalDate("reopenAt");
    auto openedAt = r.optionalDate("openedAt");
    auto reopenAtUnix = r.optionalNumber("reopenAtUnix");
    auto reopenInSec = r.optionalNumber("reopenInSec");
    auto trips = r.required("trips", decodeTrips);
    auto engineFailuresInARow = r.integer("engineFailuresInARow");
    auto recentTransient = r.integer("recentTransient");
    auto probe = r.optional("probe", decodeStreamID);
    // state and trips are dereferenced inside this callback and not earlier, because until
    // finish() nothing here has checked that they were read successfully.
    return r.finish([&] {
        picker::BreakerSummary summary = *state;
        summary.kind = kind;
        summary.reopenAt = reopenAt;
        summary.openedAt = openedAt;
        summary.reopenAtUnix = reopenAtUnix;
        summary.reopenInSec = reopenInSec;
        summary.trips = *trips;
        summary.engineFailuresInARow = engineFailuresInARow;
        summary.recentTransient = recentTransient;
        summary.probe = probe;
        return summary;
    });
}

// Maps each source name to its breaker. As with the trips, the first bad entry fails the whole
// map.
std::expected<std::map<std::string, picker::BreakerSummary>, DecodingError> decodeBreakers(const nlohmann::json& value,
                                                                                           const JsonCoding& c)
{
    if (!value.is_object())
        return std::unexpected(DecodingError{"expected an object"});
    std::map<std::string, picker::BreakerSummary> breakers;
    for (const auto& [source, member] : value.items()) {
        auto summary = decodeBreaker(member, c);
        // The source name is put before the inner message, so nested errors read from the outside
        // in.
        if (!summary)
            return std::unexpected(DecodingError{source + ": " + summary.error().message});
        breakers.emplace(source, std::move(*summary));
    }
    return breakers;
}

// Turns the texts "nan", "inf" and "-inf" under `key` back into numbers, for the resolver's
// records, whose own readers know only numbers.
void restoreNonFinite(nlohmann::json& object, const char* key)
{
    // Values of another shape pass through unchanged. The typed reader that follows is the one to
    // report them.
    if (!object.is_object())
        return;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return;
    // A text that is no number stays in place, so it still fails in the typed reader instead of
    // vanishing. The json value can hold NaN in memory even though JSON text cannot.
    if (auto d = decodeNumber(*it, coding))
        *it = *d;
}

// Bridges two styles of error: nlohmann's get() throws on a wrong type or a missing key, while the
// readers here return std::expected. The type name tells which record failed.
template <typename T>
std::expected<T, DecodingError> decodeThrowing(const nlohmann::json& value, const char* type)
{
    try {
        return value.get<T>();
    } catch (const std::exception& e) {
        return std::unexpected(DecodingError{std::string(type) + ": " + e.what()});
    }
}

// Durations sit at three depths: in the outcome, in each canary result and in each check of a
// result. Each of them may have been written as text, so each is restored before the typed
// conversion.
std::expected<resolver::EngineUpdateOutcome, DecodingError> decodeUpdateOutcome(const nlohmann::json& value,
                                                                                const JsonCoding&)
{
    // The input is const and belongs to the caller, so the numbers are restored in a copy.
    nlohmann::json copy = value;
    restoreNonFinite(copy, "ms");
    if (copy.is_object()) {
        // The array test matters because iterating over another kind of json value would visit the
        // wrong things. A canary of the wrong shape is left for the typed conversion to judge.
        if (auto canary = copy.find("canary"); canary != copy.end() && canary->is_array()) {
            for (auto& result : *canary) {
                restoreNonFinite(result, "ms");
                if (result.is_object()) {
                    if (auto checks = result.find("checks"); checks != result.end() && checks->is_array()) {
                        for (auto& check : *checks)
                            restoreNonFinite(check, "ms");
                    }
                }
            }
        }
    }
    return decodeThrowing<resolver::EngineUpdateOutcome>(copy, "EngineUpdateOutcome");
}

std::expected<resolver::EngineWarmUp, DecodingError> decodeWarmUp(const nlohmann::json& value, const JsonCoding&)
{
    // The same preparation as for the update outcome, with just two durations at the top level.
    nlohmann::json copy = value;
    restoreNonFinite(copy, "versionMs");
    restoreNonFinite(copy, "identifierMs");
    return decodeThrowing<resolver::EngineWarmUp>(copy, "EngineWarmUp");
}

std::expected<resolver::ResolverStatus, DecodingError> decodeResolverStatus(const nlohmann::json& value,
                                                                            const JsonCoding&)
{
    if (auto status = resolver::ResolverStatus::decode(value))
        return *status;
    // The resolver's decode gives no reason for a failure, so the message can only be a general
    // one.
    return std::unexpected(DecodingError{"not a resolver status"});
}

std::expected<core::NetworkPathStatus, DecodingError> decodeNetwork(const nlohmann::json& value, const JsonCoding&)
{
    auto status = core::NetworkPathStatus::fromJson(value);
    if (!status)
        return std::unexpected(DecodingError{status.error().description()});
    return *status;
}

// Reads the number in 64 bits first and narrows it after the range check.
std::expected<std::int32_t, DecodingError> decodePID(const nlohmann::json& value, const JsonCoding& c)
{
    auto n = decodeInteger(value, c);
    // Without the check, 4294967297 would be cut down to 1 and pass for a valid process id. The
    // order of the tests also keeps *n from being read after a failed decode.
    if (!n || *n < INT32_MIN || *n > INT32_MAX)
        return std::unexpected(DecodingError{"expected a 32-bit integer"});
    return static_cast<std::int32_t>(*n);
}

} // namespace

nlohmann::json LibraryDebugInfo::encode() const
{
    // Ids are written as their raw values in the order of the vectors. Of the history, only the
    // count is given.
    return {{"favourites", idArray(favourites)}, {"banned", idArray(banned)}, {"historyCount", historyCount}};
}

std::expected<LibraryDebugInfo, DecodingError> LibraryDebugInfo::decode(const nlohmann::json& json, const JsonCoding& c)
{
    JsonReader r(json, "LibraryDebugInfo", c);
    // Filled in step by step, but it leaves this method only through finish(), so a half-read
    // value is not passed on as a result.
    LibraryDebugInfo info;
    info.favourites = r.requiredArray("favourites", decodeStreamID);
    info.banned = r.requiredArray("banned", decodeStreamID);
    info.historyCount = r.integer("historyCount");
    return r.finish([&] { return info; });
}

nlohmann::json PlaybackDebugState::Counters::encode() const
{
    // Each inner pair begins with a text, which makes nlohmann build an object from the list
    // rather than an array.
    return {
        {"streamsStarted", streamsStarted},
        {"failures", failures},
        {"deferrals", deferrals},
        {"liveReloads", liveReloads},
        {"prefetches", prefetches},
        {"unhandledErrors", unhandledErrors},
        {"recoveries", recoveries},
        {"refreshes", refreshes},
        {"breakerTrips", breakerTrips},
        {"updateChecks", updateChecks},
        {"offlineEpisodes", offlineEpisodes},
    };
}

// Mirrors encode() key for key. The names are repeated as plain text, so the compiler does not
// notice when one side is renamed and the other is not.
std::expected<PlaybackDebugState::Counters, DecodingError>
PlaybackDebugState::Counters::decode(const nlohmann::json& json, const JsonCoding& c)
{
    JsonReader r(json, "PlaybackDebugState.Counters", c);
    Counters counters;
    counters.streamsStarted = r.integer("streamsStarted");
    counters.failures = r.integer("failures");
    counters.deferrals = r.integer("deferrals");
    counters.liveReloads = r.integer("liveReloads");
    counters.prefetches = r.integer("prefetches");
    counters.unhandledErrors = r.integer("unhandledErrors");
    counters.recoveries = r.integer("recoveries");
    counters.refreshes = r.integer("refreshes");
    counters.breakerTrips = r.integer("breakerTrips");
    counters.updateChecks = r.integer("updateChecks");
    counters.offlineEpisodes = r.integer("offlineEpisodes");
    return r.finish([&] { return counters; });
}

// Cast to the same fixed width that decodePID accepts, so the value written can be read back.
std::int32_t PlaybackDebugState::currentPID()
{
    return static_cast<std::int32_t>(::getpid());
}

nlohmann::json PlaybackDebugState::encode() const
{
    nlohmann::json ttfas = nlohmann::json::array();
    for (const auto& ttfa : recentTTFA)
        ttfas.push_back(ttfa.encode(coding));
    // The fields in this list are written every time, and decode() reads them as mandatory. The
    // optional ones follow below.
    nlohmann::json json = {
        {"state", state},
        {"engine", engine.encode(coding)},
        {"resumed", resumed},
        {"snapshot", snapshot.encode(coding)},
        {"resolver", resolver.encode()},
        {"counters", counters.encode()},
        {"recentTTFA", std::move(ttfas)},
        {"player", player.encode()},
        {"pid", pid},
        {"updatedAt", encodeDate(updatedAt, coding)},
    };
    // An empty optional leaves its key out instead of writing null. The same holds for each field
    // below that stands under an if.
    if (genre)
        json["genre"] = genre->rawValue();
    if (source)
        json["source"] = std::string(catalog::toString(*source));
    putOptional(json, "ttfaMs", ttfaMs);
    if (stream)
        json["stream"] = stream->encode();
    if (lastError)
        json["lastError"] = lastError->encode(coding);
    putOptional(json, "resumePlan", resumePlan);
    if (nowPlaying)
        json["nowPlaying"] = nowPlaying->encode();
    if (prefetched)
        json["prefetched"] = prefetched->rawValue();
    if (network)
        json["network"] = network->toJson();
    putOptional(json, "proxy", proxy);
    if (skin)
        json["skin"] = skin->encode();
    if (ui)
        json["ui"] = ui->encode();
    if (library)
        json["library"] = library->encode();
    if (breakers) {
        // Starts as an object so that a present but empty map becomes {}. A null would be rejected
        // by decodeBreakers, and leaving the key out would mean that there are no breaker data at
        // all.
        nlohmann::json object = nlohmann::json::object();
        for (const auto& [name, summary] : *breakers)
            object[name] = encodeBreaker(summary);
        json["breakers"] = std::move(object);
    }
    // Uses the resolver type's own json conversion, whose counterpart on reading is the get() in
    // decodeThrowing. The same goes for the warm-up below.
    if (engineUpdate)
        json["engineUpdate"] = nlohmann::json(*engineUpdate);
    if (engineWarmUp)
        json["engineWarmUp"] = nlohmann::json(*engineWarmUp);
    if (presence)
        json["presence"] = presence->encode();
    return json;
}

std::string PlaybackDebugState::encoded() const
{
    nlohmann::json json = encode();
    // JSON has no notation for NaN or infinity, so they become texts before writing. On reading,
    // the coding and restoreNonFinite() turn them back into numbers.
    nonFiniteToStrings(json);
    const core::JsonWriteOptions options{.escapeSlash = false, .indented = true};
    if (auto bytes = core::Json::write(json, options))
        return std::move(*bytes);
    // The repair runs only after a failed write, so text that was fine from the start is not
    // altered. If the second write fails too, the caller still gets valid JSON, but an empty
    // object that lacks the mandatory fields.
    core::Json::repairUTF8(json);
    return core::Json::write(json, options).value_or("{}");
}

// Reads every field into a local first and assembles the state at the end. Optional fields may be
// missing; engine, snapshot, resolver, counters, player and pid are read as required.
std::expected<PlaybackDebugState, DecodingError> PlaybackDebugState::decode(const nlohmann::json& json)
{
    JsonReader r(json, "PlaybackDebugState", coding);
    auto state = r.string("state");
    auto genre = r.optional("genre", decodeGenreID);
    auto source = r.optional("source", decodeSourceKind);
    auto ttfaMs = r.optionalNumber("ttfaMs");
    auto stream = r.optional("stream", StreamInfo::decode);
    auto engine = r.required("engine", EngineStatus::decode);
    auto lastError = r.optional("lastError", PlaybackErrorInfo::decode);
    auto resumed = r.boolean("resumed");
    auto resumePlan = r.optionalString("resumePlan");
    auto nowPlaying = r.optional("nowPlaying", NowPlayingInfo::decode);
    auto snapshot = r.required("snapshot", PlayerSnapshot::decode);
    auto resolverStatus = r.required("resolver", decodeResolverStatus);
    auto prefetched = r.optional("prefetched", decodeStreamID);
    auto network = r.optional("network", decodeNetwork);
    auto proxy = r.optionalString("proxy");
    auto counters = r.required("counters", Counters::decode);
    auto recentTTFA = r.requiredArray("recentTTFA", TTFAInfo::decode);
    auto player = r.required("player", PlayerDiagnostics::decode);
    auto pid = r.required("pid", decodePID);
    auto updatedAt = r.date("updatedAt");
    auto skin = r.optional("skin", AppSkinDebugInfo::decode);
    auto ui = r.optional("ui", AppUIDebugInfo::decode);
    auto library = r.optional("library", LibraryDebugInfo::decode);
    auto breakers = r.optional("breakers", decodeBreakers);
    auto engineUpdate = r.optional("engineUpdate", decodeUpdateOutcome);
    auto engineWarmUp = r.optional("engineWarmUp", decodeWarmUp);
    auto presence = r.optional("presence", AppPresenceDebugInfo::decode);
    // The callback captures by reference and moves out of the locals, so it can be run just once
    // and nothing may use them after it.
    return r.finish([&] {
        // Designated initializers must follow the order in which the members are declared. A new
        // member has to be added at its matching place here, or the code does not compile.
        return PlaybackDebugState{
            .state = std::move(state),
            .genre = std::move(genre),
            .source = source,
            .ttfaMs = ttfaMs,
            .stream = std::move(stream),
            .engine = std::move(*engine),
            .lastError = std::move(lastError),
            .resumed = resumed,
            .resumePlan = std::move(resumePlan),
            .nowPlaying = std::move(nowPlaying),
            .snapshot = std::move(*snapshot),
            .resolver = std::move(*resolverStatus),
            .prefetched = std::move(prefetched),
            .network = std::move(network),
            .proxy = std::move(proxy),
            .counters = *counters,
            .recentTTFA = std::move(recentTTFA),
            .player = *player,
            .pid = *pid,
            .updatedAt = updatedAt,
            .skin = std::move(skin),
            .ui = std::move(ui),
            .library = std::move(library),
            .breakers = std::move(breakers),
            .engineUpdate = std::move(engineUpdate),
            .engineWarmUp = std::move(engineWarmUp),
            .presence = std::move(presence),
        };
    });
}

std::expected<PlaybackDebugState, DecodingError> PlaybackDebugState::parse(std::string_view bytes)
{
    // Broken syntax is reported here, with the type name in front of the parser's message.
    // Well-formed JSON with wrong or missing fields gets its error from decode().
    auto json = core::Json::parse(bytes);
    if (!json)
        return std::unexpected(DecodingError{"PlaybackDebugState: " + core::description(json.error())});
    return decode(*json);
}

} // namespace playback
