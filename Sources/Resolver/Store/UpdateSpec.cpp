/*
 * Decides whether a release's lock lines hold this platform at an older or fixed tag. parse()
 * turns the file into locks in file order, and lockedTag() walks them against a platform
 * identifier. That identifier comes either from the engine's own verbose output, through
 * identifier(), or is put together from system facts by synthesizedIdentifier(), so both must have
 * the same shape for the patterns to match.
 */
#include "Resolver/Store/UpdateSpec.hpp"

#include <memory>

#include <gnu/libc-version.h>
#include <sys/utsname.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "Resolver/Store/EngineText.hpp"
#include "Resolver/Store/EngineVersion.hpp"

namespace resolver {
namespace {

// Splits at single spaces, keeping empty fields, at most `maxSplits` times.
std::vector<std::string_view> fields(std::string_view line, std::size_t maxSplits)
{
    // The last field takes the whole remainder, which lets a pattern contain spaces: with three
    // splits, "lockV2 a/b 2025.01.02 x y" gives "lockV2", "a/b", "2025.01.02" and "x y".
    std::vector<std::string_view> result;
    while (result.size() < maxSplits) {
        const auto space = line.find(' ');
        if (space == std::string_view::npos)
            break;
        result.push_back(line.substr(0, space));
        line.remove_prefix(space + 1);
    }
    result.push_back(line);
    return result;
}

bool matchesAtStart(const std::string& pattern, std::string_view identifier)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, parseError, status));
    if (U_FAILURE(status) || !compiled)
        return false;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(status));
    if (U_FAILURE(status) || !matcher)
        return false;
    // The matcher refers to this string and to the compiled pattern without copying them, so both
    // must outlive it.
    const auto text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(identifier.data(), static_cast<std::int32_t>(identifier.size())));
    matcher->reset(text);
    matcher->setTimeLimit(UpdateSpec::matchTimeLimit, status);
    if (U_FAILURE(status))
        return false;
    // lookingAt() anchors the match at the start but not at the end, so the pattern "linux_dir"
    // matches "linux_dir Python".
    const bool matched = matcher->lookingAt(status);
    // A time-out or stack overflow is no match.
    return U_SUCCESS(status) && matched;
}

bool isVariantCharacter(char32_t c)
{
    return c == U'_' || u_isalpha(static_cast<UChar32>(c)) || u_isdigit(static_cast<UChar32>(c));
}

} // namespace

UpdateSpec UpdateSpec::parse(std::string_view text)
{
    UpdateSpec spec;
    const auto lines = EngineText::lines(text);
    // The format is settled in a pass of its own, because a "lockV2" line may come after plain
    // "lock" lines, and those are ignored once the file is version 2.
    for (const auto line : lines)
        if (line.starts_with("lockV2 "))
            spec.isVersion2 = true;

    for (const auto line : lines) {
        if (spec.isVersion2) {
            const auto parts = fields(line, 3);
            if (parts.size() == 4 && parts[0] == "lockV2")
                spec.locks.push_back({std::string(parts[1]), std::string(parts[2]), std::string(parts[3])});
        } else {
            const auto parts = fields(line, 2);
            if (parts.size() == 3 && parts[0] == "lock")
                spec.locks.push_back({std::nullopt, std::string(parts[1]), std::string(parts[2])});
        }
    }
    return spec;
}

std::optional<std::string> UpdateSpec::lockedTag(std::string_view identifier, std::string_view repo) const
{
    for (const auto& lock : locks) {
        if (isVersion2 && (!lock.repo || *lock.repo != repo))
            continue;
        if (!matchesAtStart(lock.pattern, identifier))
            continue;
        // A matching lock with an invalid tag does not end the search; a later lock can still
        // apply.
        if (EngineVersion::isValid(lock.tag))
            return lock.tag;
    }
    return std::nullopt;
}

std::optional<std::string> UpdateSpec::identifier(std::string_view verboseOutput)
{
    constexpr std::string_view versionPrefix = "[debug] yt-dlp version ";
    constexpr std::string_view pythonPrefix = "[debug] Python ";
    std::optional<std::string> variant;
    std::optional<std::string> system;
    for (const auto rawLine : EngineText::lines(verboseOutput)) {
        const auto line = EngineText::trimHorizontal(rawLine);
        // Having both brackets guarantees that rfind() succeeds and that the length computed below
        // cannot underflow: for a line ending in "(linux_dir)" it is the nine characters between
        // them.
        if (line.starts_with(versionPrefix) && line.ends_with(')') && line.find('(') != std::string_view::npos) {
            const auto open = line.rfind('(');
            const auto inside = line.substr(open + 1, line.size() - open - 2);
            bool valid = !inside.empty();
            for (std::size_t offset = 0; valid && offset < inside.size();)
                valid = isVariantCharacter(EngineText::next(inside, offset));
            // An invalid variant leaves an earlier one in place; among several valid lines the
            // last wins, as it does for the Python line.
            if (valid)
                variant = std::string(inside);
        } else if (line.starts_with(pythonPrefix)) {
            // Drops the eight characters of "[debug] " and keeps the text from "Python" on.
            system = std::string(line.substr(8));
        }
    }
    if (!variant || !system)
        return std::nullopt;
    return *variant + " " + *system;
}

std::string UpdateSpec::synthesizedIdentifier(std::string_view kernelRelease, std::string_view machine,
                                              std::string_view glibcVersion)
{
    const std::string variant = machine == "aarch64" ? "linux_aarch64_dir" : "linux_dir";
    std::string result = variant;
    result += " Python (CPython ";
    result += machine;
    result += " 64bit) - Linux-";
    result += kernelRelease;
    result += "-";
    result += machine;
    result += "-with-glibc";
    result += glibcVersion;
    return result;
}

std::string UpdateSpec::systemIdentifier()
{
    struct utsname name { };
    // If uname() fails the release part is empty and the identifier is still built.
    const std::string release = ::uname(&name) == 0 ? name.release : "";
    return synthesizedIdentifier(release, machine, ::gnu_get_libc_version());
}

} // namespace resolver
