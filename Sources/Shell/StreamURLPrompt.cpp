/*
 * Decides whether some text is worth offering as a link. Validity, length and a link-like look are
 * tested before the canonicaliser has to parse anything, and the clipboard entry point only
 * fetches text for those same tests.
 */
#include "Shell/StreamURLPrompt.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <unicode/uchar.h>

#include "Catalog/Canonicaliser.hpp"
#include "Core/Graphemes.hpp"
#include "Core/Utf8.hpp"

namespace shell::StreamURLPrompt {

namespace {

bool isBlankOrBreak(char32_t c)
{
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

} // namespace

std::optional<std::string> offeredLink(std::string_view pasteboardText)
{
    if (!core::Utf8::isValid(pasteboardText))
        return std::nullopt;
    const std::string_view text = core::Utf8::trim(pasteboardText, isBlankOrBreak);
    // Bytes bound graphemes from above: only long texts need counting.
    if (text.size() > maxOfferedLength && core::Graphemes::count(text) > maxOfferedLength)
        return std::nullopt;
    if (text.find("://") == std::string_view::npos && !text.starts_with("www.") && !text.starts_with("youtu"))
        return std::nullopt;
    // Used only as a yes or no: the caller gets the trimmed text, not the canonical form.
    if (!catalog::Canonicaliser::parse(text))
        return std::nullopt;
    return std::string(text);
}

std::optional<std::string> clipboardLink()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return std::nullopt;
    const QString text = clipboard->text();
    if (text.isEmpty())
        return std::nullopt;
    return offeredLink(text.toStdString());
}

} // namespace shell::StreamURLPrompt
