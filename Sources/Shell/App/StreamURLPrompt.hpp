// The "Open Stream URL" prompt: asks for one link, offers a usable one from the clipboard, plays it
// and, when the link is refused, explains why and offers to try again with the same text.
// Main thread only; it keeps nothing between calls.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Catalog/CanonicalError.hpp"

class QDialog;
class QString;
class QWidget;

namespace shell {
class AppContext;
}

namespace shell::StreamURLPrompt {

// Longest pasteboard text worth offering, in characters.
inline constexpr std::size_t maxOfferedLength = 2048;

inline constexpr std::string_view messageText = "Open Stream URL";
inline constexpr std::string_view informativeText =
    "Paste a YouTube, SoundCloud or Mixcloud link, or an internet radio stream.";
inline constexpr std::string_view refusalText = "Quillbox can't play that link";
inline constexpr std::string_view placeholder = "https://";
// Object names of the two dialogs and of their parts, for tests and automation.
inline constexpr std::string_view promptName = "StreamURLPrompt";
inline constexpr std::string_view refusalName = "StreamURLRefusal";
inline constexpr std::string_view fieldName = "link";
inline constexpr std::string_view messageName = "message";
inline constexpr std::string_view informativeName = "informative";

// The trimmed text when it looks like a stream link the canonicaliser accepts; else none.
std::optional<std::string> offeredLink(std::string_view pasteboardText);
// offeredLink of the clipboard's plain text.
std::optional<std::string> clipboardLink();

// Plays a link for an origin; a refusal says why.
using Opener =
    std::function<std::expected<void, catalog::CanonicalError>(const std::string& text, const std::string& origin)>;

// The window icon and the title bar's buttons, which share the title bar with the title.
inline constexpr int titleBarButtons = 4;
// How wide a window must be for the window manager to show `title` whole: the title in a bold
// face of the alert's font, and its icon and buttons.
int titleBarWidth(const QWidget& alert, const QString& title);

// A dialog with a message (also its title), an informative line, an optional widget under them
// and two buttons: the first accepts the dialog, the second rejects it. It is at least as wide as
// its title bar needs. Deletes itself once answered.
QDialog* makeAlert(std::string_view message, std::string_view informative, std::string_view firstButton,
                   std::string_view secondButton, QWidget* accessory = nullptr);

// Window-modal on a visible window, otherwise application-modal (this call then returns only once
// it is answered). `then` gets true for the first button.
void present(QDialog* alert, QWidget* window, std::function<void(bool firstButton)> then);

// Does nothing while an automation script runs. `initial` fills the field, even when empty;
// without it the clipboard's link does.
void run(Opener open, QWidget* window, bool automation, const std::optional<std::string>& initial);
// The same over the composition root's openStream.
void run(AppContext& context, QWidget* window, bool automation, const std::optional<std::string>& initial);

} // namespace shell::StreamURLPrompt
