// libFuzzer differential harness: every line of the input through our three linear line matchers
// and through ICU's engine with the patterns they stand for; the captures must agree.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include <unicode/regex.h>

#include "SkinKit/Text/LineMatchers.hpp"
#include "SkinKit/Text/SkinTextDecoding.hpp"

using namespace skinkit;
using LineMatchers::Span;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

std::unique_ptr<icu::RegexPattern> compile(std::string_view pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError error;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))), 0, error,
        status));
    require(U_SUCCESS(status));
    return compiled;
}

// ICU's groups as byte spans; nothing when it does not match (or gives up on its time limit).
std::optional<std::vector<Span>> icuGroups(const icu::RegexPattern& pattern, std::string_view line, bool& gaveUp)
{
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(line.data(), static_cast<int32_t>(line.size())));
    // UTF-16 index to byte offset.
    std::vector<std::size_t> byteAt;
    std::size_t bytes = 0;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        const int32_t units = U16_LENGTH(c);
        for (int32_t k = 0; k < units; ++k)
            byteAt.push_back(bytes);
        bytes += static_cast<std::size_t>(U8_LENGTH(c));
        i += units;
    }
    byteAt.push_back(bytes);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(text, status));
    matcher->setTimeLimit(200, status);
    const bool found = matcher->find(status);
    gaveUp = status == U_REGEX_TIME_OUT;
    if (!found)
        return std::nullopt;
    std::vector<Span> groups;
    for (int32_t g = 1; g <= matcher->groupCount(); ++g)
        groups.push_back(Span{byteAt[static_cast<std::size_t>(matcher->start(g, status))],
                              byteAt[static_cast<std::size_t>(matcher->end(g, status))]});
    return groups;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto section = compile(LineMatchers::sectionPattern);
    static const auto property = compile(LineMatchers::propertyPattern);
    static const auto viscolor = compile(LineMatchers::viscolorPattern);

    // Valid UTF-8, as the readers always get it; the text is one line per LF.
    const std::string text = SkinTextDecoding::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line = std::string_view(text).substr(start, end - start);
        start = end + 1;
        bool gaveUp = false;

        auto expected = icuGroups(*section, line, gaveUp);
        auto s = LineMatchers::section(line);
        if (!gaveUp)
            require(expected ? s && std::vector<Span>{*s} == *expected : !s);

        expected = icuGroups(*property, line, gaveUp);
        auto p = LineMatchers::property(line);
        if (!gaveUp)
            require(expected ? p && std::vector<Span>{p->key, p->value} == *expected : !p);

        expected = icuGroups(*viscolor, line, gaveUp);
        auto v = LineMatchers::viscolor(line);
        if (!gaveUp)
            require(expected ? v && std::vector<Span>{v->red, v->green, v->blue} == *expected : !v);
    }
    return 0;
}
