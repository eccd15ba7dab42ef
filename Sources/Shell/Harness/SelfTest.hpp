// The playback self-test (--selftest [--play <path|URL>] [--seconds S] [--fixture <path>] [--json]):
// the data folder's "selftest.txt", then a silent run of a file through libmpv, the pull driver
// and the audio engine. Uses no profile folder; the only file it may write is the ramp fixture in
// a private per-user folder.
#pragma once

#include "Feeds/BundledFeed.hpp"
#include "Shell/Harness/SelfTestReport.hpp"

#include <optional>
#include <string>
#include <vector>

namespace shell::SelfTest {

// The longest run "--seconds" may ask for.
inline constexpr double maximumSeconds = 86'400;

// The full argument list, program path included. Never fails: every problem is in the report.
// Main thread; makes the application object when there is none.
SelfTestReport run(const std::vector<std::string>& arguments);

// The data folder's "selftest.txt" holds "vardle resources ok": installed (<prefix>/bin/vardle),
// <prefix>/share/quillbox; in the build tree, <build>/Resources.
SelfTestReport::Resources checkResources(const feeds::ApplicationPackage& package);

// The argument after the first occurrence of `option`; none when absent or last.
std::optional<std::string> value(const std::string& option, const std::vector<std::string>& arguments);

// "--seconds" when it is a finite, non-negative number (at most maximumSeconds), else `fallback`.
double seconds(const std::vector<std::string>& arguments, double fallback);

} // namespace shell::SelfTest
