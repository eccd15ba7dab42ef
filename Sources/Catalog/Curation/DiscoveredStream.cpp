#include "Catalog/Curation/DiscoveredStream.hpp"

#include "Core/Numbers.hpp"

namespace curation {

OrderedJSON DiscoveredStream::json() const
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
    members.emplace_back("weight", OrderedJSON::number("1.0"));
    return OrderedJSON::object(std::move(members));
}

nlohmann::json DiscoveredStream::encode() const
{
    nlohmann::json json = {
        {"id", id},           {"source", std::string(catalog::toString(source))},
        {"ref", ref},         {"title", title},
        {"creator", creator}, {"account", account},
        {"plays", plays},     {"verified", verified},
        {"fit", fit},         {"judgedAt", RecordJSON::date(judgedAt)},
    };
    if (durationSec)
        json["durationSec"] = *durationSec;
    if (publishedAt)
        json["publishedAt"] = RecordJSON::date(*publishedAt);
    if (pickedAt)
        json["pickedAt"] = RecordJSON::date(*pickedAt);
    if (checkedAt)
        json["checkedAt"] = RecordJSON::date(*checkedAt);
    return json;
}

std::expected<DiscoveredStream, RecordDecodeError> DiscoveredStream::decode(const nlohmann::json& json)
{
    namespace R = RecordJSON;
    if (auto ok = R::requireObject(json, "a discovered stream"); !ok)
        return std::unexpected(ok.error());
    auto id = R::text(json, "id");
    auto source = R::sourceKind(json, "source");
    auto ref = R::text(json, "ref");
    auto title = R::text(json, "title");
    auto creator = R::text(json, "creator");
    auto durationSec = R::optionalInteger(json, "durationSec");
    auto account = R::text(json, "account");
    auto plays = R::integer(json, "plays");
    auto verified = R::boolean(json, "verified");
    auto publishedAt = R::optionalDate(json, "publishedAt");
    auto fit = R::integer(json, "fit");
    auto judgedAt = R::date(json, "judgedAt");
    auto pickedAt = R::optionalDate(json, "pickedAt");
    auto checkedAt = R::optionalDate(json, "checkedAt");
    // The first fault in field order is the one reported.
    for (const RecordDecodeError* error :
         {id ? nullptr : &id.error(), source ? nullptr : &source.error(), ref ? nullptr : &ref.error(),
          title ? nullptr : &title.error(), creator ? nullptr : &creator.error(),
          durationSec ? nullptr : &durationSec.error(), account ? nullptr : &account.error(),
          plays ? nullptr : &plays.error(), verified ? nullptr : &verified.error(),
          publishedAt ? nullptr : &publishedAt.error(), fit ? nullptr : &fit.error(),
          judgedAt ? nullptr : &judgedAt.error(), pickedAt ? nullptr : &pickedAt.error(),
          checkedAt ? nullptr : &checkedAt.error()}) {
        if (error)
            return std::unexpected(*error);
    }
    return DiscoveredStream{*id,    *source,   *ref,         *title, *creator,  *durationSec, *account,
                            *plays, *verified, *publishedAt, *fit,   *judgedAt, *pickedAt,    *checkedAt};
}

nlohmann::json DiscoveryState::encode() const
{
    nlohmann::json picksJSON = nlohmann::json::array();
    for (const auto& stream : picks)
        picksJSON.push_back(stream.encode());
    nlohmann::json poolJSON = nlohmann::json::array();
    for (const auto& stream : pool)
        poolJSON.push_back(stream.encode());
    return {{"picks", std::move(picksJSON)}, {"pool", std::move(poolJSON)}};
}

namespace {

std::expected<std::vector<DiscoveredStream>, RecordDecodeError> discoveredStreamList(const nlohmann::json& object,
                                                                                     std::string_view key)
{
    std::vector<DiscoveredStream> streams;
    const auto* list = RecordJSON::optionalMember(object, key);
    if (!list)
        return streams;
    if (!list->is_array())
        return std::unexpected(RecordDecodeError{"\"" + std::string(key) + "\" must be an array"});
    for (const auto& element : *list) {
        auto stream = DiscoveredStream::decode(element);
        if (!stream)
            return std::unexpected(RecordDecodeError{"\"" + std::string(key) + "\": " + stream.error().message});
        streams.push_back(std::move(*stream));
    }
    return streams;
}

} // namespace

std::expected<DiscoveryState, RecordDecodeError> DiscoveryState::decode(const nlohmann::json& json)
{
    if (auto ok = RecordJSON::requireObject(json, "a discovery state"); !ok)
        return std::unexpected(ok.error());
    auto picks = discoveredStreamList(json, "picks");
    if (!picks)
        return std::unexpected(picks.error());
    auto pool = discoveredStreamList(json, "pool");
    if (!pool)
        return std::unexpected(pool.error());
    return DiscoveryState{std::move(*picks), std::move(*pool)};
}

} // namespace curation
