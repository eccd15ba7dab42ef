// Reads the song lookup service's answer into a recognition. Pure: outside bytes in, a value out.
#pragma once

#include <string_view>

#include "Shell/SongID/SongRecognition.hpp"

namespace shell::SongLookupAnswer {

// 401, 403 or the invalid-key error: unavailable; "ok" without a titled recording: noMatch;
// anything else that is not a match: failed. Never throws.
SongRecognition classify(int status, std::string_view body);

} // namespace shell::SongLookupAnswer
