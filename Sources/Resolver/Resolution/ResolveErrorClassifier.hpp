// Reading the engine's standard error: the classified failure of a run, the line that names the
// failure, and the warning lines.
//
//   classify("ERROR: [youtube] x: Sign in to confirm you’re not a bot", exited(1), false, 1, 812)
//       -> botCheck/notABot, message the ERROR line unchanged
//
// A fixed, ordered table of phrase rules is matched against the error line first, then against
// the whole text; the first rule wins. Matching is one pass over the text (standard error may be
// as large as the 32 MiB output limit). Pure and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Subprocess.hpp"
#include "Resolver/Resolution/ResolveFailure.hpp"

namespace resolver::ResolveErrorClassifier {

ResolveFailure classify(std::string_view stderrText, std::optional<core::Termination> termination, bool timedOut,
                        int tier, double elapsedMs);

// The last line that begins with "ERROR:", else the last non-blank line, trimmed; or "".
std::string errorLine(std::string_view stderrText);

// Lines that begin with "WARNING:", untrimmed, in order.
std::vector<std::string> warnings(std::string_view stderrText);

// U+2019 as "'", then the Unicode default lower-case mapping.
std::string lowered(std::string_view text);

// Every phrase of the rule table, one per line, for comparing with other matchers.
std::vector<std::string> phrases();

} // namespace resolver::ResolveErrorClassifier
