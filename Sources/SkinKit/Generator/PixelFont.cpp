/*
 * Turns text into small '#' and '.' bitmaps and measures it in pixels. normalize reduces text to
 * characters that have a glyph, and rows or compactRows then gives the shape of one character at a
 * time. All of them look things up in one table, built on first use and only read after that.
 * width measures raw text on the fixed pitch, while compactWidth normalises its argument itself
 * and adds up trimmed glyphs.
 */
#include "SkinKit/Generator/PixelFont.hpp"

#include "Core/Graphemes.hpp"
#include "Core/UnicodeText.hpp"
#include "SkinKit/Text/SkinFontText.hpp"

namespace skinkit::PixelFont {

namespace {

// Letters are keyed in upper case only, so lower-case text has to be folded before a lookup. The
// five strings of a glyph must have equal length, because compactRows cuts the same column range
// out of each of them.
std::unordered_map<std::string, Rows> buildGlyphs()
{
    return {
        {"A", {".##.", "#..#", "####", "#..#", "#..#"}},      {"B", {"###.", "#..#", "###.", "#..#", "###."}},
        {"C", {".###", "#...", "#...", "#...", ".###"}},      {"D", {"###.", "#..#", "#..#", "#..#", "###."}},
        {"E", {"####", "#...", "###.", "#...", "####"}},      {"F", {"####", "#...", "###.", "#...", "#..."}},
        {"G", {".###", "#...", "#.##", "#..#", ".###"}},      {"H", {"#..#", "#..#", "####", "#..#", "#..#"}},
        {"I", {"###.", ".#..", ".#..", ".#..", "###."}},      {"J", {"..##", "...#", "...#", "#..#", ".##."}},
        {"K", {"#..#", "#.#.", "##..", "#.#.", "#..#"}},      {"L", {"#...", "#...", "#...", "#...", "####"}},
        {"M", {"#..#", "####", "####", "#..#", "#..#"}},      {"N", {"#..#", "##.#", "#.##", "#..#", "#..#"}},
        {"O", {".##.", "#..#", "#..#", "#..#", ".##."}},      {"P", {"###.", "#..#", "###.", "#...", "#..."}},
        {"Q", {".##.", "#..#", "#..#", "#.#.", ".#.#"}},      {"R", {"###.", "#..#", "###.", "#.#.", "#..#"}},
        {"S", {".###", "#...", ".##.", "...#", "###."}},      {"T", {"###.", ".#..", ".#..", ".#..", ".#.."}},
        {"U", {"#..#", "#..#", "#..#", "#..#", ".##."}},      {"V", {"#.#.", "#.#.", "#.#.", "#.#.", ".#.."}},
        {"W", {"#..#", "#..#", "####", "####", "#..#"}},      {"X", {"#..#", "#..#", ".##.", "#..#", "#..#"}},
        {"Y", {"#.#.", "#.#.", ".#..", ".#..", ".#.."}},      {"Z", {"####", "...#", ".##.", "#...", "####"}},
        {"0", {".##.", "#.##", "##.#", "#..#", ".##."}},      {"1", {".#..", "##..", ".#..", ".#..", "###."}},
        {"2", {"###.", "...#", ".##.", "#...", "####"}},      {"3", {"###.", "...#", ".##.", "...#", "###."}},
        {"4", {"#..#", "#..#", "####", "...#", "...#"}},      {"5", {"####", "#...", "###.", "...#", "###."}},
        {"6", {".##.", "#...", "###.", "#..#", ".##."}},      {"7", {"####", "...#", "..#.", ".#..", ".#.."}},
        {"8", {".##.", "#..#", ".##.", "#..#", ".##."}},      {"9", {".##.", "#..#", ".###", "...#", ".##."}},
        {" ", {"....", "....", "....", "....", "...."}},      {".", {"....", "....", "....", "....", ".#.."}},
        {",", {"....", "....", "....", ".#..", "#..."}},      {":", {"....", ".#..", "....", ".#..", "...."}},
        {";", {"....", ".#..", "....", ".#..", "#..."}},      {"-", {"....", "....", "###.", "....", "...."}},
        {"_", {"....", "....", "....", "....", "####"}},      {"(", {"..#.", ".#..", ".#..", ".#..", "..#."}},
        {")", {".#..", "..#.", "..#.", "..#.", ".#.."}},      {"[", {".##.", ".#..", ".#..", ".#..", ".##."}},
        {"]", {".##.", "..#.", "..#.", "..#.", ".##."}},      {"'", {".#..", ".#..", "....", "....", "...."}},
        {"\"", {"#.#.", "#.#.", "....", "....", "...."}},     {"!", {".#..", ".#..", ".#..", "....", ".#.."}},
        {"?", {"###.", "...#", ".##.", "....", ".#.."}},      {"/", {"...#", "...#", "..#.", ".#..", "#..."}},
        {"\\", {"#...", "#...", ".#..", "..#.", "...#"}},     {"&", {".#..", "#.#.", ".#..", "#.#.", ".#.#"}},
        {"+", {"....", ".#..", "###.", ".#..", "...."}},      {"=", {"....", "###.", "....", "###.", "...."}},
        {"#", {"#.#.", "###.", "#.#.", "###.", "#.#."}},      {"@", {".##.", "#.##", "#.##", "#...", ".##."}},
        {"%", {"#..#", "...#", "..#.", ".#..", "#..#"}},      {"*", {"....", "#.#.", ".#..", "#.#.", "...."}},
        {"<", {"..#.", ".#..", "#...", ".#..", "..#."}},      {">", {".#..", "..#.", "...#", "..#.", ".#.."}},
        {"…", {".....", ".....", ".....", ".....", "#.#.#"}}, {"^", {".#..", "#.#.", "....", "....", "...."}},
        {"$", {".###", "##..", ".##.", "..##", "###."}},      {"Å", {".##.", ".##.", "#..#", "####", "#..#"}},
        {"Ö", {"#..#", ".##.", "#..#", "#..#", ".##."}},      {"Ä", {"#..#", ".##.", "#..#", "####", "#..#"}},
    };
}

// An empty result means "no substitute", not "drop it": normalize then tries the glyph table. Each
// substitute is itself a key of that table, so it can be drawn.
std::string_view replacement(std::string_view character)
{
    if (character == "\u2013" || character == "\u2014" || character == "\u2212")
        return "-";
    if (character == "\u2018" || character == "\u2019" || character == "`")
        return "'";
    if (character == "\u201C" || character == "\u201D")
        return "\"";
    if (character == "\t" || character == "\n" || character == "\r")
        return " ";
    return {};
}

} // namespace

const std::unordered_map<std::string, Rows>& glyphs()
{
    // Initialised once, even when several threads make the first call. It lives until program
    // exit, so the references rows hands out stay valid.
    static const std::unordered_map<std::string, Rows> table = buildGlyphs();
    return table;
}

std::string normalize(std::string_view text)
{
    // Marks are dropped and case is folded before the split, so the lookups below see "E" for "é".
    // Folding can also lengthen the text, as "ß" becomes "SS".
    const std::string folded = core::UnicodeText::upper(SkinFontText::dropMarks(text));
    const auto& table = glyphs();
    std::string out;
    // Enough for the whole result: no branch below appends more bytes than the character it
    // handles takes up.
    out.reserve(folded.size());
    for (std::string_view character : core::Graphemes::split(folded)) {
        // Substitutes are tried first, then the character's own glyph, then "?". Whatever branch
        // is taken, the output is a key of the table.
        if (std::string_view plain = replacement(character); !plain.empty())
            out += plain;
        else if (table.contains(std::string(character)))
            out += character;
        else
            out += '?';
    }
    return out;
}

const Rows& rows(std::string_view character)
{
    const auto& table = glyphs();
    const auto it = table.find(std::string(character));
    // "?" must stay in the table, since at throws for a missing key.
    return it != table.end() ? it->second : table.at("?");
}

Rows compactRows(std::string_view character)
{
    // Trimming alone would leave the three columns of the serifs, so the bar is given directly.
    if (character == "I")
        return {"#", "#", "#", "#", "#"};
    const Rows& full = rows(character);
    // npos marks "no ink seen yet"; as the largest std::size_t it loses to any real column in
    // std::min.
    std::size_t first = std::string::npos, last = 0;
    for (const std::string& row : full) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (row[c] == '#') {
                first = std::min(first, c);
                last = std::max(last, c);
            }
        }
    }
    // Without ink there is no range to cut, and substr would throw on a start of npos.
    if (first == std::string::npos)
        return full;
    // One range for all five rows keeps them aligned. "(" has ink in columns 1 and 2, so each row
    // becomes substr(1, 2) and the glyph is 2 wide.
    Rows cut;
    for (std::size_t r = 0; r < 5; ++r)
        cut[r] = full[r].substr(first, last - first + 1);
    return cut;
}

std::int64_t width(std::string_view text)
{
    // The blank column after the last character is counted too: "AB" gives 10, and empty text 0.
    return static_cast<std::int64_t>(core::Graphemes::count(text)) * cellWidth;
}

std::int64_t compactWidth(std::string_view text)
{
    const std::string normalized = normalize(text);
    std::int64_t total = 0;
    std::int64_t count = 0;
    for (std::string_view character : core::Graphemes::split(normalized)) {
        // The first row speaks for the glyph, as its rows are equally long.
        total += static_cast<std::int64_t>(compactRows(character)[0].size());
        ++count;
    }
    // "IT" is 1 + 3 columns plus one gap, so 5. Empty text has no gaps, and the formula would give
    // -1 for it.
    return count == 0 ? 0 : total + count - 1;
}

} // namespace skinkit::PixelFont
