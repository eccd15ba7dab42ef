#include "CatalogTool/CatalogTool.hpp"

#include "Catalog/Coverage.hpp"
#include "Catalog/Curation/CatalogBuilder.hpp"
#include "Catalog/Curation/CatalogLint.hpp"
#include "Catalog/Curation/CatalogSource.hpp"
#include "Catalog/Curation/FeedRefresh.hpp"
#include "Core/AtomicFile.hpp"
#include "Core/FileBytes.hpp"
#include "Core/Iso8601.hpp"
#include "Core/Json.hpp"
#include "Core/Numbers.hpp"

#include <algorithm>
#include <chrono>
#include <optional>

namespace catalogtool::CatalogTool {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view prefix = "catalog-tool: ";

Outcome usageError(std::string_view message)
{
    return {2, {}, std::string(prefix) + std::string(message) + "\n" + std::string(usage)};
}

Outcome failure(std::string_view message)
{
    return {1, {}, std::string(prefix) + std::string(message) + "\n"};
}

// A command's words after its name: the values of the options it knows, and the rest in order.
struct Words {
    std::optional<std::string> now;
    std::optional<std::string> published;
    std::optional<std::string> report;
    std::optional<std::string> maxExpiryDays;
    bool offline = false;
    std::vector<std::string> positional;
};

// The options each command takes; the last one is a flag without a value.
struct CommandOptions {
    std::vector<std::string_view> values;
    bool takesOffline = false;
};

CommandOptions commandOptions(std::string_view command)
{
    if (command == "lint")
        return {{"--now"}, false};
    if (command == "refresh")
        return {{"--now", "--published", "--report"}, true};
    if (command == "vet")
        return {{"--now", "--max-expiry-days", "--published"}, false};
    return {};
}

std::optional<std::string>* optionSlot(Words& words, std::string_view option)
{
    if (option == "--now")
        return &words.now;
    if (option == "--published")
        return &words.published;
    if (option == "--report")
        return &words.report;
    if (option == "--max-expiry-days")
        return &words.maxExpiryDays;
    return nullptr;
}

std::expected<Words, Outcome> parseWords(const std::vector<std::string>& arguments)
{
    const auto options = commandOptions(arguments[0]);
    Words words;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        const bool known = std::find(options.values.begin(), options.values.end(), word) != options.values.end();
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            words.positional.push_back(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else if (known) {
            if (i + 1 >= arguments.size())
                return std::unexpected(usageError(word == "--now" ? "--now needs a date" : word + " needs a value"));
            *optionSlot(words, word) = arguments[++i];
        } else if (options.takesOffline && word == "--offline") {
            words.offline = true;
        } else {
            return std::unexpected(usageError("unknown option " + word + " for " + arguments[0]));
        }
    }
    return words;
}

// The folder as the user named it, for messages, and as the tool opens it.
struct Folder {
    std::string shown;
    fs::path path;

    std::string show(std::string_view name) const
    {
        return shown.empty() ? std::string(name) : (fs::path(shown) / name).string();
    }
};

Folder folder(const std::vector<std::string>& positional, std::size_t index, const fs::path& workingDirectory)
{
    if (index >= positional.size())
        return {{}, workingDirectory};
    return {positional[index], workingDirectory / positional[index]};
}

Outcome build(const Folder& dir)
{
    auto source = curation::CatalogSource::load(dir.path);
    if (!source)
        return failure(source.error().description());
    auto text = curation::CatalogBuilder::build(*source);
    if (!text)
        return failure(text.error().description());
    const fs::path target = dir.path / curation::CatalogSource::feedFile;
    // An unchanged feed keeps its file, date and inode.
    if (auto stored = core::FileBytes::read(target); stored && *stored == *text)
        return {};
    if (auto written = core::AtomicFile::write(target, *text); !written)
        return failure("cannot write " + dir.show(curation::CatalogSource::feedFile) + ": "
                       + written.error().message());
    return {};
}

Outcome split(const std::string& feedArgument, const Folder& dir, const fs::path& workingDirectory)
{
    auto bytes = core::FileBytes::read(workingDirectory / feedArgument);
    if (!bytes)
        return failure("cannot read " + feedArgument + ": " + bytes.error().message());
    auto source = curation::CatalogBuilder::split(*bytes);
    if (!source)
        return failure(source.error().description());
    if (auto written = source->write(dir.path); !written)
        return failure("cannot write " + (dir.shown.empty() ? std::string(".") : dir.shown) + ": "
                       + written.error().message());
    return {};
}

Outcome lint(const Folder& dir, core::Date now)
{
    auto source = curation::CatalogSource::load(dir.path);
    if (!source)
        return failure(source.error().description());
    std::optional<std::string> stored;
    const fs::path feed = dir.path / curation::CatalogSource::feedFile;
    std::error_code error;
    if (fs::exists(feed, error)) {
        auto bytes = core::FileBytes::read(feed);
        if (!bytes)
            return failure("cannot read " + dir.show(curation::CatalogSource::feedFile) + ": "
                           + bytes.error().message());
        stored = std::move(*bytes);
    }
    const auto issues = curation::CatalogLint::lint(*source, stored, catalog::CoverageRule::release(), now);
    Outcome outcome;
    for (const auto& issue : issues)
        outcome.standardOutput += issue.description() + "\n";
    const bool failed = std::any_of(issues.begin(), issues.end(), [](const auto& issue) { return issue.isError(); });
    outcome.status = failed ? 1 : 0;
    return outcome;
}

std::expected<std::chrono::sys_seconds, Outcome> commandTime(const Words& words, const core::TimeSource& clock)
{
    if (!words.now)
        return std::chrono::floor<std::chrono::seconds>(clock.now());
    auto parsed = core::Iso8601::parseSeconds(*words.now);
    if (!parsed)
        return std::unexpected(usageError("--now needs a date such as 2026-12-13T10:00:00Z, not " + *words.now));
    return *parsed;
}

// A file that may be missing: its bytes, nothing when it does not exist, or the failure.
std::expected<std::optional<std::string>, Outcome> optionalFile(const fs::path& path, const std::string& shown)
{
    std::error_code error;
    if (!fs::exists(path, error))
        return std::optional<std::string>{};
    auto bytes = core::FileBytes::read(path);
    if (!bytes)
        return std::unexpected(failure("cannot read " + shown + ": " + bytes.error().message()));
    return std::optional<std::string>{std::move(*bytes)};
}

struct PublishedFile {
    std::string shown;
    fs::path path;
};

PublishedFile publishedFile(const Words& words, const Folder& dir, const fs::path& workingDirectory)
{
    if (words.published)
        return {*words.published, workingDirectory / *words.published};
    return {dir.show("published/feed.json"), dir.path / "published" / "feed.json"};
}

std::optional<std::string> writeFile(const fs::path& path, const std::string& shown, std::string_view bytes)
{
    std::error_code error;
    if (path.has_parent_path())
        fs::create_directories(path.parent_path(), error);
    if (error)
        return "cannot write " + shown + ": " + error.message();
    if (auto written = core::AtomicFile::write(path, bytes); !written)
        return "cannot write " + shown + ": " + written.error().message();
    return std::nullopt;
}

Outcome refresh(const Words& words, const Folder& dir, const fs::path& workingDirectory, std::chrono::sys_seconds now)
{
    auto source = curation::CatalogSource::load(dir.path);
    if (!source)
        return failure(source.error().description());
    const auto stateName = dir.show("state.json");
    auto stateBytes = optionalFile(dir.path / "state.json", stateName);
    if (!stateBytes)
        return stateBytes.error();
    curation::RefreshState state;
    if (*stateBytes) {
        auto decoded = curation::RefreshState::decode(**stateBytes);
        if (!decoded)
            return failure("state.json: " + decoded.error().description());
        state = std::move(*decoded);
    }
    auto blocked = source->blocklist();
    if (!blocked)
        return failure("blocked.json: " + blocked.error().message);
    const auto published = publishedFile(words, dir, workingDirectory);
    auto previous = optionalFile(published.path, published.shown);
    if (!previous)
        return previous.error();

    // The listings, probes, searches and the judge are not run yet: the run gets none of them,
    // with or without --offline.
    curation::FeedRefreshInput input(std::move(*source), std::move(state), std::move(*previous), {}, {}, now);
    input.blocked = std::move(*blocked);
    const auto output = curation::FeedRefresh::run(input);
    const bool hasErrors = !output.report.errors.empty();

    Outcome outcome;
    outcome.standardOutput = output.report.markdown();
    outcome.status = hasErrors ? 1 : 0;
    std::optional<std::string> problem;
    if (output.publish)
        problem = writeFile(published.path, published.shown, output.feed);
    if (!hasErrors && !problem) {
        auto encoded = output.state.encoded();
        problem = encoded ? writeFile(dir.path / "state.json", stateName, *encoded)
                          : "cannot write " + stateName + ": " + core::description(encoded.error());
    }
    if (words.report) {
        auto json =
            core::Json::write(output.report.encode(), core::JsonWriteOptions{.escapeSlash = false, .indented = true});
        const auto shown = *words.report;
        auto reportProblem = json ? writeFile(workingDirectory / shown, shown, *json + "\n")
                                  : "cannot write " + shown + ": " + core::description(json.error());
        if (!problem)
            problem = std::move(reportProblem);
    }
    if (problem) {
        outcome.status = 1;
        outcome.standardError = std::string(prefix) + *problem + "\n";
    }
    return outcome;
}

Outcome vet(const Words& words, const std::string& feedArgument, const Folder& dir, const fs::path& workingDirectory,
            std::chrono::sys_seconds now)
{
    std::int64_t maxExpiryDays = 182;
    if (words.maxExpiryDays) {
        auto days = core::Numbers::parseInt(*words.maxExpiryDays);
        if (!days || *days < 0 || *days > 100'000)
            return usageError("--max-expiry-days needs a number of days, not " + *words.maxExpiryDays);
        maxExpiryDays = *days;
    }
    auto feed = core::FileBytes::read(workingDirectory / feedArgument);
    if (!feed)
        return failure("cannot read " + feedArgument + ": " + feed.error().message());
    auto source = curation::CatalogSource::load(dir.path);
    if (!source)
        return failure(source.error().description());
    const auto published = publishedFile(words, dir, workingDirectory);
    auto previous = optionalFile(published.path, published.shown);
    if (!previous)
        return previous.error();
    auto state = optionalFile(dir.path / "state.json", dir.show("state.json"));
    if (!state)
        return state.error();
    const auto problems = curation::FeedRefresh::vet(*feed, *source, *previous, *state, now, maxExpiryDays);
    Outcome outcome;
    for (const auto& problem : problems)
        outcome.standardOutput += problem + "\n";
    outcome.status = problems.empty() ? 0 : 1;
    return outcome;
}

} // namespace

Outcome run(const std::vector<std::string>& arguments, const fs::path& workingDirectory, const core::TimeSource& clock)
{
    if (arguments.empty())
        return usageError("no command");
    const std::string& command = arguments.front();
    if (command == "help" || command == "--help" || command == "-h")
        return {0, std::string(usage), {}};
    if (command != "build" && command != "split" && command != "lint" && command != "refresh" && command != "vet")
        return usageError("unknown command " + command);

    auto words = parseWords(arguments);
    if (!words)
        return words.error();
    const auto& positional = words->positional;

    if (command == "build") {
        if (positional.size() > 1)
            return usageError("build takes one folder");
        return build(folder(positional, 0, workingDirectory));
    }
    if (command == "split") {
        if (positional.size() != 2)
            return usageError("split takes a feed file and a folder");
        return split(positional[0], folder(positional, 1, workingDirectory), workingDirectory);
    }
    if (command == "refresh" || command == "vet") {
        auto now = commandTime(*words, clock);
        if (!now)
            return now.error();
        if (command == "refresh") {
            if (positional.size() > 1)
                return usageError("refresh takes one folder");
            return refresh(*words, folder(positional, 0, workingDirectory), workingDirectory, *now);
        }
        if (positional.empty() || positional.size() > 2)
            return usageError("vet takes a feed file and a folder");
        return vet(*words, positional[0], folder(positional, 1, workingDirectory), workingDirectory, *now);
    }
    if (positional.size() > 1)
        return usageError("lint takes one folder");
    core::Date now;
    if (words->now) {
        auto parsed = core::Iso8601::parse(*words->now, core::Iso8601::ParseMode::strict);
        if (!parsed)
            return usageError("--now needs a date such as 2026-12-13T10:00:00Z, not " + *words->now);
        now = *parsed;
    } else {
        now = std::chrono::floor<std::chrono::seconds>(clock.now());
    }
    return lint(folder(positional, 0, workingDirectory), now);
}

} // namespace catalogtool::CatalogTool
