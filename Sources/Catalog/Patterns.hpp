// Hand-written whole-text matchers for the catalogue's validation patterns (ASCII only; no case
// folding). Each function names the pattern it stands for.
#pragma once

#include <string_view>

namespace catalog::Patterns {

// "[A-Za-z0-9_-]{11}": a video id.
bool isVideoID(std::string_view text);

// "@[A-Za-z0-9._-]{3,30}": a channel handle with its "@".
bool isHandle(std::string_view text);

// "UC[A-Za-z0-9_-]{22}": a channel id.
bool isChannelID(std::string_view text);

// "[a-z0-9_-]+\/[a-z0-9_-]+": an audio-site account and track.
bool isSoundCloudRef(std::string_view text);

// "[A-Za-z0-9_-]+\/[A-Za-z0-9_-]+": a mix-site user and mix.
bool isMixcloudRef(std::string_view text);

// "[a-z0-9]+(-[a-z0-9]+)*": lower-case letters and digits in runs joined by single hyphens.
bool isHyphenatedWords(std::string_view text);

// "[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?": one DNS label.
bool isHostLabel(std::string_view text);

// "[a-z]{2,63}|xn--[a-z0-9-]{1,59}": the last label of a host name.
bool isTopLabel(std::string_view text);

} // namespace catalog::Patterns
