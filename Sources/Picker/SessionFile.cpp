/*
 * Converts the session document and its record of what last played to and from JSON. SessionFile
 * nests the encodings of the picker state, the last session and the breakers, and decoding walks
 * the same tree, passing up the first error found at any depth. Optional parts have two levels of
 * result: an error when the member is malformed, an empty optional when it is absent.
 */
#include "Picker/SessionFile.hpp"

#include <cmath>

#include "Picker/JsonFields.hpp"

namespace picker {

// The round trip isn't exact for a position of NaN or infinity: it is dropped here and decodes as
// an empty optional.
nlohmann::json LastSession::encode() const
{
    // These three are written unconditionally because decode requires them.
    nlohmann::json json = {
        {"genre", genre.rawValue()}, {"wasPlaying", wasPlaying}, {"savedAt", JsonFields::date(savedAt)}};
    if (stream)
        json["stream"] = stream->rawValue();
    // JSON has no form for a non-finite position: it is left out like an unknown one.
    if (positionSec && std::isfinite(*positionSec))
        json["positionSec"] = *positionSec;
    return json;
}

std::expected<LastSession, DecodeError> LastSession::decode(const nlohmann::json& json)
{
    namespace F = JsonFields;
    if (auto ok = F::requireObject(json, "the last session"); !ok)
        return std::unexpected(ok.error());
    auto genre =
        F::requiredWith(json, "genre", [](const nlohmann::json& v, std::string_view) { return F::genreID(v); });
    if (!genre)
        return std::unexpected(genre.error());
    // The outer result tells whether reading failed, the inner optional whether a stream was
    // named. Testing the result therefore checks only for errors; a session with a genre and no
    // stream is valid.
    auto stream = F::optionalWith<catalog::StreamID>(
        json, "stream", [](const nlohmann::json& v, std::string_view) { return F::streamID(v); });
    if (!stream)
        return std::unexpected(stream.error());
    auto position = F::optionalWith<double>(json, "positionSec", F::numberReader);
    if (!position)
        return std::unexpected(position.error());
    auto wasPlaying = F::requiredWith(json, "wasPlaying", F::booleanReader);
    if (!wasPlaying)
        return std::unexpected(wasPlaying.error());
    auto savedAt = F::requiredWith(json, "savedAt", F::dateReader);
    if (!savedAt)
        return std::unexpected(savedAt.error());
    // One dereference unwraps the expected; for the stream and the position it leaves an optional,
    // which may be empty. The order must follow the field order of LastSession, since this is
    // aggregate initialization.
    return LastSession{std::move(*genre), std::move(*stream), *position, *wasPlaying, *savedAt};
}

SessionFile SessionFile::make(PickerState picker, std::optional<LastSession> last,
                              std::optional<SourceBreakers> breakers,
                              std::optional<std::map<catalog::StreamID, std::int64_t>> radioRedirectHops)
{
    // Positional as well: a field inserted into SessionFile shifts the values here and in decode.
    return SessionFile{currentVersion, std::move(picker), std::move(last), std::move(breakers),
                       std::move(radioRedirectHops)};
}

nlohmann::json SessionFile::encode() const
{
    nlohmann::json json = {{"version", version}, {"picker", picker.encode()}};
    // Presence is tested, not content: an engaged but empty hop map is still written, which keeps
    // it distinct from an absent one.
    if (last)
        json["last"] = last->encode();
    if (breakers)
        json["breakers"] = breakers->encode();
    if (radioRedirectHops)
        json["radioRedirectHops"] =
            JsonFields::idObject(*radioRedirectHops, [](std::int64_t hops) { return nlohmann::json(hops); });
    return json;
}

std::expected<SessionFile, DecodeError> SessionFile::decode(const nlohmann::json& json)
{
    namespace F = JsonFields;
    if (auto ok = F::requireObject(json, "the session file"); !ok)
        return std::unexpected(ok.error());
    // The number is carried over as read and isn't compared with currentVersion: a document marked
    // 2 whose members decode comes back with version 2, and encode writes 2 again.
    auto version = F::requiredWith(json, "version", F::integerReader);
    if (!version)
        return std::unexpected(version.error());
    auto picker = F::requiredWith(json, "picker",
                                  [](const nlohmann::json& v, std::string_view) { return PickerState::decode(v); });
    if (!picker)
        return std::unexpected(picker.error());
    auto last = F::optionalWith<LastSession>(
        json, "last", [](const nlohmann::json& v, std::string_view) { return LastSession::decode(v); });
    if (!last)
        return std::unexpected(last.error());
    auto breakers = F::optionalWith<SourceBreakers>(
        json, "breakers", [](const nlohmann::json& v, std::string_view) { return SourceBreakers::decode(v); });
    if (!breakers)
        return std::unexpected(breakers.error());
    using Hops = std::map<catalog::StreamID, std::int64_t>;
    // The inner reader is given the member's name as a literal for its errors, so a bad hop count
    // is reported under "radioRedirectHops".
    auto hops = F::optionalWith<Hops>(json, "radioRedirectHops", [](const nlohmann::json& v, std::string_view key) {
        return F::idObject<catalog::StreamID, std::int64_t>(
            v, key, [](const nlohmann::json& m) { return F::integer(m, "radioRedirectHops"); });
    });
    if (!hops)
        return std::unexpected(hops.error());
    return SessionFile{*version, std::move(*picker), std::move(*last), std::move(*breakers), std::move(*hops)};
}

} // namespace picker
