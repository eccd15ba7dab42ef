/*
 * Converts discovered streams to the feed object (json), and streams and whole discovery states to
 * and from their stored form (encode and decode). The members shared with other stream records go
 * through StreamRecordJSON, and the code here adds the ones for judging and picking. A single bad
 * stream makes the decode of the whole state fail.
 */
#include "Catalog/Curation/DiscoveredStream.hpp"

#include "Catalog/Curation/StreamRecordJSON.hpp"

namespace curation {

OrderedJSON DiscoveredStream::json() const
{
    auto members = StreamRecordJSON::feedMembers(*this);
    // Appended last to keep the feed's member order. The number is handed over as text, not as a
    // double.
    members.emplace_back("weight", OrderedJSON::number("1.0"));
    return OrderedJSON::object(std::move(members));
}

nlohmann::json DiscoveredStream::encode() const
{
    auto json = StreamRecordJSON::encode(*this);
    json["account"] = account;
    json["plays"] = plays;
    json["verified"] = verified;
    json["fit"] = fit;
    json["judgedAt"] = RecordJSON::date(judgedAt);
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
    // Reads the shared leading members first, so a fault in them is reported before any fault in
    // the members below.
    auto stream = StreamRecordJSON::decodeLeading<DiscoveredStream>(json);
    if (!stream)
        return stream;
    // Each read gives a value or an error, and none is dereferenced until the loop below has found
    // no error.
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
         {account ? nullptr : &account.error(), plays ? nullptr : &plays.error(),
          verified ? nullptr : &verified.error(), publishedAt ? nullptr : &publishedAt.error(),
          fit ? nullptr : &fit.error(), judgedAt ? nullptr : &judgedAt.error(), pickedAt ? nullptr : &pickedAt.error(),
          checkedAt ? nullptr : &checkedAt.error()}) {
        if (error)
            return std::unexpected(*error);
    }
    stream->account = std::move(*account);
    stream->plays = *plays;
    stream->verified = *verified;
    // The dereference removes only the error wrapper: the value inside is itself optional, so an
    // absent date stays absent.
    stream->publishedAt = *publishedAt;
    stream->fit = *fit;
    stream->judgedAt = *judgedAt;
    stream->pickedAt = *pickedAt;
    stream->checkedAt = *checkedAt;
    return stream;
}

nlohmann::json DiscoveryState::encode() const
{
    // Starts as an explicit array because a default nlohmann::json is null, which is what an empty
    // list would otherwise be written as.
    nlohmann::json picksJSON = nlohmann::json::array();
    for (const auto& stream : picks)
        picksJSON.push_back(stream.encode());
    nlohmann::json poolJSON = nlohmann::json::array();
    for (const auto& stream : pool)
        poolJSON.push_back(stream.encode());
    return {{"picks", std::move(picksJSON)}, {"pool", std::move(poolJSON)}};
}

namespace {

// Stops at the first bad element and puts the list's key before its message, so the error tells
// whether "picks" or "pool" was at fault.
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
    // Both lists have the same type, so swapping them would still compile; the order must stay
    // picks, then pool.
    return DiscoveryState{std::move(*picks), std::move(*pool)};
}

} // namespace curation
