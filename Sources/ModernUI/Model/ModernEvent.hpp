// Every request the modern window sends its host, through one callback. The window never acts on
// the player itself: it reports what the user did and waits for the next pushed state. Plain
// values; made and read on the main thread.
#pragma once

#include "ModernUI/Model/ModernPlayerState.hpp"
#include "ModernUI/Model/ModernTheme.hpp"

#include <QPointF>

#include <optional>
#include <string>
#include <variant>

namespace modernui {

// Menu anchors are y-up screen points, converted from Qt's y-down ones through core::ScreenFlip
// by whoever makes the event. They compare exactly, not with QPointF's fuzzy equality.
struct ModernEventCases {
    static bool samePoint(const QPointF& a, const QPointF& b) { return a.x() == b.x() && a.y() == b.y(); }

    struct Seek {
        double fraction = 0; // of the stream's duration
        bool operator==(const Seek&) const = default;
    };
    struct Skip {
        bool forward = true;
        bool operator==(const Skip&) const = default;
    };
    struct Volume {
        double volume = 0;
        bool operator==(const Volume&) const = default;
    };
    struct SetVisualizer {
        ModernPlayerState::Visualizer visualizer = ModernPlayerState::Visualizer::spectrum;
        bool operator==(const SetVisualizer&) const = default;
    };
    struct SetVisualizerInterval {
        double seconds = 0;
        bool operator==(const SetVisualizerInterval&) const = default;
    };
    struct SetVisualizerEffect {
        ModernPlayerState::VisualizerEffect effect = ModernPlayerState::VisualizerEffect::none;
        bool operator==(const SetVisualizerEffect&) const = default;
    };
    struct SetArtworkColors {
        ArtworkColors colors = ArtworkColors::genre;
        bool operator==(const SetArtworkColors&) const = default;
    };
    struct GenreMenu {
        QPointF point;
        bool operator==(const GenreMenu& other) const { return samePoint(point, other.point); }
    };
    struct PickGenre {
        std::string tag;
        bool operator==(const PickGenre&) const = default;
    };
    struct HighlightGenre {
        std::optional<std::string> tag;
        bool operator==(const HighlightGenre&) const = default;
    };
    struct MoreMenu {
        QPointF point;
        bool operator==(const MoreMenu& other) const { return samePoint(point, other.point); }
    };
    // A secondary click in the window.
    struct ContextMenu {
        QPointF point;
        bool operator==(const ContextMenu& other) const { return samePoint(point, other.point); }
    };
    struct PresetsMenu {
        QPointF point;
        bool operator==(const PresetsMenu& other) const { return samePoint(point, other.point); }
    };
    struct EqEnabled {
        bool enabled = true;
        bool operator==(const EqEnabled&) const = default;
    };
    struct EqBand {
        int band = 0;    // 0 is the lowest
        double gain = 0; // dB
        bool operator==(const EqBand&) const = default;
    };
    struct Preamp {
        double gain = 0; // dB
        bool operator==(const Preamp&) const = default;
    };
    struct PlayStation {
        int index = 0; // into ModernPlayerState::stations
        bool operator==(const PlayStation&) const = default;
    };
    struct SongMenu {
        QPointF point;
        bool operator==(const SongMenu& other) const { return samePoint(point, other.point); }
    };
    struct SetAppearance {
        ModernAppearance appearance = ModernAppearance::automatic;
        bool operator==(const SetAppearance&) const = default;
    };
    struct SetTint {
        ModernTint tint = ModernTint::teal;
        bool operator==(const SetTint&) const = default;
    };
    // No tint: the area follows the main tint.
    struct SetAreaTint {
        TintArea area = TintArea::window;
        std::optional<ModernTint> tint;
        bool operator==(const SetAreaTint&) const = default;
    };

    // The cases without payload.
    struct PlayPause {
        bool operator==(const PlayPause&) const = default;
    };
    struct Stop {
        bool operator==(const Stop&) const = default;
    };
    struct Next {
        bool operator==(const Next&) const = default;
    };
    struct Previous {
        bool operator==(const Previous&) const = default;
    };
    struct Favourite {
        bool operator==(const Favourite&) const = default;
    };
    struct Retry {
        bool operator==(const Retry&) const = default;
    };
    struct ToggleTimeDisplay {
        bool operator==(const ToggleTimeDisplay&) const = default;
    };
    struct CycleVisualizer {
        bool operator==(const CycleVisualizer&) const = default;
    };
    struct ToggleShuffle {
        bool operator==(const ToggleShuffle&) const = default;
    };
    struct ToggleRepeat {
        bool operator==(const ToggleRepeat&) const = default;
    };
    struct GenrePopoverClosed {
        bool operator==(const GenrePopoverClosed&) const = default;
    };
    struct EqReset {
        bool operator==(const EqReset&) const = default;
    };
    struct IdentifySong {
        bool operator==(const IdentifySong&) const = default;
    };
    struct SwitchToClassic {
        bool operator==(const SwitchToClassic&) const = default;
    };
    // A panel opened or closed, or mini mode switched.
    struct LayoutChanged {
        bool operator==(const LayoutChanged&) const = default;
    };
    struct Close {
        bool operator==(const Close&) const = default;
    };
    struct Minimize {
        bool operator==(const Minimize&) const = default;
    };

    using Variant =
        std::variant<Seek, Skip, Volume, SetVisualizer, SetVisualizerInterval, SetVisualizerEffect, SetArtworkColors,
                     GenreMenu, PickGenre, HighlightGenre, MoreMenu, ContextMenu, PresetsMenu, EqEnabled, EqBand,
                     Preamp, PlayStation, SongMenu, SetAppearance, SetTint, SetAreaTint, PlayPause, Stop, Next,
                     Previous, Favourite, Retry, ToggleTimeDisplay, CycleVisualizer, ToggleShuffle, ToggleRepeat,
                     GenrePopoverClosed, EqReset, IdentifySong, SwitchToClassic, LayoutChanged, Close, Minimize>;
};

// One case per struct; equality compares case and payload (points exactly). std::visit, get and
// holds_alternative work on it directly: `ModernEvent event = ModernEvent::Seek{0.25};`.
struct ModernEvent : ModernEventCases, ModernEventCases::Variant {
    using ModernEventCases::Variant::Variant;

    // The text the host logs: "seek(0.250)", "eqBand(3, 2.500 dB)", "genreMenu@101,-21", and the
    // case name for the cases without payload ("playPause").
    std::string description() const;
};

} // namespace modernui
