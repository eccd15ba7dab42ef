/*
 * Builds pass/fail checks and converts the measurement reports to JSON and back. Each toJson uses
 * the same keys as its fromJson, so a key must be changed in both. Most decoding goes through
 * Reader, which returns fallback values after a failure and keeps the first error; the decoder
 * tests that error before it hands out the record. Nested records are decoded by their own
 * fromJson, so an error deep inside rejects the whole report.
 */
#include "Audio/Measurement/EQMeasurementReports.hpp"

#include <algorithm>
#include <cmath>

namespace audio::EQMeasurement {
namespace {

using Json = nlohmann::json;

// T must offer a static fromJson that returns a std::expected. The first bad element ends the loop
// and its error is returned, so no partly filled list gets out.
template <typename T>
std::expected<std::vector<T>, DecodingError> list(const Json& json, std::string_view key)
{
    auto array = JsonFields::member(json, key, Json::value_t::array);
    if (!array)
        return std::unexpected(array.error());
    std::vector<T> result;
    for (const Json& element : **array) {
        auto value = T::fromJson(element);
        if (!value)
            return std::unexpected(value.error());
        result.push_back(std::move(*value));
    }
    return result;
}

// Starting from Json::array() makes an empty list come out as [] and not as null, which list()
// could not read back as an array.
template <typename T>
Json listJson(const std::vector<T>& values)
{
    Json array = Json::array();
    for (const T& value : values)
        array.push_back(value.toJson());
    return array;
}

// Reads an object whose values must all be numbers; integers are accepted and widened to double.
// An empty object gives an empty map.
std::expected<std::map<std::string, double>, DecodingError> numberMap(const Json& json, std::string_view key)
{
    auto object = JsonFields::member(json, key, Json::value_t::object);
    if (!object)
        return std::unexpected(object.error());
    std::map<std::string, double> result;
    for (auto it = (*object)->begin(); it != (*object)->end(); ++it) {
        // The error carries the key of the whole map, not of the entry that failed.
        if (!it->is_number())
            return std::unexpected(DecodingError::wrongType(key, "an object of numbers"));
        result[it.key()] = it->get<double>();
    }
    return result;
}

// Json::object() keeps an empty map as {}, the type numberMap() asks for; a default Json would be
// null.
Json mapJson(const std::map<std::string, double>& values)
{
    Json object = Json::object();
    for (const auto& [key, value] : values)
        object[key] = value;
    return object;
}

// Reads fields in order and remembers the first failure.
struct Reader {
    // Held by reference, so the JSON value must outlive the reader.
    const Json& json;
    // Empty as long as all reads have succeeded. The caller must test it before using the record,
    // because a fallback such as 0.0 or false looks like real data.
    std::optional<DecodingError> error;

    double number(std::string_view key)
    {
        auto value = JsonFields::number(json, key);
        return take(value, 0.0);
    }
    bool boolean(std::string_view key)
    {
        auto value = JsonFields::boolean(json, key);
        return take(value, false);
    }
    std::string string(std::string_view key)
    {
        auto value = JsonFields::string(json, key);
        return take(value, std::string());
    }
    std::map<std::string, double> map(std::string_view key)
    {
        auto value = numberMap(json, key);
        return take(value, std::map<std::string, double>());
    }
    // A failure in one element makes the whole list fall back to empty, and that element's error
    // is the one recorded.
    template <typename T>
    std::vector<T> records(std::string_view key)
    {
        auto value = list<T>(json, key);
        return take(value, std::vector<T>());
    }

    // Moves the result out of value, so each value can be taken only once. If two fields fail, say
    // the second and the fifth, the error of the second is kept and the fifth adds nothing.
    template <typename T>
    T take(std::expected<T, DecodingError>& value, T fallback)
    {
        if (value)
            return std::move(*value);
        if (!error)
            error = value.error();
        return fallback;
    }
};

} // namespace

// Rounds to four decimals, so 1.23456 becomes 1.2346. Infinity and NaN are returned as they are.
double round4(double value)
{
    if (!std::isfinite(value))
        return value;
    return std::round(value * 10000) / 10000;
}

// The verdict uses the unrounded value, while the report stores the rounded one. With expected 6,
// tolerance 0.1 and measured 6.10004, the report shows 6.1 and the check still fails. A NaN
// measurement fails too, since its comparison is false.
Check Check::within(std::string name, double measured, double expected, double tolerance)
{
    Check check;
    check.name = std::move(name);
    check.expected = expected;
    check.measured = round4(measured);
    check.tolerance = tolerance;
    check.kind = "within";
    check.pass = std::fabs(measured - expected) <= tolerance;
    return check;
}

// The limit goes into the expected field and the tolerance is 0. A value equal to the limit
// passes. Here too the test precedes rounding: -79.99996 against a limit of -80 is stored as -80
// but fails.
Check Check::atMost(std::string name, double measured, double limit)
{
    Check check;
    check.name = std::move(name);
    check.expected = limit;
    check.measured = round4(measured);
    check.tolerance = 0;
    check.kind = "atMost";
    check.pass = measured <= limit;
    return check;
}

Json Check::toJson() const
{
    return Json{{"name", name},           {"expected", expected}, {"measured", measured},
                {"tolerance", tolerance}, {"kind", kind},         {"pass", pass}};
}

// All fields are read before the error is tested, which keeps the field list flat; a failed record
// is dropped as a whole.
std::expected<Check, DecodingError> Check::fromJson(const Json& json)
{
    if (auto object = JsonFields::requireObject(json, "Check"); !object)
        return std::unexpected(object.error());
    Reader reader{json, {}};
    Check check;
    check.name = reader.string("name");
    check.expected = reader.number("expected");
    check.measured = reader.number("measured");
    check.tolerance = reader.number("tolerance");
    check.kind = reader.string("kind");
    // Taken as stored and not worked out again, because the stored measurement is rounded and
    // could give another verdict.
    check.pass = reader.boolean("pass");
    if (reader.error)
        return std::unexpected(*reader.error);
    return check;
}

// The extra checks count as much as the gates. std::all_of is true for an empty range, so a report
// without checks is ok.
bool GateReport::ok() const
{
    auto passed = [](const Check& check) { return check.pass; };
    return std::all_of(gates.begin(), gates.end(), passed) && std::all_of(extra.begin(), extra.end(), passed);
}

// The result of ok() is not written; it follows from the stored checks after decoding.
Json GateReport::toJson() const
{
    return Json{
        {"mode", mode}, {"gates", listJson(gates)}, {"extra", listJson(extra)}, {"renderedSeconds", renderedSeconds}};
}

std::expected<GateReport, DecodingError> GateReport::fromJson(const Json& json)
{
    if (auto object = JsonFields::requireObject(json, "GateReport"); !object)
        return std::unexpected(object.error());
    Reader reader{json, {}};
    GateReport report;
    report.mode = reader.string("mode");
    // Each element passes through Check::fromJson, and the order of the array is kept.
    report.gates = reader.records<Check>("gates");
    report.extra = reader.records<Check>("extra");
    report.renderedSeconds = reader.number("renderedSeconds");
    if (reader.error)
        return std::unexpected(*reader.error);
    return report;
}

// Each point is itself a list of numbers, so the result is an array of arrays, such as [[60.0,
// 5.9], [170.0, 0.2]].
Json ShelfABReport::Curve::toJson() const
{
    Json array = Json::array();
    for (const auto& point : points)
        array.push_back(point);
    return Json{{"variant", variant}, {"points", array}};
}

// Works without Reader, because the nested number arrays need their own loops, and returns at the
// first failure.
std::expected<ShelfABReport::Curve, DecodingError> ShelfABReport::Curve::fromJson(const Json& json)
{
    if (auto object = JsonFields::requireObject(json, "Curve"); !object)
        return std::unexpected(object.error());
    auto variant = JsonFields::string(json, "variant");
    if (!variant)
        return std::unexpected(variant.error());
    auto points = JsonFields::member(json, "points", Json::value_t::array);
    if (!points)
        return std::unexpected(points.error());
    Curve curve;
    curve.variant = std::move(*variant);
    for (const Json& point : **points) {
        // A flat list such as [60, 5.9] is rejected here, since 60 is not an array. The length of
        // a point is not checked, so an empty one is accepted.
        if (!point.is_array())
            return std::unexpected(DecodingError::wrongType("points", "an array of number arrays"));
        std::vector<double> values;
        for (const Json& value : point) {
            if (!value.is_number())
                return std::unexpected(DecodingError::wrongType("points", "an array of number arrays"));
            values.push_back(value.get<double>());
        }
        curve.points.push_back(std::move(values));
    }
    return curve;
}

Json ShelfABReport::toJson() const
{
    return Json{{"band0", listJson(band0)},
                {"band9", listJson(band9)},
                {"band0SubBassMeanDB", mapJson(band0SubBassMeanDB)},
                {"band9AirMeanDB", mapJson(band9AirMeanDB)},
                {"decision", decision}};
}

// The two curve lists and the two maps of means are read independently; nothing checks that a
// variant named in one also appears in the other.
std::expected<ShelfABReport, DecodingError> ShelfABReport::fromJson(const Json& json)
{
    if (auto object = JsonFields::requireObject(json, "ShelfABReport"); !object)
        return std::unexpected(object.error());
    Reader reader{json, {}};
    ShelfABReport report;
    report.band0 = reader.records<Curve>("band0");
    report.band9 = reader.records<Curve>("band9");
    report.band0SubBassMeanDB = reader.map("band0SubBassMeanDB");
    report.band9AirMeanDB = reader.map("band9AirMeanDB");
    report.decision = reader.string("decision");
    if (reader.error)
        return std::unexpected(*reader.error);
    return report;
}

// The null depths are a nested object, and JSON object keys are strings, so the peak levels serve
// as text keys there.
Json LimiterReport::Setting::toJson() const
{
    return Json{{"attackSeconds", attackSeconds},
                {"releaseSeconds", releaseSeconds},
                {"reportedLatencyMs", reportedLatencyMs},
                {"measuredLatencyMs", measuredLatencyMs},
                {"nullDepthDBByPeakDBFS", mapJson(nullDepthDBByPeakDBFS)},
                {"sineOverPeakDBFS", sineOverPeakDBFS},
                {"sineOverGainReductionDB", sineOverGainReductionDB},
                {"bassBoostIMDDB", bassBoostIMDDB},
                {"cpuDeltaPercent", cpuDeltaPercent},
                {"transparentBelowFullScale", transparentBelowFullScale},
                {"lowLatency", lowLatency},
                {"cleanWhenEngaged", cleanWhenEngaged}};
}

// No field is guarded by JsonFields::optional as in EQSettings::fromJson, so an error from any of
// these look-ups rejects the setting.
std::expected<LimiterReport::Setting, DecodingError> LimiterReport::Setting::fromJson(const Json& json)
{
    if (auto object = JsonFields::requireObject(json, "Setting"); !object)
        return std::unexpected(object.error());
    Reader reader{json, {}};
    Setting setting;
    setting.attackSeconds = reader.number("attackSeconds");
    setting.releaseSeconds = reader.number("releaseSeconds");
    setting.reportedLatencyMs = reader.number("reportedLatencyMs");
    setting.measuredLatencyMs = reader.number("measuredLatencyMs");
    setting.nullDepthDBByPeakDBFS = reader.map("nullDepthDBByPeakDBFS");
    setting.sineOverPeakDBFS = reader.number("sineOverPeakDBFS");
    setting.sineOverGainReductionDB = reader.number("sineOverGainReductionDB");
    setting.bassBoostIMDDB = reader.number("bassBoostIMDDB");
    setting.cpuDeltaPercent = reader.number("cpuDeltaPercent");
    // These three flags are independent stored values; decoding does not derive them from the
    // numbers above.
    setting.transparentBelowFullScale = reader.boolean("transparentBelowFullScale");
    setting.lowLatency = reader.boolean("lowLatency");
    setting.cleanWhenEngaged = reader.boolean("cleanWhenEngaged");
    if (reader.error)
        return std::unexpected(*reader.error);
    return setting;
}

// The settings are written as an array, so their order survives a round trip, while the remaining
// values describe the evaluation as a whole.
Json LimiterReport::toJson() const
{
    return Json{{"settings", listJson(settings)},
                {"hardClipSineTHDDB", hardClipSineTHDDB},
                {"hardClipBassBoostIMDDB", hardClipBassBoostIMDDB},
                {"capSinePeakDBFS", capSinePeakDBFS},
                {"capBassBoostPeakDBFS", capBassBoostPeakDBFS},
                {"capBassBoostIMDDB", capBassBoostIMDDB},
                {"referenceCPUPercent", referenceCPUPercent},
                {"transparent", transparent},
                {"ship", ship},
                {"decision", decision}};
}

// If the third setting has a bad number, Setting::fromJson returns the error, list() stops there,
// Reader keeps it and the test at the end rejects the report, although the first two settings were
// readable.
std::expected<LimiterReport, DecodingError> LimiterReport::fromJson(const Json& json)
{
    if (auto object = JsonFields::requireObject(json, "LimiterReport"); !object)
        return std::unexpected(object.error());
    Reader reader{json, {}};
    LimiterReport report;
    report.settings = reader.records<Setting>("settings");
    report.hardClipSineTHDDB = reader.number("hardClipSineTHDDB");
    report.hardClipBassBoostIMDDB = reader.number("hardClipBassBoostIMDDB");
    report.capSinePeakDBFS = reader.number("capSinePeakDBFS");
    report.capBassBoostPeakDBFS = reader.number("capBassBoostPeakDBFS");
    report.capBassBoostIMDDB = reader.number("capBassBoostIMDDB");
    report.referenceCPUPercent = reader.number("referenceCPUPercent");
    report.transparent = reader.boolean("transparent");
    // Read back like any other field, without comparing it with transparent or with the flags of
    // the settings.
    report.ship = reader.boolean("ship");
    report.decision = reader.string("decision");
    if (reader.error)
        return std::unexpected(*reader.error);
    return report;
}

} // namespace audio::EQMeasurement
