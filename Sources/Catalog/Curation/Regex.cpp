/*
 * Compiles patterns with ICU, finds first matches and replaces text, on UTF-8 strings although ICU
 * works in UTF-16. Input is checked by fitsICU, converted, and run through a matcher with time and
 * stack limits; firstMatch then maps positions back to byte offsets. Without a compiled pattern,
 * or when ICU fails, firstMatch gives nothing and replacingAll returns its text unchanged, with no
 * error reported.
 */
#include "Catalog/Curation/Regex.hpp"

#include "Catalog/Curation/FollowRule.hpp"
#include "Core/Utf8.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <climits>

namespace curation {

namespace {

// About this many milliseconds of matching, and this much backtracking stack, per match.
constexpr int32_t regexTimeLimit = 100;
constexpr int32_t regexStackLimit = 1 << 20;

// UTF-16 index to UTF-8 byte offset, for every index of the text and its end.
std::vector<std::size_t> utf8Offsets(const icu::UnicodeString& text)
{
    // For "a", U+1F600, "b" the result is {0, 1, 1, 5, 6}: the middle character takes two UTF-16
    // units and four bytes, and both units map to its first byte. The extra last slot serves
    // exclusive ends.
    std::vector<std::size_t> offsets(static_cast<std::size_t>(text.length()) + 1, 0);
    std::size_t bytes = 0;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        const int32_t units = U16_LENGTH(c);
        const std::size_t width = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        for (int32_t k = 0; k < units && i + k < text.length(); ++k)
            offsets[static_cast<std::size_t>(i + k)] = bytes;
        bytes += width;
        i += units;
    }
    offsets.back() = bytes;
    return offsets;
}

// ICU's matcher refers to `input` and the pattern without copying them, so both must outlive it;
// callers keep the input in a local declared before the matcher.
std::unique_ptr<icu::RegexMatcher> limitedMatcher(const icu::RegexPattern& pattern, const icu::UnicodeString& input)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    if (U_FAILURE(status) || !matcher)
        return nullptr;
    matcher->setTimeLimit(regexTimeLimit, status);
    matcher->setStackLimit(regexStackLimit, status);
    if (U_FAILURE(status))
        return nullptr;
    return matcher;
}

bool fitsICU(std::string_view text)
{
    // ICU counts in int32_t, so the size check keeps the length casts in range. Validity matters
    // for offsets: a malformed byte would become U+FFFD, counted as three bytes.
    return text.size() < static_cast<std::size_t>(INT32_MAX / 2) && core::Utf8::isValid(text);
}

} // namespace

std::optional<Regex::Range> Regex::Match::group(std::string_view name) const
{
    auto it = groups.find(std::string(name));
    if (it == groups.end())
        return std::nullopt;
    return it->second;
}

std::optional<Regex> Regex::compile(std::string_view pattern)
{
    if (!fitsICU(pattern))
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    const auto source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    std::shared_ptr<const icu::RegexPattern> compiled(icu::RegexPattern::compile(source, 0, parseError, status));
    if (U_FAILURE(status) || !compiled)
        return std::nullopt;
    Regex regex;
    regex.pattern_ = std::string(pattern);
    regex.compiled_ = std::move(compiled);
    // ICU has no list of its group names; the textual scan finds the candidates and ICU confirms.
    for (const auto& name : FollowRule::namedGroups(pattern)) {
        // Each name needs a fresh status, since ICU functions do nothing when handed a failed one.
        // An unconfirmed name is skipped and compile still succeeds.
        UErrorCode lookup = U_ZERO_ERROR;
        const int32_t number = regex.compiled_->groupNumberFromName(
            icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size()))), lookup);
        if (U_SUCCESS(lookup))
            regex.names_.emplace_back(name, number);
    }
    return regex;
}

std::optional<Regex::Match> Regex::firstMatch(std::string_view text) const
{
    if (!compiled_ || !fitsICU(text))
        return std::nullopt;
    const auto input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    auto matcher = limitedMatcher(*compiled_, input);
    if (!matcher)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // find searches anywhere in the text. Hitting a limit sets a failing status, which the caller
    // sees as no match.
    const bool found = matcher->find(status);
    if (U_FAILURE(status) || !found)
        return std::nullopt;
    const auto offsets = utf8Offsets(input);
    const auto range = [&](int32_t group) -> std::optional<Range> {
        UErrorCode s = U_ZERO_ERROR;
        const int32_t begin = matcher->start(group, s);
        const int32_t end = matcher->end(group, s);
        // A group that took no part starts at -1 and is left out: of two alternative named groups,
        // only the matching one appears.
        if (U_FAILURE(s) || begin < 0 || end < begin || end > input.length())
            return std::nullopt;
        return Range{offsets[static_cast<std::size_t>(begin)], offsets[static_cast<std::size_t>(end)]};
    };
    Match match;
    match.range = range(0).value_or(Range{});
    for (const auto& [name, number] : names_) {
        if (auto r = range(number))
            match.groups.emplace(name, *r);
    }
    return match;
}

std::string Regex::replacingAll(std::string_view text, std::string_view replacement) const
{
    if (!compiled_ || !fitsICU(text) || !fitsICU(replacement))
        return std::string(text);
    const auto input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    auto matcher = limitedMatcher(*compiled_, input);
    if (!matcher)
        return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    // ICU reads $1 and ${name} in the replacement as group references and a backslash as an
    // escape, so literal ones need escaping.
    const icu::UnicodeString replaced = matcher->replaceAll(
        icu::UnicodeString::fromUTF8(icu::StringPiece(replacement.data(), static_cast<int32_t>(replacement.size()))),
        status);
    if (U_FAILURE(status))
        return std::string(text);
    std::string out;
    replaced.toUTF8String(out);
    return out;
}

} // namespace curation
