// The skin preview (--skin-preview): the three classic skinned windows by themselves, with a skin
// file or the built-in skin, driven by a fake player state and a fake visualiser. Every message
// goes to standard error as one write ending with a line feed. Main thread only.
//
//   auto options = SkinPreview::parse(arguments);   // no side effects
//   SkinPreview::run(arguments);                    // ends the process, or runs the application
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace shell {

class PreviewController;

namespace SkinPreview {

struct Options {
    // A skin archive; absent: the built-in skin.
    std::optional<std::string> skinPath;
    // One of SkinScale::allowed; absent: the window manager chooses.
    std::optional<double> scale;
    // Seconds, above 0; absent: runs until quit.
    std::optional<double> exitAfter;
    bool verifyCapture = false;
    bool exercise = false;
    // Keeps the views' display clocks running while their windows are occluded.
    bool ignoreOcclusion = false;

    bool operator==(const Options&) const = default;
};

// The usage error of both preview parsers: the reason shown to the user.
struct UsageError {
    std::string message;

    bool operator==(const UsageError&) const = default;
};

extern const std::string usage;

// Arguments before the first "--skin-preview" (the program path among them) are ignored.
std::expected<Options, UsageError> parse(const std::vector<std::string>& arguments);

// A list as the messages write it: ["a", "b"], or [] when empty.
std::string quotedList(const std::vector<std::string>& items);

// The full argument list, program path included. Exits with 2 on a usage error and 3 on a
// rejected skin; otherwise runs the application and returns when it has quit.
void run(const std::vector<std::string>& arguments);

// The one controller while the application runs; it owns the windows.
extern PreviewController* controller;

} // namespace SkinPreview
} // namespace shell
