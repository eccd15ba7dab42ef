// Any text onto the characters of a skin's TEXT-sheet font, with the report whether some
// character needs another font; and the Latin fallbacks (deburring, transliteration).
//
//   SkinFontText::map("Café ß").text()      // "cafe ss", no fallback
//   SkinFontText::map("Кино").needsFallback // true
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace skinkit::SkinFontText {

struct Mapped {
    // Lower-case skin-font characters, one grapheme cluster each.
    std::vector<std::string> characters;
    // Some character has no cell and is not plain ASCII.
    bool needsFallback = false;

    std::string text() const;
    bool operator==(const Mapped&) const = default;
};

Mapped map(std::string_view text);

// Letters without diacritics: a table for letters that decomposition does not reduce (Æ, ß, Ł...),
// else NFD without the combining marks. Other scripts come through unchanged.
std::string deburr(std::string_view text);

// ICU's Any-Latin, then deburr. Memoised per text in a bounded per-thread cache.
std::string transliterate(std::string_view text);

// The last `width` characters, with blanks in front up to exactly `width`.
std::string rightAligned(std::string_view text, std::size_t width);

// Each character decomposed (NFD) without its combining marks, or unchanged when nothing would be
// left. The diacritic folding of the built-in pixel font too.
std::string dropMarks(std::string_view text);

} // namespace skinkit::SkinFontText
