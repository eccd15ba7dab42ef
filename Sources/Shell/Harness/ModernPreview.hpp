// The modern preview (--modern-preview): the modern window by itself, fed a named fake state and
// synthetic music, or one of its one-shot renders (frame dump, sheets). This is its command-line
// side: the options, their parser, the usage text and the named states. Every message goes to
// standard error as one write ending with a line feed. Main thread only.
//
//   auto options = ModernPreview::parse(arguments);   // no side effects
//   ModernPreview::run(arguments);                    // never returns
#pragma once

#include "ModernUI/Model/ModernPanel.hpp"
#include "ModernUI/Model/ModernPlayerState.hpp"
#include "ModernUI/Model/ModernTheme.hpp"
#include "Shell/Harness/SkinPreview.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

class ModernPreviewController;

namespace ModernPreview {

struct Options {
    modernui::ModernAppearance appearance = modernui::ModernAppearance::automatic;
    modernui::ModernTint tint = modernui::ModernTint::teal;
    std::map<modernui::TintArea, modernui::ModernTint> areaTints;
    std::set<modernui::ModernPanel> panels;
    bool mini = false;
    bool toggleMiniLater = false;
    std::string state = "playing"; // one of `states`
    bool backdrop = false;
    std::optional<std::string> capture; // a PNG path
    double captureDelay = 1.6;          // seconds
    std::optional<double> exitAfter;    // seconds
    std::optional<std::string> artworkSheet;
    bool popover = false;
    bool genrePopover = false;
    std::optional<modernui::ModernPanel> openLater;
    std::optional<modernui::ModernPanel> closeLater;
    bool probeHits = false;
    std::optional<std::string> captureBurst; // a folder
    std::int64_t burstCount = 90;
    std::optional<modernui::ModernPlayerState::Visualizer> visualizer;
    std::optional<modernui::ArtworkColors> colors;
    std::optional<double> interval; // seconds
    std::optional<modernui::ModernPlayerState::VisualizerEffect> effect;
    std::optional<std::string> dumpFrames; // a JSON path
    std::optional<std::string> sceneSheet; // a PNG path
    std::uint64_t seed = 1;
    std::optional<std::string> sheetFrames; // a JSON path
    std::string sheetStyle = "genre:deep-house";
    bool ignoreOcclusion = false;
    std::optional<std::string> song;   // one of `songs`
    std::optional<std::string> songID; // one of `songIDs`

    bool operator==(const Options&) const = default;
};

inline constexpr std::array<std::string_view, 7> states{"playing", "paused", "idle",  "live",
                                                        "tuning",  "failed", "engine"};
inline constexpr std::array<std::string_view, 2> songs{"listed", "found"};
inline constexpr std::array<std::string_view, 4> songIDs{"listening", "found", "nomatch", "unavailable"};

// The three-line usage text (no line feed at its end), built once from the enumerations' lists.
const std::string& usage();

// Arguments up to the first "--modern-preview" (the program path among them) are ignored; none
// gives the defaults. The first bad argument is the result.
std::expected<Options, SkinPreview::UsageError> parse(const std::vector<std::string>& arguments);

// The fake display state of a named state; a name not in `states` gives "playing".
modernui::ModernPlayerState state(std::string_view name);

// Whether the options ask for a render that shows no window (frame dump, scene sheet).
bool showsNoWindow(const Options& options);

// The full argument list, program path included. Exits with 2 on a usage error; otherwise runs
// the application, and the process ends with its run.
[[noreturn]] void run(const std::vector<std::string>& arguments);

// The one controller while the application runs.
extern ModernPreviewController* controller;

} // namespace ModernPreview
} // namespace shell
