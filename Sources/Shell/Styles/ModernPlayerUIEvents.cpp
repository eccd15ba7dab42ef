// The input side of the modern front end: every event of the modern window becomes a command on
// the composition root, a settings change, a style change or a menu that pops up one event-loop
// turn later; a tile picked in the genre popover becomes a genre-menu choice.
#include "Shell/Styles/ModernPlayerUI.hpp"

#include "Audio/EQPresets.hpp"
#include "Core/RemoteCommand.hpp"
#include "Shell/Menus/GenreMenuContent.hpp"
#include "Shell/Menus/SongMenus.hpp"

#include <QMenu>

#include <algorithm>
#include <cmath>
#include <string>

namespace shell {

using modernui::ModernPlayerState;

// One operator per event; each answers false when the event is dropped (no render then).
struct ModernPlayerUI::EventVisitor {
    using Cases = modernui::ModernEventCases;

    // Borrowed. carryOut builds the visitor for a single std::visit call, so it does not outlive
    // the front end.
    ModernPlayerUI& ui;

    AppContext& root() const { return ui.context(); }
    playback::PlaybackController& controller() const { return ui.context().controller(); }
    // Transport commands go through the root's perform, marked with commandOrigin, instead of
    // calling the controller directly.
    void command(core::RemoteCommand::Kind kind) const { root().perform(core::RemoteCommand(kind), commandOrigin); }
    void storeSetting(const std::function<void(playback::AppSettings&)>& change) const
    {
        // Saved first, so that the debug state published next already has the new value.
        ui.saveIfChanged(change);
        ui.publishDebugState();
    }

    bool operator()(const Cases::Seek& event) const
    {
        // Without seeking the position is ignored, yet the answer is still true, so handle renders
        // the window again.
        if (controller().snapshot().canSeek)
            controller().seekToFraction(event.fraction);
        return true;
    }
    bool operator()(const Cases::Skip& event) const
    {
        (void)controller().skip(event.forward);
        return true;
    }
    bool operator()(const Cases::Volume& event) const
    {
        const double level = event.volume;
        // Brings the level to 0 to 100 percent: 0.35 becomes 35, 1.7 becomes 100, a negative level
        // 0. NaN needs its own test because it is not <= 0 and std::min would hand it on.
        const double percent = std::isnan(level) || level <= 0 ? 0.0 : 100 * std::min(level, 1.0);
        controller().setVolume(percent);
        // The settings get the same percent as the controller, so the stored volume matches the
        // one just set.
        root().editSettings([percent](playback::AppSettings& settings) { settings.volume = percent; });
        // Saved whether or not the value changed.
        root().scheduleSettingsSave();
        return true;
    }
    bool operator()(const Cases::SetVisualizer& event) const
    {
        ui.setModernVisualizer(event.visualizer);
        return true;
    }
    bool operator()(const Cases::SetVisualizerInterval& event) const
    {
        // A NaN would be stored as no number at all.
        if (std::isnan(event.seconds))
            return false;
        // Infinities end at one of the two limits. Only NaN would slip through the clamp, which is
        // why it is dropped above.
        const double seconds = std::clamp(event.seconds, minimumVisualizerInterval, maximumVisualizerInterval);
        storeSetting([seconds](playback::AppSettings& settings) { settings.visualizerInterval = seconds; });
        return true;
    }
    bool operator()(const Cases::SetVisualizerEffect& event) const
    {
        // Settings hold the effect as text; modernVisualizerMenu turns it back with
        // visualizerEffectFromString to tick the right item.
        const std::string raw(modernui::toString(event.effect));
        storeSetting([&raw](playback::AppSettings& settings) { settings.visualizerEffect = raw; });
        return true;
    }
    bool operator()(const Cases::SetArtworkColors& event) const
    {
        const std::string raw(modernui::toString(event.colors));
        storeSetting([&raw](playback::AppSettings& settings) { settings.artworkColors = raw; });
        return true;
    }
    bool operator()(const Cases::GenreMenu& event) const
    {
        ui.openGenreMenu(GenreMenuAnchor::marquee, globalPoint(event.point));
        return true;
    }
    bool operator()(const Cases::PickGenre& event) const
    {
        ui.genrePicked(event.tag);
        return true;
    }
    bool operator()(const Cases::HighlightGenre& event) const
    {
        // No tag, or one that does not parse, is passed on as no choice.
        ui.genreHighlighted(event.tag ? GenreMenuChoice::fromTag(*event.tag) : std::nullopt);
        return true;
    }
    bool operator()(const Cases::MoreMenu& event) const
    {
        // Same menu and same kind as for ContextMenu.
        ui.popUpAt(ui.contextMenu(), event.point, "context");
        return true;
    }
    bool operator()(const Cases::ContextMenu& event) const
    {
        ui.popUpAt(ui.contextMenu(), event.point, "context");
        return true;
    }
    bool operator()(const Cases::PresetsMenu& event) const
    {
        ui.popUpAt(ui.presetsMenu(), event.point, "presets");
        return true;
    }
    bool operator()(const Cases::EqEnabled& event) const
    {
        // The equalizer handlers change a copy of the current settings and hand it back whole, so
        // the values they do not touch stay as they were.
        audio::EQSettings equalizer = controller().equalizer();
        equalizer.enabled = event.enabled;
        // Switching on or off leaves the bands alone, so the stored preset name still fits and is
        // kept.
        ui.applyEqualizer(equalizer, root().settings().eqPreset);
        return true;
    }
    bool operator()(const Cases::EqBand& event) const
    {
        audio::EQSettings equalizer = controller().equalizer();
        // Two limits apply: the number of bands the window knows and the number the equalizer
        // really has. The second keeps the write below inside the array.
        if (event.band < 0 || event.band >= ModernPlayerState::Equalizer::bandCount
            || static_cast<std::size_t>(event.band) >= equalizer.bands.size())
            return false;
        equalizer.bands[static_cast<std::size_t>(event.band)] = static_cast<float>(event.gain);
        // A band moved by hand no longer matches a named preset, so no name is passed. The preamp
        // is treated the same way.
        ui.applyEqualizer(equalizer, std::nullopt);
        return true;
    }
    bool operator()(const Cases::Preamp& event) const
    {
        audio::EQSettings equalizer = controller().equalizer();
        equalizer.preamp = static_cast<float>(event.gain);
        ui.applyEqualizer(equalizer, std::nullopt);
        return true;
    }
    bool operator()(const Cases::PlayStation& event) const
    {
        // The index is matched against the list as it is now, not as it was when the row was
        // drawn. An index past the current end is dropped without a render.
        const std::vector<catalog::StreamID> ids = ui.playlistIDs();
        if (event.index < 0 || static_cast<std::size_t>(event.index) >= ids.size())
            return false;
        controller().play(ids[static_cast<std::size_t>(event.index)], std::nullopt);
        return true;
    }
    bool operator()(const Cases::SongMenu& event) const
    {
        ui.popUpAt(root().songMenus().songMenu(), event.point, "song");
        return true;
    }
    bool operator()(const Cases::SetAppearance& event) const
    {
        // The appearance and tint events use the same setters as the View menu's actions, so a
        // change to a setter affects both routes.
        ui.setAppearance(event.appearance);
        return true;
    }
    bool operator()(const Cases::SetTint& event) const
    {
        ui.setTint(event.tint);
        return true;
    }
    bool operator()(const Cases::SetAreaTint& event) const
    {
        ui.setAreaTint(event.area, event.tint);
        return true;
    }
    bool operator()(const Cases::PlayPause&) const
    {
        ui.playPause();
        return true;
    }
    bool operator()(const Cases::Stop&) const
    {
        command(core::RemoteCommand::Kind::stop);
        return true;
    }
    bool operator()(const Cases::Next&) const
    {
        command(core::RemoteCommand::Kind::next);
        return true;
    }
    bool operator()(const Cases::Previous&) const
    {
        command(core::RemoteCommand::Kind::previous);
        return true;
    }
    bool operator()(const Cases::Favourite&) const
    {
        root().toggleFavourite();
        return true;
    }
    bool operator()(const Cases::Retry&) const
    {
        root().retry();
        return true;
    }
    bool operator()(const Cases::ToggleTimeDisplay&) const
    {
        // Nothing is published here; the render comes from handle after this returns true. The
        // menu's viewTimeRemaining does both by itself.
        ui.saveIfChanged([](playback::AppSettings& settings) { settings.timeRemaining = !settings.timeRemaining; });
        return true;
    }
    bool operator()(const Cases::CycleVisualizer&) const
    {
        const std::string& setting = root().settings().modernVisualizer;
        // While scenes rotate, cycling does not end the rotation: the setting stays as it is.
        if (setting == modernui::toString(ModernPlayerState::Visualizer::rotate))
            return true;
        // A stored name that is not recognised counts as spectrum, so cycling goes on from there.
        const Visualizer current = modernui::visualizerFromString(setting).value_or(Visualizer::spectrum);
        ui.setModernVisualizer(modernui::nextScene(current));
        return true;
    }
    bool operator()(const Cases::ToggleShuffle&) const
    {
        root().toggleShuffle();
        return true;
    }
    bool operator()(const Cases::ToggleRepeat&) const
    {
        root().toggleRepeat();
        return true;
    }
    bool operator()(const Cases::GenrePopoverClosed&) const
    {
        // A real menu that replaced the popover is still being tracked.
        if (!ui.openMenu() && ui.openMenuKind() == "genre")
            ui.menuClosed();
        return true;
    }
    bool operator()(const Cases::EqReset&) const
    {
        const audio::EQPreset& flat = audio::EQPresets::flat();
        // Only the curve is reset: the on/off state is carried over, and the flat preset's name is
        // stored with it.
        ui.applyEqualizer(flat.settings(controller().equalizer().enabled), flat.name);
        ui.publishDebugState();
        return true;
    }
    bool operator()(const Cases::IdentifySong&) const
    {
        root().songID().identify(false);
        return true;
    }
    bool operator()(const Cases::SwitchToClassic&) const
    {
        if (ui.onSwitchToClassic)
            ui.onSwitchToClassic();
        return true;
    }
    bool operator()(const Cases::LayoutChanged&) const
    {
        // No setting is written for a layout change; only the debug state has to follow it.
        ui.publishDebugState();
        return true;
    }
    bool operator()(const Cases::Close&) const
    {
        // Quits through the root; the front end itself stays until the quit path closes it.
        if (root().onQuit)
            root().onQuit("main window closed");
        return true;
    }
    // Needs no command, but the visitor must still accept it, and true brings a render.
    bool operator()(const Cases::Minimize&) const { return true; }
};

// The entry point for events, also used by the Visualizer menu's actions for interval, effect and
// background. The render comes after the command, so it shows the result; a dropped event causes
// none.
void ModernPlayerUI::handle(const modernui::ModernEvent& event)
{
    log().debug("modern event " + event.description());
    if (carryOut(event))
        render(std::nullopt);
}

bool ModernPlayerUI::carryOut(const modernui::ModernEvent& event)
{
    // Seen as its plain variant for std::visit. Each event type needs a matching operator in
    // EventVisitor, or this does not compile.
    const modernui::ModernEvent::Variant& value = event;
    return std::visit(EventVisitor{*this}, value);
}

// Settings and preset name go to the root together; an empty preset means the curve has no name.
void ModernPlayerUI::applyEqualizer(const audio::EQSettings& equalizer, const std::optional<std::string>& preset)
{
    context().setEqualizer(equalizer, preset);
}

void ModernPlayerUI::popUpAt(std::unique_ptr<QMenu> menu, QPointF screenPoint, const std::string& kind)
{
    // The base drops it while shutting down, closes what is open or pending (the popover too,
    // through cancelMenuTracking) and shows the newest one on the next turn.
    popUp(std::move(menu), globalPoint(screenPoint), kind, std::nullopt);
}

void ModernPlayerUI::playPause()
{
    const playback::PlayerSnapshot& snapshot = context().controller().snapshot();
    // All four must hold. If the player is idle but a genre is remembered, the toggle below still
    // has something to start, so no menu opens.
    const bool nothingToResume = snapshot.phase == picker::PlaybackPhase::idle && !snapshot.genre
                                 && !snapshot.favouritesMode && !context().rememberedGenre();
    if (nothingToResume) {
        // With nothing to play, the press asks for a genre instead of toggling.
        openGenreMenu(GenreMenuAnchor::marquee, std::nullopt);
        return;
    }
    context().perform(core::RemoteCommand(core::RemoteCommand::Kind::toggle), commandOrigin);
}

// Records the pick for the menu's history of selections before carrying it out, so the record
// exists whatever the command then does.
void ModernPlayerUI::genrePicked(const std::string& tag)
{
    const std::optional<GenreMenuChoice> choice = GenreMenuChoice::fromTag(tag);
    // A tag that stands for no choice is neither recorded nor carried out.
    if (!choice)
        return;
    // The raw tag serves as the title when the menu content has none for this choice.
    const std::string title = context().genreMenuContent(false).title(*choice).value_or(tag);
    recordSelection("genre", title, choice);
    const std::optional<GenreMenuAnchor>& anchor = openMenuAnchor();
    // Names the place the menu was opened from, as "skin." and the anchor's name; without an
    // anchor it is "skin.menu".
    const std::string origin = anchor ? "skin." + std::string(toString(*anchor)) : "skin.menu";
    context().perform(*choice, origin);
}

} // namespace shell
