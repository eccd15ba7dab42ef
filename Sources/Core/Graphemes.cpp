/*
 * Finds grapheme cluster boundaries in UTF-8 text and counts, cuts or splits at them. Counting,
 * prefix and split share one walk, which reports each cluster's running number and end offset to a
 * callback that can end it early. Pure ASCII is walked by hand, other text by ICU's break
 * iterator. The single-offset test asks ICU directly.
 */
#include "Core/Graphemes.hpp"

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

namespace core::Graphemes {

namespace {

struct UTextCloser {
    void operator()(UText* t) const { utext_close(t); }
};

// Walks cluster boundaries in the UTF-8 bytes; calls `stop(count, byteOffset)` at each one.
template <typename Stop>
std::size_t walk(std::string_view utf8, Stop stop)
{
    if (utf8.empty())
        return 0;
    // Plain ASCII, most of what is split: every byte is a cluster of its own but for CR LF, which
    // is one. Making ICU's break iterator costs more than walking most such texts.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < utf8.size(); ++i) {
            // The CR is skipped and its LF closes the pair: "a\r\nb" stops at offsets 1, 3 and 4
            // and returns 3.
            if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n')
                continue;
            ++n;
            if (stop(n, i + 1))
                break;
        }
        return n;
    }
    UErrorCode status = U_ZERO_ERROR;
    // Refers to the caller's bytes without copying them. Declared before the iterator, so it is
    // closed after the iterator is gone.
    std::unique_ptr<UText, UTextCloser> text(
        utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status));
    // If ICU fails, the byte count stands in as an upper bound on the clusters, and stop is not
    // called.
    if (U_FAILURE(status))
        return utf8.size();
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it)
        return utf8.size();
    it->setText(text.get(), status);
    if (U_FAILURE(status))
        return utf8.size();
    std::size_t n = 0;
    it->first();
    // Offsets are bytes, since the text was opened as UTF-8: "e" with a combining acute accent
    // gives one stop, at 3.
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
        ++n;
        if (stop(n, static_cast<std::size_t>(b)))
            break;
    }
    return n;
}

} // namespace

std::size_t count(std::string_view utf8)
{
    return walk(utf8, [](std::size_t, std::size_t) { return false; });
}

std::string prefix(std::string_view utf8, std::size_t limit)
{
    // The walk numbers clusters from 1, so a limit of 0 would never match and the whole text would
    // be kept.
    if (limit == 0)
        return {};
    // Stays at the end when the text has fewer clusters than the limit.
    std::size_t cut = utf8.size();
    walk(utf8, [&](std::size_t n, std::size_t offset) {
        if (n == limit) {
            cut = offset;
            return true;
        }
        return false;
    });
    return std::string(utf8.substr(0, cut));
}

std::vector<std::string_view> split(std::string_view utf8)
{
    std::vector<std::string_view> clusters;
    std::size_t start = 0;
    walk(utf8, [&](std::size_t, std::size_t offset) {
        // Each cluster runs from the previous boundary to this one.
        clusters.push_back(utf8.substr(start, offset - start));
        start = offset;
        return false;
    });
    return clusters;
}

bool isBoundary(std::string_view utf8, std::size_t offset)
{
    // ICU takes 32-bit offsets; a larger one is answered true instead of being cut down by the
    // cast below.
    if (offset == 0 || offset >= utf8.size() || offset > INT32_MAX)
        return true;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, UTextCloser> text(
        utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status));
    if (U_FAILURE(status))
        return true;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it)
        return true;
    it->setText(text.get(), status);
    if (U_FAILURE(status))
        return true;
    return it->isBoundary(static_cast<int32_t>(offset));
}

} // namespace core::Graphemes
