/*
 * Turns an HTTP status and a JSON body into one SongRecognition. Refusals come first, then other
 * HTTP failures, then the shape of the answer, and only then the search for a titled recording.
 * Members are looked up through a helper that gives null for a missing key or a non-object, so a
 * body of unexpected shape ends as failed or noMatch instead of throwing.
 */
#include "Shell/SongID/SongLookupAnswer.hpp"

#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "Core/Json.hpp"

namespace shell::SongLookupAnswer {

namespace {

// Lookups that never throw on a member of the wrong type.
const nlohmann::json* member(const nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

bool textIs(const nlohmann::json& object, const char* key, std::string_view expected)
{
    const nlohmann::json* value = member(object, key);
    return value && value->is_string() && value->get_ref<const std::string&>() == expected;
}

std::string unavailableText(int status)
{
    return fmt::format("AcoustID isn't enabled for this app (HTTP {})", status);
}

std::string joinedArtists(const nlohmann::json& recording)
{
    std::string names;
    const nlohmann::json* artists = member(recording, "artists");
    if (!artists || !artists->is_array())
        return names;
    for (const auto& artist : *artists) {
        const nlohmann::json* name = member(artist, "name");
        // Nameless artists are skipped before the separator is added, so "A", "" and "B" give "A,
        // B".
        if (!name || !name->is_string() || name->get_ref<const std::string&>().empty())
            continue;
        if (!names.empty())
            names += ", ";
        names += name->get_ref<const std::string&>();
    }
    return names;
}

} // namespace

SongRecognition classify(int status, std::string_view body)
{
    if (status == 401 || status == 403)
        return SongRecognition::unavailable(unavailableText(status));
    const auto parsed = core::Json::parse(body, 64);
    // A body that doesn't parse becomes a null value, in which no member is found: status 500 then
    // reads "HTTP 500" and status 200 "unreadable lookup answer".
    const nlohmann::json json = parsed ? *parsed : nlohmann::json();
    // Read before the status check below, so that error code 4 sent with status 400 is reported as
    // unavailable and not as "HTTP 400".
    if (textIs(json, "status", "error")) {
        const nlohmann::json* error = member(json, "error");
        const nlohmann::json* code = error ? member(*error, "code") : nullptr;
        if (code && code->is_number_integer() && code->get<std::int64_t>() == 4)
            return SongRecognition::unavailable(unavailableText(status));
    }
    if (status != 200)
        return SongRecognition::failed(fmt::format("HTTP {}", status));
    const nlohmann::json* results = member(json, "results");
    if (!textIs(json, "status", "ok") || !results || !results->is_array())
        return SongRecognition::failed("unreadable lookup answer");

    // The best-scored result that names a recording with a title.
    const nlohmann::json* best = nullptr;
    // Below the 0 that a missing score counts as, so a titled result without a score can still be
    // chosen.
    double bestScore = -1;
    for (const auto& result : *results) {
        const nlohmann::json* recordings = member(result, "recordings");
        if (!recordings || !recordings->is_array())
            continue;
        for (const auto& recording : *recordings) {
            const nlohmann::json* title = member(recording, "title");
            if (!title || !title->is_string() || title->get_ref<const std::string&>().empty())
                continue;
            const nlohmann::json* score = member(result, "score");
            const double value = score && score->is_number() ? score->get<double>() : 0;
            // Strictly greater, so the earlier of two equal scores stays.
            if (value > bestScore) {
                best = &recording;
                bestScore = value;
            }
            // The score belongs to the result, so its first titled recording stands for all of
            // them.
            break;
        }
    }
    if (!best)
        return SongRecognition::noMatch();
    playback::IdentifiedSong song(member(*best, "title")->get<std::string>());
    if (auto artists = joinedArtists(*best); !artists.empty())
        song.artist = std::move(artists);
    return SongRecognition::match(std::move(song));
}

} // namespace shell::SongLookupAnswer
