// Where the production feed lives. The host is a build setting (VARDLE_FEED_HOST); the
// environment cannot redirect the player to another feed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Core/TimeSource.hpp"

namespace feeds::FeedEndpoint {

inline constexpr std::string_view environmentKey = "VARDLE_FEED_URL";
inline constexpr bool allowsLoopbackHTTP = false;

// "https://<host>/feed.json".
const std::string& production();

// Always the production URL: environmentKey is named but not honoured.
std::string resolve(const core::Environment& environment);
bool isSwitchedOff(const core::Environment& environment);

// The feed URL's path plus ".sig", without query and fragment; none when the URL does not split
// or its path is empty or ends in "/".
std::optional<std::string> signatureURL(std::string_view feedURL);

} // namespace feeds::FeedEndpoint
