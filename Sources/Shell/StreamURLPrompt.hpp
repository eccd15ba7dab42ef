// The "Open Stream URL" prompt. For now only the pasteboard offer; the dialog itself follows with
// the front ends that open it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell::StreamURLPrompt {

// Longest pasteboard text worth offering, in characters.
inline constexpr std::size_t maxOfferedLength = 2048;

// The trimmed text when it looks like a stream link the canonicaliser accepts; else none.
std::optional<std::string> offeredLink(std::string_view pasteboardText);
// offeredLink of the clipboard's plain text.
std::optional<std::string> clipboardLink();

} // namespace shell::StreamURLPrompt
