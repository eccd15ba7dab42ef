/*
 * Turns INI text into a map of sections, each a map of lower-cased keys to unquoted values, in one
 * pass. Each line is tried as a property of the open section first and as a header only when that
 * fails. Properties before the first header are therefore dropped, and an open section reads
 * "[a=b]" as key "[a" with value "b]".
 */
#include "SkinKit/Text/IniParser.hpp"

#include "Core/Graphemes.hpp"
#include "Core/UnicodeText.hpp"
#include "Core/Utf8.hpp"
#include "SkinKit/Text/LineMatchers.hpp"

namespace skinkit::IniParser {

namespace {

bool isQuote(char c)
{
    return c == '"' || c == '\'';
}

// Cuts at every CR and every LF and drops empty pieces.
template <typename Visit>
void forEachLine(std::string_view text, Visit visit)
{
    std::size_t start = 0;
    // Runs one step past the last byte so that a final line without a break is visited too.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
            if (i > start)
                visit(text.substr(start, i - start));
            start = i + 1;
        }
    }
}

} // namespace

std::string_view trim(std::string_view text)
{
    return core::Utf8::trim(text, [](char32_t c) { return LineMatchers::isSpace(c); });
}

std::string stripQuotes(std::string_view value)
{
    // A mark that carries a combining character is a different character and stays.
    if (!value.empty() && isQuote(value.front()) && core::Graphemes::isBoundary(value, 1))
        value.remove_prefix(1);
    if (!value.empty() && isQuote(value.back()) && core::Graphemes::isBoundary(value, value.size() - 1))
        value.remove_suffix(1);
    return std::string(value);
}

IniDocument parse(std::string_view text)
{
    IniDocument document;
    IniSection* current = nullptr;
    forEachLine(text, [&](std::string_view line) {
        if (current) {
            if (auto match = LineMatchers::property(line)) {
                std::string key = core::UnicodeText::lower(trim(match->key.of(line)));
                std::string_view value = match->value.of(line);
                // A second "=" ends the value: "a = b = c" stores "b".
                value = value.substr(0, value.find('='));
                (*current)[std::move(key)] = stripQuotes(trim(value));
                return;
            }
        }
        if (auto name = LineMatchers::section(line)) {
            IniSection& section = document[core::UnicodeText::lower(trim(name->of(line)))];
            // A repeated header starts over, so the last section of a name replaces the earlier
            // one; nothing is merged.
            section.clear();
            current = &section;
        }
    });
    return document;
}

} // namespace skinkit::IniParser
