#include "Catalog/Curation/FollowedStream.hpp"

#include "Core/Numbers.hpp"

namespace curation {

OrderedJSON FollowedStream::json() const
{
    std::vector<OrderedJSON::Member> members;
    members.emplace_back("id", OrderedJSON::string(id));
    members.emplace_back("source", OrderedJSON::string(std::string(catalog::toString(source))));
    members.emplace_back("ref", OrderedJSON::string(ref));
    members.emplace_back("kind", OrderedJSON::string("mix"));
    members.emplace_back("title", OrderedJSON::string(title));
    members.emplace_back("creator", OrderedJSON::string(creator));
    if (durationSec)
        members.emplace_back("durationSec", OrderedJSON::number(core::Numbers::format(*durationSec)));
    members.emplace_back("weight", OrderedJSON::number(core::Numbers::decimal(weight)));
    return OrderedJSON::object(std::move(members));
}

nlohmann::json FollowedStream::encode() const
{
    nlohmann::json json = {
        {"id", id},
        {"source", std::string(catalog::toString(source))},
        {"ref", ref},
        {"title", title},
        {"creator", creator},
        {"weight", weight},
        {"firstSeen", RecordJSON::date(firstSeen)},
    };
    if (durationSec)
        json["durationSec"] = *durationSec;
    if (publishedAt)
        json["publishedAt"] = RecordJSON::date(*publishedAt);
    return json;
}

std::expected<FollowedStream, RecordDecodeError> FollowedStream::decode(const nlohmann::json& json)
{
    namespace R = RecordJSON;
    if (auto ok = R::requireObject(json, "a followed stream"); !ok)
        return std::unexpected(ok.error());
    auto id = R::text(json, "id");
    auto source = R::sourceKind(json, "source");
    auto ref = R::text(json, "ref");
    auto title = R::text(json, "title");
    auto creator = R::text(json, "creator");
    auto durationSec = R::optionalInteger(json, "durationSec");
    auto weight = R::number(json, "weight");
    auto publishedAt = R::optionalDate(json, "publishedAt");
    auto firstSeen = R::date(json, "firstSeen");
    // The first fault in field order is the one reported.
    for (const RecordDecodeError* error :
         {id ? nullptr : &id.error(), source ? nullptr : &source.error(), ref ? nullptr : &ref.error(),
          title ? nullptr : &title.error(), creator ? nullptr : &creator.error(),
          durationSec ? nullptr : &durationSec.error(), weight ? nullptr : &weight.error(),
          publishedAt ? nullptr : &publishedAt.error(), firstSeen ? nullptr : &firstSeen.error()}) {
        if (error)
            return std::unexpected(*error);
    }
    return FollowedStream{*id, *source, *ref, *title, *creator, *durationSec, *weight, *publishedAt, *firstSeen};
}

} // namespace curation
