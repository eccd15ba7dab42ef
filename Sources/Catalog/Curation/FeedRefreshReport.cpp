/*
 * Converts a refresh report and its nested records to JSON and back. Writing builds one object per
 * record and adds an optional member just when it holds a value. Reading goes through readReport,
 * which requires an object, hands a ReportReader and a default record to a lambda with a call per
 * member, then asks the reader once whether anything failed. The reader keeps the first error and
 * ignores the results of later calls, so a lambda can list its members without a check after each.
 */
#include "Catalog/Curation/FeedRefreshReport.hpp"

#include <limits>

namespace curation {

namespace {

namespace R = RecordJSON;

template <typename T>
using ReportResult = std::expected<T, RecordDecodeError>;

// Collects the members of one record, keeping the first fault.
class ReportReader {
public:
    // Holds a reference, not a copy, so the JSON must outlive the reader; readReport keeps both
    // within one call and has checked by then that the value is an object.
    explicit ReportReader(const nlohmann::json& object)
        : object_(object)
    {
    }

    bool ok() const { return !error_; }
    const RecordDecodeError& error() const { return *error_; }

    template <typename T>
    void take(ReportResult<T> value, T& out)
    {
        // The argument was decoded before this call, so after a fault the work is still done but
        // its result is dropped: the earlier error stays and out keeps its value.
        if (error_)
            return;
        if (!value)
            error_ = value.error();
        else
            out = std::move(*value);
    }

    void text(std::string_view key, std::string& out) { take(R::text(object_, key), out); }
    void boolean(std::string_view key, bool& out) { take(R::boolean(object_, key), out); }
    void integer(std::string_view key, std::int64_t& out) { take(R::integer(object_, key), out); }
    void date(std::string_view key, std::chrono::sys_seconds& out) { take(R::date(object_, key), out); }

    void optionalText(std::string_view key, std::optional<std::string>& out)
    {
        if (error_)
            return;
        const auto* member = R::optionalMember(object_, key);
        if (!member)
            return;
        auto value = R::textValue(*member, key);
        if (!value)
            error_ = value.error();
        else
            out = std::move(*value);
    }

    void optionalInteger(std::string_view key, std::optional<std::int64_t>& out)
    {
        // T is deduced as std::optional<std::int64_t>, so absence travels inside the value and
        // take needs no branch for it.
        take(R::optionalInteger(object_, key), out);
    }

    void optionalNumber(std::string_view key, std::optional<double>& out)
    {
        // Presence is settled first, so a failed R::number below is a real fault and not just an
        // absent member.
        if (error_ || !R::optionalMember(object_, key))
            return;
        auto value = R::number(object_, key);
        if (!value)
            error_ = value.error();
        else
            out = *value;
    }

    // A required array, each element read by `read`.
    template <typename T, typename Read>
    void list(std::string_view key, std::vector<T>& out, Read read)
    {
        const auto* member = required(key);
        if (!member)
            return;
        if (!member->is_array()) {
            fail(key, "must be an array");
            return;
        }
        // Elements gather in a local vector and reach out only once all have decoded, so a fault
        // in the third of five leaves out as it was, not holding two.
        std::vector<T> values;
        for (const auto& element : *member) {
            ReportResult<T> value = read(element, key);
            if (!value) {
                // The key goes in front of the element's own message, so nested faults read from
                // the outside in: a follow entry without "picked" gives "follows": "picked" is
                // missing.
                error_ = RecordDecodeError{"\"" + std::string(key) + "\": " + value.error().message};
                return;
            }
            values.push_back(std::move(*value));
        }
        out = std::move(values);
    }

    void texts(std::string_view key, std::vector<std::string>& out) { list(key, out, R::textValue); }

    // A required object of texts to values read by `read`.
    template <typename T, typename Read>
    void map(std::string_view key, std::map<std::string, T>& out, Read read)
    {
        const auto* member = required(key);
        if (!member)
            return;
        if (!member->is_object()) {
            fail(key, "must be an object");
            return;
        }
        std::map<std::string, T> values;
        for (const auto& [name, value] : member->items()) {
            ReportResult<T> decoded = read(value, key);
            if (!decoded) {
                error_ = RecordDecodeError{"\"" + std::string(key) + "\": " + decoded.error().message};
                return;
            }
            values.emplace(name, std::move(*decoded));
        }
        out = std::move(values);
    }

    template <typename Record>
    void optionalRecord(std::string_view key, std::optional<Record>& out)
    {
        if (error_)
            return;
        if (const auto* member = R::optionalMember(object_, key)) {
            auto record = Record::decode(*member);
            if (!record)
                error_ = RecordDecodeError{"\"" + std::string(key) + "\": " + record.error().message};
            else
                out = std::move(*record);
        }
    }

private:
    // Returns null exactly when error_ is set, either from before or just now because the key is
    // absent, so callers can leave without recording anything.
    const nlohmann::json* required(std::string_view key)
    {
        if (error_)
            return nullptr;
        const auto* member = R::optionalMember(object_, key);
        if (!member)
            fail(key, "is missing");
        return member;
    }

    void fail(std::string_view key, std::string_view problem)
    {
        // Replaces error_ without a check, so it may run only while no error is held; the callers
        // here are all past the test in required.
        error_ = RecordDecodeError{"\"" + std::string(key) + "\" " + std::string(problem)};
    }

    const nlohmann::json& object_;
    std::optional<RecordDecodeError> error_;
};

// Reads one map value as a signed 64-bit number. In nlohmann is_number_integer is true for
// unsigned values too, and parsed non-negative numbers are stored unsigned, so the two cases are
// told apart. 9223372036854775807 is returned, 9223372036854775808 is refused instead of wrapping
// to a negative number, and 3.0 is refused because it is stored as floating point.
ReportResult<std::int64_t> reportIntegerValue(const nlohmann::json& value, std::string_view key)
{
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()
        && value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    return std::unexpected(RecordDecodeError{"\"" + std::string(key) + "\" must hold whole numbers"});
}

// Fits Record::decode to the read(value, key) shape that list calls; the key is ignored because
// list adds it to the message itself.
template <typename Record>
ReportResult<Record> reportRecordValue(const nlohmann::json& value, std::string_view)
{
    return Record::decode(value);
}

template <typename Record>
nlohmann::json reportArray(const std::vector<Record>& records)
{
    // Starts as an explicit array, since a default json is null: an empty list would be written as
    // null and fail on reading. reportMap starts as an object for the same reason.
    nlohmann::json array = nlohmann::json::array();
    for (const auto& record : records)
        array.push_back(record.encode());
    return array;
}

template <typename T>
nlohmann::json reportMap(const std::map<std::string, T>& map)
{
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : map)
        object[key] = value;
    return object;
}

// The caller passes a default record by value and fill writes into that copy. It is returned only
// if no member failed, so nobody receives a half-filled record. When several members are wrong,
// the order of calls in fill decides which one is reported.
template <typename Record, typename Fill>
ReportResult<Record> readReport(const nlohmann::json& json, std::string_view what, Record record, Fill fill)
{
    if (auto ok = R::requireObject(json, what); !ok)
        return std::unexpected(ok.error());
    ReportReader reader(json);
    fill(reader, record);
    if (!reader.ok())
        return std::unexpected(reader.error());
    return record;
}

} // namespace

nlohmann::json FeedRefreshReport::Follow::encode() const
{
    // nlohmann turns a braced list into an object when each element is a pair that starts with a
    // string; one element of another shape would make the whole list an array.
    nlohmann::json json = {{"key", key}, {"listed", listed}, {"picked", picked}, {"skipped", reportMap(skipped)}};
    if (error)
        json["error"] = *error;
    return json;
}

ReportResult<FeedRefreshReport::Follow> FeedRefreshReport::Follow::decode(const nlohmann::json& json)
{
    return readReport(json, "a follow entry", Follow{}, [](ReportReader& r, Follow& f) {
        r.text("key", f.key);
        r.boolean("listed", f.listed);
        r.texts("picked", f.picked);
        r.optionalText("error", f.error);
        r.map("skipped", f.skipped, reportIntegerValue);
    });
}

nlohmann::json FeedRefreshReport::Dropped::encode() const
{
    return {{"id", id},
            {"genre", genre},
            {"curated", curated},
            {"reason", reason},
            {"failingSince", R::date(failingSince)}};
}

ReportResult<FeedRefreshReport::Dropped> FeedRefreshReport::Dropped::decode(const nlohmann::json& json)
{
    return readReport(json, "a dropped entry", Dropped{}, [](ReportReader& r, Dropped& d) {
        r.text("id", d.id);
        r.text("genre", d.genre);
        r.boolean("curated", d.curated);
        r.text("reason", d.reason);
        r.date("failingSince", d.failingSince);
    });
}

nlohmann::json FeedRefreshReport::Discovered::encode() const
{
    return {{"genre", genre}, {"picks", picks}, {"pool", pool}, {"added", added}, {"removed", reportMap(removed)}};
}

ReportResult<FeedRefreshReport::Discovered> FeedRefreshReport::Discovered::decode(const nlohmann::json& json)
{
    return readReport(json, "a discovery entry", Discovered{}, [](ReportReader& r, Discovered& d) {
        r.text("genre", d.genre);
        r.integer("picks", d.picks);
        r.integer("pool", d.pool);
        r.texts("added", d.added);
        r.map("removed", d.removed, R::textValue);
    });
}

nlohmann::json FeedRefreshReport::Listed::encode() const
{
    // The field fresh is stored under "new", which is a C++ keyword and cannot name a member;
    // decode must read the same key.
    return {{"genre", genre}, {"streams", streams}, {"pool", pool}, {"new", fresh}};
}

ReportResult<FeedRefreshReport::Listed> FeedRefreshReport::Listed::decode(const nlohmann::json& json)
{
    return readReport(json, "a list entry", Listed{}, [](ReportReader& r, Listed& l) {
        r.text("genre", l.genre);
        r.integer("streams", l.streams);
        r.integer("pool", l.pool);
        r.integer("new", l.fresh);
    });
}

nlohmann::json FeedRefreshReport::Search::encode() const
{
    return {{"searches", searches}, {"results", results}, {"failed", failed}, {"skipped", reportMap(skipped)}};
}

ReportResult<FeedRefreshReport::Search> FeedRefreshReport::Search::decode(const nlohmann::json& json)
{
    return readReport(json, "the search section", Search{}, [](ReportReader& r, Search& s) {
        r.integer("searches", s.searches);
        r.integer("results", s.results);
        r.texts("failed", s.failed);
        r.map("skipped", s.skipped, reportIntegerValue);
    });
}

nlohmann::json FeedRefreshReport::Judge::encode() const
{
    nlohmann::json json = {{"model", model},       {"sent", sent},     {"verdicts", verdicts},
                           {"approved", approved}, {"failed", failed}, {"usage", usage.encode()}};
    // The test is for presence, not value: a cost of 0 is written, and an absent one stays out of
    // the JSON.
    if (cost)
        json["cost"] = *cost;
    return json;
}

ReportResult<FeedRefreshReport::Judge> FeedRefreshReport::Judge::decode(const nlohmann::json& json)
{
    // Captures json because usage is a required nested record, which the reader has no call for;
    // it is looked up here and passed through take like other results.
    return readReport(json, "the judge section", Judge{}, [&json](ReportReader& r, Judge& j) {
        r.text("model", j.model);
        r.integer("sent", j.sent);
        r.integer("verdicts", j.verdicts);
        r.integer("approved", j.approved);
        r.texts("failed", j.failed);
        if (r.ok()) {
            const auto* usage = R::optionalMember(json, "usage");
            r.take(usage ? JudgeUsage::decode(*usage) : std::unexpected(RecordDecodeError{"\"usage\" is missing"}),
                   j.usage);
        }
        r.optionalNumber("cost", j.cost);
    });
}

nlohmann::json FeedRefreshReport::encode() const
{
    nlohmann::json json = {
        {"revision", revision},
        {"publish", publish},
        {"streams", streams},
        {"genres", genres},
        {"added", added},
        {"removed", removed},
        {"dropped", reportArray(dropped)},
        {"failing", reportMap(failing)},
        {"follows", reportArray(follows)},
        {"invalidFollows", invalidFollows},
        {"checked", checked},
        {"unknown", unknown},
        {"warnings", warnings},
        {"errors", errors},
        {"discovery", reportArray(discovery)},
        {"lists", reportArray(lists)},
        {"invalidDiscover", invalidDiscover},
    };
    if (previousRevision)
        json["previousRevision"] = *previousRevision;
    if (search)
        json["search"] = search->encode();
    if (judge)
        json["judge"] = judge->encode();
    return json;
}

ReportResult<FeedRefreshReport> FeedRefreshReport::decode(const nlohmann::json& json)
{
    // Members read without an optional call must be present even when they are empty: a report
    // with no dropped streams still needs "dropped": [], which reportArray writes.
    return readReport(json, "the report", FeedRefreshReport{}, [](ReportReader& r, FeedRefreshReport& f) {
        r.integer("revision", f.revision);
        r.optionalInteger("previousRevision", f.previousRevision);
        r.boolean("publish", f.publish);
        r.integer("streams", f.streams);
        r.integer("genres", f.genres);
        r.texts("added", f.added);
        r.texts("removed", f.removed);
        r.list("dropped", f.dropped, reportRecordValue<Dropped>);
        r.map("failing", f.failing, R::textValue);
        r.list("follows", f.follows, reportRecordValue<Follow>);
        r.texts("invalidFollows", f.invalidFollows);
        r.integer("checked", f.checked);
        r.integer("unknown", f.unknown);
        r.texts("warnings", f.warnings);
        r.texts("errors", f.errors);
        r.list("discovery", f.discovery, reportRecordValue<Discovered>);
        r.list("lists", f.lists, reportRecordValue<Listed>);
        r.texts("invalidDiscover", f.invalidDiscover);
        // A missing section leaves the optional empty, but one that is present must decode in
        // full, with its own required members.
        r.optionalRecord("search", f.search);
        r.optionalRecord("judge", f.judge);
    });
}

} // namespace curation
