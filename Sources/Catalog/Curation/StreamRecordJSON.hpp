// The members that the stored stream records (DiscoveredStream, FollowedStream) share: id, source,
// ref, title, creator, durationSec and publishedAt. Pure functions over any record with those
// fields, so that both records write and read them alike.
#pragma once

#include "Catalog/Curation/OrderedJSON.hpp"
#include "Catalog/Curation/RecordJSON.hpp"
#include "Catalog/SourceKind.hpp"
#include "Core/Numbers.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace curation::StreamRecordJSON {

// The feed stream object up to its weight: id, source, ref, kind "mix", title, creator and
// durationSec (when known).
template <typename Stream>
std::vector<OrderedJSON::Member> feedMembers(const Stream& stream)
{
    std::vector<OrderedJSON::Member> members;
    members.emplace_back("id", OrderedJSON::string(stream.id));
    members.emplace_back("source", OrderedJSON::string(std::string(catalog::toString(stream.source))));
    members.emplace_back("ref", OrderedJSON::string(stream.ref));
    members.emplace_back("kind", OrderedJSON::string("mix"));
    members.emplace_back("title", OrderedJSON::string(stream.title));
    members.emplace_back("creator", OrderedJSON::string(stream.creator));
    if (stream.durationSec)
        members.emplace_back("durationSec", OrderedJSON::number(core::Numbers::format(*stream.durationSec)));
    return members;
}

// The stored members; absent optionals are left out.
template <typename Stream>
nlohmann::json encode(const Stream& stream)
{
    nlohmann::json json = {
        {"id", stream.id},           {"source", std::string(catalog::toString(stream.source))},
        {"ref", stream.ref},         {"title", stream.title},
        {"creator", stream.creator},
    };
    if (stream.durationSec)
        json["durationSec"] = *stream.durationSec;
    if (stream.publishedAt)
        json["publishedAt"] = RecordJSON::date(*stream.publishedAt);
    return json;
}

// A record with id, source, ref, title, creator and durationSec read and its other fields as
// they default; the first fault in that order is the one reported. These lead every record's
// field order; publishedAt does not, so each record reads it at its own place.
template <typename Stream>
RecordJSON::Result<Stream> decodeLeading(const nlohmann::json& json)
{
    namespace R = RecordJSON;
    auto id = R::text(json, "id");
    auto source = R::sourceKind(json, "source");
    auto ref = R::text(json, "ref");
    auto title = R::text(json, "title");
    auto creator = R::text(json, "creator");
    auto durationSec = R::optionalInteger(json, "durationSec");
    for (const RecordDecodeError* error :
         {id ? nullptr : &id.error(), source ? nullptr : &source.error(), ref ? nullptr : &ref.error(),
          title ? nullptr : &title.error(), creator ? nullptr : &creator.error(),
          durationSec ? nullptr : &durationSec.error()}) {
        if (error)
            return std::unexpected(*error);
    }
    Stream stream{};
    stream.id = std::move(*id);
    stream.source = *source;
    stream.ref = std::move(*ref);
    stream.title = std::move(*title);
    stream.creator = std::move(*creator);
    stream.durationSec = *durationSec;
    return stream;
}

} // namespace curation::StreamRecordJSON
