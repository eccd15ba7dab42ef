// The records the equalizer measurement harness and the limiter evaluation hand back.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Audio/DecodingError.hpp"

namespace audio::EQMeasurement {

// Four decimal places, halves away from zero; NaN and infinities unchanged.
double round4(double value);

// One verdict with the numbers behind it. A default-built record counts as failed until pass is
// set. Equality compares the doubles exactly, so a record with a NaN reading does not even equal
// itself.
struct Check {
    std::string name;
    double expected = 0;
    double measured = 0;
    double tolerance = 0;
    std::string kind;
    bool pass = false;

    // The verdict is taken on the unrounded value; NaN fails.
    static Check within(std::string name, double measured, double expected, double tolerance);
    // Takes a bound and no tolerance, for readings where anything lower is as good, such as
    // channel leakage or a worst error.
    static Check atMost(std::string name, double measured, double limit);

    nlohmann::json toJson() const;
    static std::expected<Check, DecodingError> fromJson(const nlohmann::json& json);
    bool operator==(const Check&) const = default;
};

struct GateReport {
    std::string mode = "offline";
    std::vector<Check> gates;
    std::vector<Check> extra;
    // Length of audio rendered, not time taken: offlineGates divides the rig's frame count by the
    // sample rate.
    double renderedSeconds = 0;

    // Every check of both lists passed.
    bool ok() const;

    nlohmann::json toJson() const;
    static std::expected<GateReport, DecodingError> fromJson(const nlohmann::json& json);
    bool operator==(const GateReport&) const = default;
};

// Each end of the equalizer holds one curve per filter variant; the two maps are keyed by that
// curve's variant text.
struct ShelfABReport {
    struct Curve {
        std::string variant;
        std::vector<std::vector<double>> points; // [frequency Hz, gain dB]

        nlohmann::json toJson() const;
        static std::expected<Curve, DecodingError> fromJson(const nlohmann::json& json);
        bool operator==(const Curve&) const = default;
    };

    std::vector<Curve> band0;
    std::vector<Curve> band9;
    std::map<std::string, double> band0SubBassMeanDB;
    std::map<std::string, double> band9AirMeanDB;
    std::string decision;

    nlohmann::json toJson() const;
    static std::expected<ShelfABReport, DecodingError> fromJson(const nlohmann::json& json);
    bool operator==(const ShelfABReport&) const = default;
};

// Each Setting holds one attack and release pair; the fields after the list are baselines shared
// by them all.
struct LimiterReport {
    struct Setting {
        double attackSeconds = 0;
        double releaseSeconds = 0;
        double reportedLatencyMs = 0;
        double measuredLatencyMs = 0;
        // The keys are levels formatted as text, so the map orders them by character and not by
        // loudness.
        std::map<std::string, double> nullDepthDBByPeakDBFS;
        double sineOverPeakDBFS = 0;
        double sineOverGainReductionDB = 0;
        double bassBoostIMDDB = 0;
        // Percentage points against the rig without a limiter; timing noise can make it negative.
        double cpuDeltaPercent = 0;
        bool transparentBelowFullScale = false;
        bool lowLatency = false;
        bool cleanWhenEngaged = false;

        nlohmann::json toJson() const;
        static std::expected<Setting, DecodingError> fromJson(const nlohmann::json& json);
        bool operator==(const Setting&) const = default;
    };

    std::vector<Setting> settings;
    double hardClipSineTHDDB = 0;
    double hardClipBassBoostIMDDB = 0;
    double capSinePeakDBFS = 0;
    double capBassBoostPeakDBFS = 0;
    double capBassBoostIMDDB = 0;
    double referenceCPUPercent = 0;
    // True once a single setting passes all three of its flags; ship also asks that setting to
    // keep within the CPU allowance.
    bool transparent = false;
    bool ship = false;
    std::string decision;

    nlohmann::json toJson() const;
    static std::expected<LimiterReport, DecodingError> fromJson(const nlohmann::json& json);
    bool operator==(const LimiterReport&) const = default;
};

} // namespace audio::EQMeasurement
