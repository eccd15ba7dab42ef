/*
 * Folds text towards the small character set of a skin font and reports whether some character
 * still needs another font. The mapping replaces typographic punctuation, deburrs, lower-cases and
 * only then looks for font cells. Transliteration runs ICU's Any-Latin before the same deburring
 * and caches its results per thread; the mapping does not call it, so a caller wanting Latin
 * letters for another script has to transliterate first. Text is handled by grapheme cluster,
 * which keeps a letter and its marks together.
 */
#include "SkinKit/Text/SkinFontText.hpp"

#include <memory>
#include <unordered_map>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include "Core/Graphemes.hpp"
#include "Core/UnicodeText.hpp"
#include "SkinKit/Generated/FontLookup.hpp"
#include "SkinKit/Text/Utf8Scan.hpp"

namespace skinkit::SkinFontText {

namespace {

const std::unordered_map<std::string, std::string>& punctuation()
{
    static const std::unordered_map<std::string, std::string> table{
        {"\u2013", "-"},  {"\u2014", "-"},  {"\u2212", "-"},  {"\u2010", "-"},  {"\u2011", "-"}, {"\u2012", "-"},
        {"\u2018", "'"},  {"\u2019", "'"},  {"\u201A", "'"},  {"\u2032", "'"},  {"`", "'"},      {"\u00B4", "'"},
        {"\u201C", "\""}, {"\u201D", "\""}, {"\u201E", "\""}, {"\u2033", "\""}, {"\t", " "},     {"\n", " "},
        {"\r", " "},      {"\u00A0", " "},  {"\u2009", " "},  {"\u202F", " "},  {"\u2022", "*"}, {"\u00B7", "*"},
    };
    return table;
}

// Keys are compared with whole clusters, so an entry matches only the bare letter: "ø" becomes
// "o", while "ø" with an acute misses the table and loses just the accent.
const std::unordered_map<std::string, std::string>& letters()
{
    static const std::unordered_map<std::string, std::string> table{
        {"\u00C6", "Ae"}, {"\u00E6", "ae"}, {"\u00D0", "D"},  {"\u00F0", "d"},  {"\u00D8", "O"}, {"\u00F8", "o"},
        {"\u00DE", "Th"}, {"\u00FE", "th"}, {"\u00DF", "ss"}, {"\u0110", "D"},  {"\u0111", "d"}, {"\u0126", "H"},
        {"\u0127", "h"},  {"\u0131", "i"},  {"\u0132", "IJ"}, {"\u0133", "ij"}, {"\u0138", "k"}, {"\u013F", "L"},
        {"\u0140", "l"},  {"\u0141", "L"},  {"\u0142", "l"},  {"\u0149", "'n"}, {"\u014A", "N"}, {"\u014B", "n"},
        {"\u0152", "Oe"}, {"\u0153", "oe"}, {"\u0166", "T"},  {"\u0167", "t"},  {"\u017F", "s"}, {"\u00D7", " "},
        {"\u00F7", " "},
    };
    return table;
}

// Only these five ranges count as marks. Signs outside them, such as Hebrew points or Devanagari
// vowel signs, are kept, since dropping them would change the text and not just its accents.
bool isCombiningMark(char32_t c)
{
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF)
           || (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

// One character decomposed without its marks; nothing when only marks were there.
std::string withoutMarks(std::string_view character)
{
    // NFD splits "é" into "e" and U+0301; the loop then copies the "e" and skips the mark.
    const std::string decomposed = core::UnicodeText::nfd(character);
    std::string kept;
    for (std::size_t i = 0; i < decomposed.size();) {
        std::size_t next = 0;
        const char32_t c = Utf8Scan::decode(decomposed, i, next);
        if (!isCombiningMark(c))
            kept.append(decomposed, i, next - i);
        i = next;
    }
    return kept;
}

bool isAsciiScalar(std::string_view character)
{
    return character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x80;
}

// ICU's Any-Latin is built once; a transliterator is not thread-safe, so each thread clones it.
icu::Transliterator* anyLatin()
{
    // The static is initialised once even when several threads arrive together. A failed creation
    // leaves it null for good; it is not tried again.
    static const std::unique_ptr<icu::Transliterator> prototype = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> t(
            icu::Transliterator::createInstance("Any-Latin", UTRANS_FORWARD, status));
        return U_SUCCESS(status) ? std::move(t) : nullptr;
    }();
    // Without a prototype the thread's copy is null as well, and transliteration then goes on with
    // deburring alone. The thread owns the clone, so the returned pointer must not be deleted or
    // handed to another thread.
    thread_local std::unique_ptr<icu::Transliterator> mine(prototype ? prototype->clone() : nullptr);
    return mine.get();
}

} // namespace

std::string Mapped::text() const
{
    std::string joined;
    for (const std::string& c : characters)
        joined += c;
    return joined;
}

std::string dropMarks(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::string_view character : core::Graphemes::split(text)) {
        if (isAsciiScalar(character)) {
            out += character;
            continue;
        }
        const std::string kept = withoutMarks(character);
        // A cluster of nothing but marks would fold to an empty string; it is kept as it was so
        // that no character vanishes.
        out += kept.empty() ? std::string(character) : kept;
    }
    return out;
}

std::string deburr(std::string_view text)
{
    const auto& table = letters();
    std::string out;
    out.reserve(text.size());
    for (std::string_view character : core::Graphemes::split(text)) {
        // CR LF is a single cluster of two bytes, so the ASCII test alone would miss it and send
        // it through the table and NFD for nothing.
        if (character == "\r\n" || isAsciiScalar(character)) {
            out += character;
        } else if (const auto it = table.find(std::string(character)); it != table.end()) {
            out += it->second;
        } else {
            const std::string kept = withoutMarks(character);
            out += kept.empty() ? std::string(character) : kept;
        }
    }
    return out;
}

std::string transliterate(std::string_view text)
{
    // Titles come from streams and are drawn on every render: remember the last few hundred.
    constexpr std::size_t cacheLimit = 256;
    thread_local std::unordered_map<std::string, std::string> cache;
    std::string key(text);
    if (const auto it = cache.find(key); it != cache.end())
        return it->second;
    std::string latin = key;
    if (icu::Transliterator* t = anyLatin()) {
        icu::UnicodeString u =
            icu::UnicodeString::fromUTF8(icu::StringPiece(key.data(), static_cast<int32_t>(key.size())));
        t->transliterate(u);
        std::string out;
        u.toUTF8String(out);
        latin = std::move(out);
    }
    std::string result = deburr(latin);
    // The cache is emptied as a whole when full, so the 257th distinct text starts a new one.
    // Entries are keyed by the text before transliteration.
    if (cache.size() >= cacheLimit)
        cache.clear();
    cache.emplace(std::move(key), result);
    return result;
}

Mapped map(std::string_view text)
{
    const auto& table = punctuation();
    std::string plain;
    plain.reserve(text.size());
    for (std::string_view character : core::Graphemes::split(text)) {
        const auto it = table.find(std::string(character));
        plain += it != table.end() ? it->second : std::string(character);
    }
    // Lower-casing comes after deburring because the table yields capitals too: "Ærø" becomes
    // "Aero", then "aero". The result is split again below since folding can change the number of
    // characters, as when "ß" turns into two.
    const std::string folded = core::UnicodeText::lower(deburr(plain));
    Mapped mapped;
    for (std::string_view character : core::Graphemes::split(folded)) {
        mapped.characters.emplace_back(character);
        // A missing cell alone does not ask for another font; the cluster must also hold a code
        // point above 0x7E. An ASCII character without a cell therefore stays in the list
        // unreported. Once the flag is set, later characters are only collected.
        if (!mapped.needsFallback && !FontLookup::cell(character)) {
            for (std::size_t i = 0; i < character.size();) {
                std::size_t next = 0;
                if (Utf8Scan::decode(character, i, next) > 0x7E) {
                    mapped.needsFallback = true;
                    break;
                }
                i = next;
            }
        }
    }
    return mapped;
}

std::string rightAligned(std::string_view text, std::size_t width)
{
    const auto clusters = core::Graphemes::split(text);
    std::string out;
    if (clusters.size() < width)
        out.append(width - clusters.size(), ' ');
    // Both subtractions are unsigned, hence the size tests before them. With width 5, "42" gets
    // three blanks in front and "123456" starts at index 1, giving "23456".
    const std::size_t from = clusters.size() > width ? clusters.size() - width : 0;
    for (std::size_t i = from; i < clusters.size(); ++i)
        out += clusters[i];
    return out;
}

} // namespace skinkit::SkinFontText
