/*
 * Sorts command-line arguments into a LaunchArguments value and words the errors for those that
 * fail. parse tries each argument in a fixed order: flag, option with a value, URL, unknown, and
 * last a single-dash key that is skipped. isFlag and applyValue write straight into the result,
 * and the first bad or missing value ends the parse. Whether options fit together is judged after
 * the loop, when all of them are known.
 */
#include "Core/LaunchArguments.hpp"
#include "Core/ASCII.hpp"

#include "Core/Graphemes.hpp"
#include "Core/Numbers.hpp"
#include "Core/Utf8.hpp"
#include "Core/RemoteCommand.hpp"

#include <cmath>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace core {

const std::string LaunchArgumentsError::usage =
    "usage: vardle [--plain] [--mute] [--profile <dir>] [--no-resume] [quillbox://\u2026]\n"
    "       vardle --automation <script.json> [--skips N] [--skip-dwell S] [--json] [--mute] [--profile <dir>]\n"
    "       vardle --selftest [--json] | --selftest --engine-check | --skin-preview [options]\n"
    "  debug builds: --feed <feed.json>, --source youtube|youtube-live|soundcloud|mixcloud|radio[,\u2026]";

LaunchArgumentsError LaunchArgumentsError::missingValue(std::string option)
{
    return {Kind::missingValue, std::move(option), {}};
}

LaunchArgumentsError LaunchArgumentsError::badValue(std::string option, std::string value)
{
    return {Kind::badValue, std::move(option), std::move(value)};
}

LaunchArgumentsError LaunchArgumentsError::requiresAutomation(std::string option)
{
    return {Kind::requiresAutomation, std::move(option), {}};
}

std::string LaunchArgumentsError::description() const
{
    switch (kind) {
    case Kind::missingValue:
        return option + " needs a value";
    case Kind::badValue:
        return "bad value for " + option + ": " + value;
    case Kind::requiresAutomation:
        return option + " needs --automation <script.json>";
    }
    return option;
}

namespace {

// Space separators and the horizontal tab; line breaks stay.
bool isBlank(char32_t c)
{
    // The tab is named separately because Unicode classes it as a control character, not as a
    // space separator.
    return c == '\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

std::string_view trimBlanks(std::string_view text)
{
    return Utf8::trim(text, isBlank);
}

std::optional<double> parseDecimal(std::string_view text)
{
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        // Without this test, removing the plus would let "+-5" through as minus five.
        if (text.starts_with('-'))
            return std::nullopt;
    }
    return Numbers::parseDouble(text);
}

// Sets the matching field as a side effect; false means the name is not a flag and the result is
// unchanged.
bool isFlag(std::string_view name, LaunchArguments& result)
{
    if (name == "--plain")
        result.plain = true;
    else if (name == "--mute")
        result.mute = true;
    else if (name == "--json")
        result.json = true;
    else if (name == "--no-resume")
        result.noResume = true;
    else
        return false;
    return true;
}

// Must list the same names as applyValue. A name found only here would have its value consumed and
// silently dropped, and one found only there would never be reached.
bool takesValue(std::string_view name)
{
    return name == "--profile" || name == "--automation" || name == "--feed" || name == "--skips"
           || name == "--skip-dwell" || name == "--source";
}

// A repeated option overwrites the earlier one, so "--profile a --profile b" keeps b.
std::expected<void, LaunchArgumentsError> applyValue(const std::string& name, const std::string& value,
                                                     LaunchArguments& result)
{
    if (name == "--profile") {
        result.profile = value;
    } else if (name == "--automation") {
        result.automation = value;
    } else if (name == "--feed") {
        result.feed = value;
    } else if (name == "--skips") {
        auto n = Numbers::parseSignedInteger(value);
        // 0 and 100 are both allowed. The range is tested before the cast to int, so the cast
        // cannot change the number.
        if (!n || *n < 0 || *n > 100)
            return std::unexpected(LaunchArgumentsError::badValue(name, value));
        result.skips = static_cast<int>(*n);
    } else if (name == "--skip-dwell") {
        auto seconds = parseDecimal(value);
        // NaN needs its own test, because both comparisons are false for it. Infinity is caught by
        // the upper bound.
        if (!seconds || std::isnan(*seconds) || *seconds < 0 || *seconds > 600)
            return std::unexpected(LaunchArgumentsError::badValue(name, value));
        result.skipDwell = *seconds;
    } else if (name == "--source") {
        std::vector<std::string> pieces;
        std::string_view rest = value;
        while (true) {
            const auto comma = rest.find(',');
            auto piece = trimBlanks(rest.substr(0, comma));
            // Empty pieces are dropped: "radio, ,mixcloud" gives two sources. A value with nothing
            // but commas and blanks leaves none and is reported as bad below.
            if (!piece.empty())
                pieces.emplace_back(piece);
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
        if (pieces.empty())
            return std::unexpected(LaunchArgumentsError::badValue(name, value));
        result.sources = std::move(pieces);
    }
    return {};
}

// Fewer than two characters, counted as grapheme clusters.
bool isShort(std::string_view argument)
{
    // True when the first grapheme cluster is already the whole text, which includes the empty
    // string.
    return Graphemes::prefix(argument, 1).size() == argument.size();
}

} // namespace

std::expected<LaunchArguments, LaunchArgumentsError> LaunchArguments::parse(const std::vector<std::string>& arguments)
{
    LaunchArguments result;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        std::string name = argument;
        std::optional<std::string> inlineValue;
        if (argument.starts_with("--")) {
            // Only the first equals sign splits, so "--feed=a=b.json" gives the value "a=b.json".
            // An empty value as in "--profile=" counts as given, not as missing.
            if (const auto equals = argument.find('='); equals != std::string::npos) {
                name = argument.substr(0, equals);
                inlineValue = argument.substr(equals + 1);
            }
        }

        if (isFlag(name, result))
            continue;

        if (takesValue(name)) {
            std::string value;
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < arguments.size()) {
                // The next argument is taken even if it starts with a dash, so "--skip-dwell -1"
                // reaches the range check. Advancing i keeps it from being read again as an
                // argument of its own.
                value = arguments[++i];
            } else {
                return std::unexpected(LaunchArgumentsError::missingValue(name));
            }
            if (auto applied = applyValue(name, value, result); !applied)
                return std::unexpected(applied.error());
            continue;
        }

        if (RemoteCommand::isURL(argument)) {
            result.urls.push_back(argument);
            continue;
        }

        // Collects plain words, unmatched double-dash options, the empty string and a lone "-".
        // What is left is a dash followed by a name, which is dropped without a record.
        if (!argument.starts_with('-') || argument.starts_with("--") || isShort(argument)) {
            result.unknown.push_back(argument);
            continue;
        }

        // A single-dash key, as the platform passes its own settings: skip its value too.
        if (i + 1 < arguments.size() && !arguments[i + 1].starts_with('-'))
            ++i;
    }

    // Tested after the loop so that --skips may come before --automation. "--skips 0" needs no
    // script.
    if (result.skips >= 1 && !result.automation)
        return std::unexpected(LaunchArgumentsError::requiresAutomation("--skips"));
    return result;
}

bool LaunchArguments::isMuted(const Environment& environment, const std::optional<std::filesystem::path>&) const
{
    // The option wins, and the environment is consulted only without it. There is no way to unmute
    // through the variable.
    if (mute)
        return true;
    const auto found = environment.find("VARDLE_MUTE");
    if (found == environment.end())
        return false;
    const std::string lowered = ASCII::lower(found->second);
    // The whole value has to match, so "YES" mutes, while "on" or an empty value does not.
    return lowered == "1" || lowered == "true" || lowered == "yes";
}

} // namespace core
