/*
 * Checks feed text byte by byte before it can go on the engine's command line, accepting only
 * listed ASCII characters. The list, extractor and host checks cut the text at its separators and
 * hand each piece to one shared helper, which also refuses empty pieces.
 */
#include "Resolver/Resolution/EngineStrings.hpp"

#include <algorithm>

namespace resolver::EngineStrings {

namespace {

bool isLower(char c)
{
    return c >= 'a' && c <= 'z';
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// std::all_of is true for an empty range, so the empty test is what makes "a,,b" or a trailing
// comma fail.
template <typename Pred>
bool allOf(std::string_view text, Pred pred)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), pred);
}

} // namespace

bool isClientList(std::string_view text)
{
    for (;;) {
        const auto comma = text.find(',');
        if (!allOf(text.substr(0, comma), [](char c) { return isLower(c) || c == '_'; }))
            return false;
        if (comma == std::string_view::npos)
            return true;
        text.remove_prefix(comma + 1);
    }
}

bool isFormat(std::string_view text)
{
    static constexpr std::string_view punctuation = "_-[]^*!=/,.<>?:+";
    // A leading '-' could be read as an option by the engine.
    if (text.empty() || text.front() == '-')
        return false;
    return allOf(text, [](char c) {
        return isLower(c) || (c >= 'A' && c <= 'Z') || isDigit(c) || punctuation.find(c) != std::string_view::npos;
    });
}

bool isExtractorArg(std::string_view text)
{
    const auto colon = text.find(':');
    const auto equals = text.find('=');
    // The first colon must come before the first equals sign: "a=b:c" has them at 3 and 1 and
    // fails.
    if (colon == std::string_view::npos || equals == std::string_view::npos || equals < colon)
        return false;
    const auto extractor = text.substr(0, colon);
    const auto key = text.substr(colon + 1, equals - colon - 1);
    const auto value = text.substr(equals + 1);
    return allOf(extractor, isLower) && allOf(key, [](char c) { return isLower(c) || c == '_'; })
           && allOf(value, [](char c) { return isLower(c) || isDigit(c) || c == '_' || c == ','; });
}

bool isHostSuffix(std::string_view text)
{
    if (text.size() > 253)
        return false;
    int labels = 0;
    for (;;) {
        const auto dot = text.find('.');
        const auto label = text.substr(0, dot);
        // allOf comes before front() and back() because it stops an empty label, as in "a..com",
        // where those calls would be undefined.
        if (label.size() > 63 || !allOf(label, [](char c) { return isLower(c) || isDigit(c) || c == '-'; })
            || label.front() == '-' || label.back() == '-')
            return false;
        ++labels;
        if (dot == std::string_view::npos)
            break;
        text.remove_prefix(dot + 1);
    }
    return labels >= 2;
}

} // namespace resolver::EngineStrings
