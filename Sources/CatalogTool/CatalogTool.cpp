#include "CatalogTool/CatalogTool.hpp"

#include "Catalog/Coverage.hpp"
#include "Catalog/Curation/CatalogBuilder.hpp"
#include "Catalog/Curation/CatalogLint.hpp"
#include "Catalog/Curation/CatalogSource.hpp"
#include "Core/AtomicFile.hpp"
#include "Core/FileBytes.hpp"
#include "Core/Iso8601.hpp"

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
    std::vector<std::string> positional;
};

std::expected<Words, Outcome> parseWords(const std::vector<std::string>& arguments, bool takesNow)
{
    Words words;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            words.positional.push_back(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else if (takesNow && word == "--now") {
            if (i + 1 >= arguments.size())
                return std::unexpected(usageError("--now needs a date"));
            words.now = arguments[++i];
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

} // namespace

Outcome run(const std::vector<std::string>& arguments, const fs::path& workingDirectory, const core::TimeSource& clock)
{
    if (arguments.empty())
        return usageError("no command");
    const std::string& command = arguments.front();
    if (command == "help" || command == "--help" || command == "-h")
        return {0, std::string(usage), {}};
    if (command != "build" && command != "split" && command != "lint")
        return usageError("unknown command " + command);

    auto words = parseWords(arguments, command == "lint");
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
