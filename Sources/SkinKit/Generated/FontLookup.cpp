/*
 * Maps a character to its cell in the glyph grid and on to a pixel rectangle. glyphRect relies on
 * cell, which normalises the character and searches the table that cells builds on first use and
 * then shares.
 */
#include "SkinKit/Generated/FontLookup.hpp"

#include "Core/UnicodeText.hpp"

namespace skinkit::FontLookup {

namespace {

std::unordered_map<std::string, TextCell> buildCells()
{
    std::unordered_map<std::string, TextCell> table;
    for (int i = 0; i < 26; ++i)
        table.emplace(std::string(1, static_cast<char>('a' + i)), TextCell(0, i));
    table.emplace("\"", TextCell(0, 26));
    table.emplace("@", TextCell(0, 27));
    table.emplace(" ", TextCell(0, 30));
    for (int i = 0; i < 10; ++i)
        table.emplace(std::string(1, static_cast<char>('0' + i)), TextCell(1, i));
    // These fill columns 10 to 30 in order, so \"[\" lands on 22 and \"]\" on 23; the brackets
    // added below reuse those two cells. Inserting an entry shifts the ones after it.
    const char* row1[] = {"\u2026", ".", ":", "(", ")", "-", "'", "!", "_", "+", "\\",
                          "/",      "[", "]", "^", "&", "%", ",", "=", "$", "#"};
    for (int i = 0; i < 21; ++i)
        table.emplace(row1[i], TextCell(1, 10 + i));
    table.emplace("<", TextCell(1, 22));
    table.emplace("{", TextCell(1, 22));
    table.emplace(">", TextCell(1, 23));
    table.emplace("}", TextCell(1, 23));
    const char* row2[] = {"\u00C5", "\u00D6", "\u00C4", "?", "*"};
    for (int i = 0; i < 5; ++i)
        table.emplace(row2[i], TextCell(2, i));
    return table;
}

} // namespace

const std::unordered_map<std::string, TextCell>& cells()
{
    // A function-local static is initialised once, even when several threads make the first call.
    static const std::unordered_map<std::string, TextCell> table = buildCells();
    return table;
}

std::optional<TextCell> cell(std::string_view character)
{
    const auto& table = cells();
    // The keys are precomposed, so \"A\" plus a combining ring must be composed before it can
    // match.
    const auto it = table.find(core::UnicodeText::nfc(character));
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

std::optional<IntRect> glyphRect(std::string_view character)
{
    if (auto found = cell(character))
        return rect(*found);
    return std::nullopt;
}

} // namespace skinkit::FontLookup
