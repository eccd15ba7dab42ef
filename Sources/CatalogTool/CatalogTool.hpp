// The maintainer's catalogue tool: build, split, lint, refresh and vet a catalogue source folder.
//
//   catalog-tool build [--online] [<dir>]       writes <dir>/feed.json from the source files; with
//                                               --online first adds verified digests of missing pins
//   catalog-tool split <feed.json> <dir>        writes the source files of a feed
//   catalog-tool lint [--now <date>] [<dir>]    prints one issue per line
//   catalog-tool refresh [--offline] [--engine <path>] [--now <date>] [--published <file>]
//                        [--report <file>] [--judge-limit <n>] [--judge-model <id>] [<dir>]
//                                               one refresh run: publishes the feed (default
//                                               <dir>/published/feed.json) when it changed, writes
//                                               <dir>/state.json, prints the report as Markdown.
//                                               Unless --offline, it first probes stream health,
//                                               lists followed accounts and runs the discovery
//                                               searches with the resolver engine (--engine, else
//                                               the player's installed one) and the Mixcloud API
//                                               (VARDLE_MIXCLOUD_API_URL), then sends at most
//                                               --judge-limit (200) results to the judge service
//                                               (VARDLE_JUDGE_URL, key from VARDLE_JUDGE_KEY only)
//   catalog-tool vet [--now <date>] [--max-expiry-days <n>] [--published <file>] <feed.json> [<dir>]
//                                               prints one problem of a proposed feed per line
//
// <dir> defaults to the working folder. Exit status 0 on success, 1 when a lint finds an error or a
// file cannot be read, built or written, 2 on a usage error. The tool's own messages start
// "catalog-tool: ". Runs on the main thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Core/TimeSource.hpp"

namespace catalogtool {

struct Outcome {
    int status = 0;
    // Written to standard output and standard error, each in one write.
    std::string standardOutput;
    std::string standardError;
    bool operator==(const Outcome&) const = default;
};

namespace CatalogTool {

inline constexpr std::string_view usage =
    "usage: catalog-tool build [--online] [<dir>]\n"
    "       catalog-tool split <feed.json> <dir>\n"
    "       catalog-tool lint [--now <date>] [<dir>]\n"
    "       catalog-tool refresh [--offline] [--engine <path>] [--now <date>] [--published <file>] "
    "[--report <file>]\n"
    "                            [--judge-limit <n>] [--judge-model <id>] [<dir>]\n"
    "       catalog-tool vet [--now <date>] [--max-expiry-days <n>] [--published "
    "<file>] <feed.json> [<dir>]\n";

// `arguments` without the program name; relative paths are taken from `workingDirectory`. The
// clock is read once, only by lint, refresh and vet without --now. `engineKey`, an ASCII-armoured
// public key, must have signed the checksum lists build --online fetches; the program passes
// resolver::EngineSigningKey::builtIn().
Outcome run(const std::vector<std::string>& arguments, const std::filesystem::path& workingDirectory,
            const core::TimeSource& clock, std::string_view engineKey);

} // namespace CatalogTool

} // namespace catalogtool
