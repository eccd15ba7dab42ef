// The account of one feed refresh run: revisions, catalogue changes against the published feed,
// streams left out or failing, followed accounts, lint errors and warnings, discovery and the
// daily lists, and the catalogue tool's searches and judge requests. Pure values.
//
// JSON (nlohmann): every member under its field name, absent optionals left out; on reading every
// non-optional member is required, those with defaults included, and a wrong JSON type fails the
// whole record. Dates are strict "YYYY-MM-DDTHH:MM:SSZ".
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Catalog/Curation/JudgeVerdict.hpp"
#include "Catalog/Curation/RecordJSON.hpp"

namespace curation {

struct FeedRefreshReport {
    struct Follow {
        std::string key;
        bool listed = false;
        std::vector<std::string> picked;
        // Why the account was not listed this run.
        std::optional<std::string> error;
        // Reason to the number of uploads passed over for it.
        std::map<std::string, std::int64_t> skipped;

        nlohmann::json encode() const;
        static std::expected<Follow, RecordDecodeError> decode(const nlohmann::json& json);
        bool operator==(const Follow&) const = default;
    };

    struct Dropped {
        std::string id;
        std::string genre;
        // Hand-picked in a genre file.
        bool curated = false;
        std::string reason;
        std::chrono::sys_seconds failingSince{};

        nlohmann::json encode() const;
        static std::expected<Dropped, RecordDecodeError> decode(const nlohmann::json& json);
        bool operator==(const Dropped&) const = default;
    };

    struct Discovered {
        std::string genre;
        std::int64_t picks = 0;
        std::int64_t pool = 0;
        std::vector<std::string> added;
        // Stream id to why it left the picks.
        std::map<std::string, std::string> removed;

        nlohmann::json encode() const;
        static std::expected<Discovered, RecordDecodeError> decode(const nlohmann::json& json);
        bool operator==(const Discovered&) const = default;
    };

    struct Listed {
        std::string genre;
        std::int64_t streams = 0;
        std::int64_t pool = 0;
        // Never listed before.
        std::int64_t fresh = 0;

        nlohmann::json encode() const;
        static std::expected<Listed, RecordDecodeError> decode(const nlohmann::json& json);
        bool operator==(const Listed&) const = default;
    };

    struct Search {
        std::int64_t searches = 0;
        std::int64_t results = 0;
        std::vector<std::string> failed;
        // Reason to the number of results not sent to the judge for it.
        std::map<std::string, std::int64_t> skipped;

        nlohmann::json encode() const;
        static std::expected<Search, RecordDecodeError> decode(const nlohmann::json& json);
        bool operator==(const Search&) const = default;
    };

    struct Judge {
        std::string model;
        std::int64_t sent = 0;
        std::int64_t verdicts = 0;
        std::int64_t approved = 0;
        std::vector<std::string> failed;
        JudgeUsage usage;
        // Dollars; absent when the model has no price.
        std::optional<double> cost;

        Judge() = default;
        explicit Judge(std::string model)
            : model(std::move(model))
        {
        }

        nlohmann::json encode() const;
        static std::expected<Judge, RecordDecodeError> decode(const nlohmann::json& json);
        bool operator==(const Judge&) const = default;
    };

    std::int64_t revision = 0;
    std::optional<std::int64_t> previousRevision;
    bool publish = false;
    std::int64_t streams = 0;
    std::int64_t genres = 0;
    std::vector<std::string> added;
    std::vector<std::string> removed;
    std::vector<Dropped> dropped;
    std::map<std::string, std::string> failing;
    std::vector<Follow> follows;
    std::vector<std::string> invalidFollows;
    std::int64_t checked = 0;
    // Of those, the checks that ended without a verdict (an engine that could not run, an
    // answer that tells nothing): they change no health record.
    std::int64_t unknown = 0;
    std::vector<std::string> warnings;
    std::vector<std::string> errors;
    std::vector<Discovered> discovery;
    std::vector<Listed> lists;
    std::vector<std::string> invalidDiscover;
    std::optional<Search> search;
    std::optional<Judge> judge;

    nlohmann::json encode() const;
    static std::expected<FeedRefreshReport, RecordDecodeError> decode(const nlohmann::json& json);

    // The summary for the people who keep the catalogue.
    std::string markdown() const;

    bool operator==(const FeedRefreshReport&) const = default;
};

} // namespace curation
