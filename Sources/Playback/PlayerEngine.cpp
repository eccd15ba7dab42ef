/*
 * Renders the engine's ids, end reasons and events as one-line text, and turns its position and
 * diagnostics records into JSON and back. An event's text is put together from the texts of its
 * load id and, for an ended load, its end reason. Each decoder reads its fields through one
 * JsonReader and hands out the record only through finish(), which gives either that record or a
 * DecodingError.
 */
#include "Playback/PlayerEngine.hpp"

#include <fmt/format.h>

#include "Audio/DecodingError.hpp"

namespace playback {

std::string PlayerLoadID::description() const
{
    return fmt::format("load#{}", raw);
}

std::string PlayerEndReason::description() const
{
    // The undelivered flag is left out of the text, so such an end reads like a transient error
    // with the same message.
    if (const Error* e = errorInfo())
        return fmt::format("error({}, {})", e->message, picker::toString(e->cls));
    return "endOfFile";
}

PlayerLoadID PlayerEvent::load() const
{
    // The generic lambda compiles only while each alternative has a PlayerLoadID member called
    // load, so a new event type needs one too.
    return std::visit([](const auto& event) { return event.load; }, value_);
}

std::string PlayerEvent::description() const
{
    if (const FirstAudio* f = asFirstAudio())
        return fmt::format("firstAudio({}, {})", f->load.description(), f->nanos);
    if (const OutputChanged* o = asOutputChanged())
        return fmt::format("outputChanged({}, {})", o->load.description(), o->loss.value_or("none"));
    // Reached only for Ended, since the other two alternatives have returned; a further
    // alternative without its own branch above would make std::get throw.
    const Ended& e = std::get<Ended>(value_);
    return fmt::format("ended({}, {})", e.load.description(), e.reason.description());
}

nlohmann::json PlayerPosition::encode() const
{
    // Made an object explicitly because a default json value is null, so a record with nothing to
    // add still encodes as {}.
    nlohmann::json json = nlohmann::json::object();
    putOptional(json, "timePos", timePos);
    putOptional(json, "duration", duration);
    putOptional(json, "seekable", seekable);
    putOptional(json, "mediaTitle", mediaTitle);
    putOptional(json, "icyTitle", icyTitle);
    putOptional(json, "audioBitrate", audioBitrate);
    putOptional(json, "pausedForCache", pausedForCache);
    putOptional(json, "sampleRate", sampleRate);
    putOptional(json, "channelCount", channelCount);
    return json;
}

std::expected<PlayerPosition, DecodingError> PlayerPosition::decode(const nlohmann::json& json,
                                                                    const JsonCoding& coding)
{
    // The keys below must stay the same as those in encode(), or a record no longer survives the
    // round trip.
    JsonReader r(json, "PlayerPosition", coding);
    PlayerPosition p;
    p.timePos = r.optionalNumber("timePos");
    p.duration = r.optionalNumber("duration");
    p.seekable = r.optionalBoolean("seekable");
    p.mediaTitle = r.optionalString("mediaTitle");
    p.icyTitle = r.optionalString("icyTitle");
    p.audioBitrate = r.optionalNumber("audioBitrate");
    p.pausedForCache = r.optionalBoolean("pausedForCache");
    p.sampleRate = r.optionalInteger("sampleRate");
    p.channelCount = r.optionalInteger("channelCount");
    return r.finish([&] { return p; });
}

nlohmann::json PlayerDiagnostics::encode() const
{
    // The library makes an object of this list only because every element is a pair starting with
    // a string; one element of another shape would turn the whole into an array.
    return {
        {"callbacks", callbacks},
        {"shortReads", shortReads},
        {"silentCallbacks", silentCallbacks},
        {"aoInitCount", aoInitCount},
        {"aoErrorCount", aoErrorCount},
        {"outputRunning", outputRunning},
        // The float's shortest text, so 0.8f reads 0.8 rather than 0.800000011920929.
        {"mixerVolume", audio::JsonFields::fromFloat(mixerVolume)},
        {"outputMuted", outputMuted},
    };
}

std::expected<PlayerDiagnostics, DecodingError> PlayerDiagnostics::decode(const nlohmann::json& json,
                                                                          const JsonCoding& coding)
{
    JsonReader r(json, "PlayerDiagnostics", coding);
    PlayerDiagnostics d;
    d.callbacks = r.unsignedInteger("callbacks");
    d.shortReads = r.unsignedInteger("shortReads");
    d.silentCallbacks = r.unsignedInteger("silentCallbacks");
    d.aoInitCount = r.integer("aoInitCount");
    d.aoErrorCount = r.integer("aoErrorCount");
    d.outputRunning = r.boolean("outputRunning");
    // Narrowing the double 0.8 gives 0.8f again, which matters because operator== compares the
    // floats exactly.
    d.mixerVolume = static_cast<float>(r.number("mixerVolume"));
    d.outputMuted = r.boolean("outputMuted");
    return r.finish([&] { return d; });
}

} // namespace playback
