/*
 * Hand-written matchers that test whether a whole text has the shape of an id, a ref or a host
 * label. They share character tests limited to ASCII ranges, so the locale plays no part and bytes
 * of non-ASCII characters fail. Upper case is refused rather than folded wherever a lower-case
 * test is used, so such text must be lower-cased beforehand.
 */
#include "Catalog/Patterns.hpp"

namespace catalog::Patterns {

namespace {

bool isLower(char c)
{
    return c >= 'a' && c <= 'z';
}
bool isUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool isLowerAlnum(char c)
{
    return isLower(c) || isDigit(c);
}
bool isIDChar(char c)
{
    return isLower(c) || isUpper(c) || isDigit(c) || c == '_' || c == '-';
}
bool isLowerIDChar(char c)
{
    return isLowerAlnum(c) || c == '_' || c == '-';
}

template <typename Pred>
bool all(std::string_view text, Pred pred)
{
    // Empty text passes, so callers that need content check the length themselves.
    for (char c : text)
        if (!pred(c))
            return false;
    return true;
}

template <typename Pred>
bool isPair(std::string_view text, Pred pred)
{
    auto slash = text.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == text.size())
        return false;
    // A second slash is refused by the predicates: "a/b/c" splits into "a" and "b/c", and neither
    // predicate used here accepts '/'.
    return all(text.substr(0, slash), pred) && all(text.substr(slash + 1), pred);
}

} // namespace

bool isVideoID(std::string_view text)
{
    return text.size() == 11 && all(text, isIDChar);
}

bool isHandle(std::string_view text)
{
    // The bounds include the '@', leaving 3 to 30 characters after it.
    if (text.size() < 4 || text.size() > 31 || text[0] != '@')
        return false;
    return all(text.substr(1), [](char c) { return isIDChar(c) || c == '.'; });
}

bool isChannelID(std::string_view text)
{
    return text.size() == 24 && text.starts_with("UC") && all(text.substr(2), isIDChar);
}

bool isSoundCloudRef(std::string_view text)
{
    return isPair(text, isLowerIDChar);
}

bool isMixcloudRef(std::string_view text)
{
    return isPair(text, isIDChar);
}

bool isHyphenatedWords(std::string_view text)
{
    if (text.empty() || text.front() == '-' || text.back() == '-')
        return false;
    char previous = '\0';
    for (char c : text) {
        // Remembering the previous character refuses "a--b" at its second hyphen.
        if (c == '-') {
            if (previous == '-')
                return false;
        } else if (!isLowerAlnum(c)) {
            return false;
        }
        previous = c;
    }
    return true;
}

bool isHostLabel(std::string_view text)
{
    if (text.empty() || text.size() > 63)
        return false;
    if (!isLowerAlnum(text.front()) || !isLowerAlnum(text.back()))
        return false;
    return all(text, [](char c) { return isLowerAlnum(c) || c == '-'; });
}

bool isTopLabel(std::string_view text)
{
    if (text.size() >= 2 && text.size() <= 63 && all(text, isLower))
        return true;
    if (text.starts_with("xn--")) {
        auto rest = text.substr(4);
        // The 59 allowed here plus the 4 of the prefix make the same 63-character limit as above.
        return !rest.empty() && rest.size() <= 59 && all(rest, [](char c) { return isLowerAlnum(c) || c == '-'; });
    }
    return false;
}

} // namespace catalog::Patterns
