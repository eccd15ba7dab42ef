// Sends the day's judging queue to the language-model service, batch by batch, and gathers the
// verdicts. The access key goes only into its request header: never into a message, the report
// or a log. Runs on the main thread (waits on its own event loop).
#pragma once

#include "Catalog/Curation/DiscoveryCandidate.hpp"
#include "Catalog/Curation/DiscoveryJudge.hpp"
#include "Catalog/Curation/FeedRefreshReport.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace catalogtool::JudgeClient {

inline constexpr std::string_view defaultBaseURL = "https://api.anthropic.com";
inline constexpr const char* versionHeader = "anthropic-version";
inline constexpr const char* betaHeader = "anthropic-beta";
inline constexpr const char* keyHeader = "x-api-key";

inline constexpr std::string_view noKey = "no judge key is configured (VARDLE_JUDGE_KEY)";
inline constexpr std::string_view notHTTPS = "VARDLE_JUDGE_URL must be an https URL";
inline constexpr std::int64_t replyLimit = 8 * 1024 * 1024;

// https, or http to 127.0.0.1 or ::1 only.
bool acceptsBaseURL(std::string_view url);

struct Settings {
    // Without a trailing "/".
    std::string baseURL;
    std::optional<std::string> key;
    std::string model;
    // "http://host:port"; not used for a loopback service.
    std::optional<std::string> proxy;
};

struct Outcome {
    // By candidate stream id.
    curation::DiscoveryJudge::Verdicts verdicts;
    curation::FeedRefreshReport::Judge report;
};

// `queue` holds candidates with canonical refs, `genres` the genre ids the rules offer.
Outcome judge(const Settings& settings, const std::vector<curation::DiscoveryCandidate>& queue,
              const std::string& system, const std::vector<std::string>& genres);

} // namespace catalogtool::JudgeClient
