/*
 * Converts a followed stream to its feed object and to and from its stored record.
 * StreamRecordJSON handles the shared leading members, and the code here adds the remaining ones.
 * A field added to the stored form has to be handled in both encode and decode to survive a round
 * trip.
 */
#include "Catalog/Curation/FollowedStream.hpp"

#include "Catalog/Curation/StreamRecordJSON.hpp"
#include "Core/Numbers.hpp"

namespace curation {

OrderedJSON FollowedStream::json() const
{
    auto members = StreamRecordJSON::feedMembers(*this);
    members.emplace_back("weight", OrderedJSON::number(core::Numbers::decimal(weight)));
    return OrderedJSON::object(std::move(members));
}

nlohmann::json FollowedStream::encode() const
{
    auto json = StreamRecordJSON::encode(*this);
    json["weight"] = weight;
    json["firstSeen"] = RecordJSON::date(firstSeen);
    return json;
}

std::expected<FollowedStream, RecordDecodeError> FollowedStream::decode(const nlohmann::json& json)
{
    namespace R = RecordJSON;
    if (auto ok = R::requireObject(json, "a followed stream"); !ok)
        return std::unexpected(ok.error());
    auto stream = StreamRecordJSON::decodeLeading<FollowedStream>(json);
    if (!stream)
        return stream;
    // All three fields are read before any is checked; the loop below then picks the error to
    // return.
    auto weight = R::number(json, "weight");
    auto publishedAt = R::optionalDate(json, "publishedAt");
    auto firstSeen = R::date(json, "firstSeen");
    // The first fault in field order is the one reported.
    for (const RecordDecodeError* error :
         {weight ? nullptr : &weight.error(), publishedAt ? nullptr : &publishedAt.error(),
          firstSeen ? nullptr : &firstSeen.error()}) {
        if (error)
            return std::unexpected(*error);
    }
    // Reached only when all three reads succeeded, which these dereferences rely on.
    stream->weight = *weight;
    stream->publishedAt = *publishedAt;
    stream->firstSeen = *firstSeen;
    return stream;
}

} // namespace curation
