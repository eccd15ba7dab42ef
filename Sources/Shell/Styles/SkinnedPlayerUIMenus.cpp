// The input side of the classic front end: control events become actions, menus a click asked for
// pop up one event-loop turn later, and the View and playlist menus.
#include "Shell/Styles/SkinnedPlayerUI.hpp"

#include "Core/RemoteCommand.hpp"
#include "Core/ScreenFlip.hpp"
#include "Shell/App/StreamURLPrompt.hpp"
#include "Shell/Menus/AppMenus.hpp"
#include "Shell/Menus/MenuItem.hpp"
#include "Shell/Menus/PlayerMenu.hpp"
#include "SkinUI/SkinScale.hpp"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cmath>
#include <string>

namespace shell {

using skinui::SkinWindowRole;
using Kind = SkinAction::Kind;

namespace {

// The flip uses the primary screen's height whichever monitor the point lies on, because both
// coordinate systems are anchored to that screen. With no screen the height is 0. Fractions are
// rounded to the nearest pixel, so 10.6 becomes 11 rather than the 10 a bare cast would give.
QPoint skinnedGlobalPoint(skinui::Point point)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double height = screen ? screen->geometry().height() : 0;
    return QPoint(static_cast<int>(std::lround(point.x)),
                  static_cast<int>(std::lround(core::ScreenFlip::yDown(point.y, height))));
}

// An item whose key the main menu already binds: the key is shown in dumps but not bound twice,
// as two bound actions with one key would cancel each other out.
void skinnedShowKeyOnly(QAction& item, const QString& key, std::uint8_t modifiers)
{
    MenuItem::setKeyEquivalent(item, key, modifiers);
    // Must follow setKeyEquivalent: clearing first would let that call bind the key again.
    item.setShortcut({});
}

QString skinnedScaleText(double scale)
{
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, scale);
    return QString::fromLatin1(buffer, static_cast<int>(end.ptr - buffer));
}

// The table is indexed by the enumerator's value, so its order must follow Kind exactly, with none
// last. The assertion below catches a missing or extra name but not two names swapped, so a new
// kind needs its name at the same position.
const char* skinnedActionName(Kind kind)
{
    static constexpr const char* names[] = {
        "seek",
        "volume",
        "balance",
        "eqBand",
        "preamp",
        "eqSetAll",
        "genreMenu",
        "contextMenu",
        "presetsMenu",
        "visualizerMenu",
        "streamInfoMenu",
        "playlistMenu",
        "playRow",
        "play",
        "pause",
        "resume",
        "stop",
        "next",
        "previous",
        "retry",
        "eqToggle",
        "eqAuto",
        "toggleShuffle",
        "toggleRepeat",
        "openStreamURL",
        "toggleTimeDisplay",
        "cycleVisualizer",
        "about",
        "quit",
        "none",
    };
    static_assert(std::size(names) == static_cast<std::size_t>(Kind::none) + 1);
    return names[static_cast<std::size_t>(kind)];
}

} // namespace

// ---- events and actions ----

void SkinnedPlayerUI::handle(const skinui::SkinControlEvent& event, SkinWindowRole)
{
    const playback::PlayerSnapshot& snapshot = context().controller().snapshot();
    // True when a genre is current or one is remembered from before. It is worked out here because
    // SkinActions::action is given only the event and the snapshot, not the context that holds the
    // remembered genre.
    const bool canPlayWithoutPick = snapshot.genre.has_value() || context().rememberedGenre().has_value();
    const SkinAction action = SkinActions::action(event, snapshot, canPlayWithoutPick);
    // An event with no action is neither logged nor rendered; only a clutter event still publishes
    // its new state.
    if (action.kind == Kind::none) {
        // The manager has just changed always-on-top or the scale.
        if (event.kind == skinui::SkinControlEvent::Kind::clutter)
            publishDebugState();
        return;
    }
    log().debug("event " + event.description() + " \u2192 " + skinnedActionName(action.kind));
    perform(action);
}

// The preset goes along with every change. Edits to a band or the preamp pass nullopt, since the
// curve no longer matches a named preset, while switching the equalizer on or off passes the
// current preset through.
void SkinnedPlayerUI::applyEqualizer(const audio::EQSettings& equalizer, const std::optional<std::string>& preset)
{
    context().setEqualizer(equalizer, preset);
}

// Takes ownership of the menu and hands it on to popUp, flipping the point to Qt's downward y on
// the way. The kind is the label under which popUp gets the menu, such as "context" or
// "playlist.add".
void SkinnedPlayerUI::popUpAt(std::unique_ptr<QMenu> menu, skinui::Point screenPoint, const std::string& kind)
{
    popUp(std::move(menu), skinnedGlobalPoint(screenPoint), kind, std::nullopt);
}

// Runs one action, whether it came from handle or from a menu item such as playSelectedRow. A case
// that ends in break goes on to the render at the bottom; one that returns has changed nothing and
// skips it.
void SkinnedPlayerUI::perform(const SkinAction& action)
{
    AppContext& root = context();
    playback::PlaybackController& controller = root.controller();
    // Transport commands go through the context, tagged with commandOrigin, and not straight to
    // the controller as seeking and playing a row do.
    const auto command = [&root](core::RemoteCommand::Kind kind) {
        root.perform(core::RemoteCommand(kind), commandOrigin);
    };
    switch (action.kind) {
    case Kind::seek:
        controller.seekToFraction(action.value);
        break;
    case Kind::volume: {
        // The finite test comes first because NaN would slip through a plain clamp. It also sends
        // positive infinity to 0 rather than to 100. So 130 becomes 100, while -5, NaN and
        // infinity all become 0.
        const double v = std::isfinite(action.value) && action.value > 0 ? std::min(action.value, 100.0) : 0.0;
        controller.setVolume(v);
        // The clamped value is stored, not the raw one, so the saved setting equals what the
        // controller was given.
        storeSettings([v](playback::AppSettings& settings) { settings.volume = v; });
        break;
    }
    case Kind::balance:
        root.setBalance(action.value);
        break;
    case Kind::eqBand: {
        audio::EQSettings equalizer = controller.equalizer();
        // The sign is tested before the cast to size_t, where a negative index would turn into a
        // huge one. An index outside the bands changes no band, but the settings are still applied
        // with no preset.
        if (action.index >= 0 && action.index < static_cast<std::int64_t>(equalizer.bands.size()))
            equalizer.bands[static_cast<std::size_t>(action.index)] = static_cast<float>(action.value);
        applyEqualizer(equalizer, std::nullopt);
        break;
    }
    case Kind::preamp: {
        audio::EQSettings equalizer = controller.equalizer();
        equalizer.preamp = static_cast<float>(action.value);
        applyEqualizer(equalizer, std::nullopt);
        break;
    }
    case Kind::eqSetAll: {
        audio::EQSettings equalizer = controller.equalizer();
        // assign sets the length as well as the values, so the result has exactly bandCount equal
        // bands whatever was there before.
        equalizer.bands.assign(audio::EQSettings::bandCount, static_cast<float>(action.value));
        applyEqualizer(equalizer, std::nullopt);
        break;
    }
    case Kind::genreMenu:
        openGenreMenu(action.anchor, std::nullopt);
        break;
    case Kind::contextMenu:
        popUpAt(contextMenu(), action.screenPoint, "context");
        break;
    case Kind::presetsMenu:
        popUpAt(presetsMenu(), action.screenPoint, "presets");
        break;
    case Kind::visualizerMenu:
        popUpAt(visualizerMenu(), action.screenPoint, "visualizer");
        break;
    case Kind::streamInfoMenu:
        popUpAt(streamInfoMenu(), action.screenPoint, "info");
        break;
    case Kind::playlistMenu:
        // The list button opens the genre menu instead of one from playlistMenu. It passes the
        // click's own point, where the genreMenu action above passes nullopt and leaves the place
        // to the anchor.
        if (action.menuButton == skinui::PlaylistMenuButton::list)
            openGenreMenu(GenreMenuAnchor::marquee, skinnedGlobalPoint(action.screenPoint));
        else
            popUpAt(playlistMenu(action.menuButton), action.screenPoint,
                    "playlist." + std::string(skinui::toString(action.menuButton)));
        break;
    case Kind::playRow: {
        // The row is checked against this one local copy of the ids, so the bounds test and the
        // lookup see the same list. A row past its end, for instance row 5 of 5, returns without
        // playing or rendering.
        const std::vector<catalog::StreamID> ids = lastPlaylistIDs();
        if (action.index < 0 || action.index >= static_cast<std::int64_t>(ids.size()))
            return;
        controller.play(ids[static_cast<std::size_t>(action.index)], std::nullopt);
        break;
    }
    // Resuming has no command of its own; both kinds send play.
    case Kind::play:
    case Kind::resume:
        command(core::RemoteCommand::Kind::play);
        break;
    case Kind::pause:
        command(core::RemoteCommand::Kind::pause);
        break;
    case Kind::stop:
        command(core::RemoteCommand::Kind::stop);
        break;
    case Kind::next:
        command(core::RemoteCommand::Kind::next);
        break;
    case Kind::previous:
        command(core::RemoteCommand::Kind::previous);
        break;
    case Kind::retry:
        root.retry();
        break;
    case Kind::eqToggle: {
        audio::EQSettings equalizer = controller.equalizer();
        equalizer.enabled = !equalizer.enabled;
        // Toggling leaves the bands and preamp as they were, so the preset name still fits and is
        // kept.
        applyEqualizer(equalizer, root.settings().eqPreset);
        break;
    }
    case Kind::eqAuto:
        storeSettings([](playback::AppSettings& settings) { settings.eqAuto = !settings.eqAuto; });
        break;
    case Kind::toggleShuffle:
        root.toggleShuffle();
        break;
    case Kind::toggleRepeat:
        root.toggleRepeat();
        break;
    case Kind::openStreamURL:
        StreamURLPrompt::run(root, mainWindow(), isAutomation(), std::nullopt);
        break;
    case Kind::toggleTimeDisplay:
        storeSettings([](playback::AppSettings& settings) { settings.timeRemaining = !settings.timeRemaining; });
        break;
    case Kind::cycleVisualizer:
        cycleVisualizer();
        break;
    case Kind::about:
        contextAbout(nullptr);
        break;
    case Kind::quit:
        // The handler may be unset; the click then leads only to the render below.
        if (root.onQuit)
            root.onQuit("main window closed");
        break;
    case Kind::none:
        return;
    }
    // Draws the result at once, so the window that was clicked shows the new setting.
    render(std::nullopt);
}

// ---- the View menu items ----

std::vector<QAction*> SkinnedPlayerUI::viewItems(QMenu& parent)
{
    using MenuItem::command;
    using MenuItem::option;
    // Collects the items in display order. Each QAction is a child of the parent menu, which
    // deletes it, but being a child does not place it in the menu: the caller still has to add the
    // returned items.
    std::vector<QAction*> items;
    const auto item = [this, &parent, &items](const std::string& title, void (SkinnedPlayerUI::*action)(QAction*),
                                              const QString& key, std::uint8_t modifiers) {
        auto* made = new QAction(&parent);
        MenuItem::setTitle(*made, title);
        MenuItem::setKeyEquivalent(*made, key, modifiers);
        // Passing this as the context object makes Qt drop the connection when the UI is
        // destroyed, so an item that outlives it calls nothing. The handler gets the item itself,
        // which viewSetScale needs to learn which scale was picked.
        connect(made, &QAction::triggered, this, [this, made, action] { (this->*action)(made); });
        items.push_back(made);
        return made;
    };
    const auto separator = [&parent, &items] {
        auto* made = new QAction(&parent);
        made->setSeparator(true);
        items.push_back(made);
    };

    // Hidden: each skinned window binds Ctrl+D itself.
    item("Double Size", &SkinnedPlayerUI::viewToggleScale, "d", command)->setVisible(false);
    // Whole scales get Option+Command and their digit, so 2 is bound to the "2" key. A fractional
    // scale such as 1.5 has no single digit and gets an empty key with no modifiers.
    for (double scale : skinui::SkinScale::allowed) {
        const bool whole = skinui::SkinScale::isWhole(scale);
        QAction* made = item("Scale " + skinui::SkinScale::label(scale), &SkinnedPlayerUI::viewSetScale,
                             whole ? QString::number(static_cast<int>(scale)) : QString(),
                             whole ? static_cast<std::uint8_t>(option | command) : std::uint8_t{0});
        // The scale travels as text on the item, and viewSetScale reads it from there and not from
        // the title, so the label can change freely.
        MenuItem::setRepresented(*made, skinnedScaleText(scale).toStdString());
        MenuItem::setChecked(*made, manager_->scale() == scale);
    }
    MenuItem::setChecked(*item("Always on Top", &SkinnedPlayerUI::viewAlwaysOnTop, "a", option | command),
                         manager_->alwaysOnTop());
    separator();
    MenuItem::setChecked(*item("Equalizer", &SkinnedPlayerUI::viewToggleEqualizer, "g", option | command),
                         manager_->isOpen(SkinWindowRole::equalizer));
    MenuItem::setChecked(*item("Playlist", &SkinnedPlayerUI::viewTogglePlaylist, "e", option | command),
                         manager_->isOpen(SkinWindowRole::playlist));
    MenuItem::setChecked(*item("Window Shade", &SkinnedPlayerUI::viewToggleShade, "w", option | command),
                         manager_->isShaded(SkinWindowRole::main));
    item("Regroup Windows", &SkinnedPlayerUI::viewRegroup, {}, 0);
    separator();
    MenuItem::setChecked(*item("Time Remaining", &SkinnedPlayerUI::viewTimeRemaining, {}, 0),
                         context().settings().timeRemaining);
    // The unique_ptr lets go because the parent menu becomes the owner on the next line; keeping
    // both would delete the submenu twice. The window flags are passed again because setParent
    // without them resets them, and the submenu would no longer be a popup window.
    QMenu* visualizer = visualizerMenu().release();
    visualizer->setParent(&parent, visualizer->windowFlags());
    QAction* visualizerItem = visualizer->menuAction();
    MenuItem::setTitle(*visualizerItem, "Visualizer");
    items.push_back(visualizerItem);
    MenuItem::setChecked(*item("Always Use Skin Font", &SkinnedPlayerUI::viewSkinFont, {}, 0),
                         context().settings().alwaysSkinFont);
    MenuItem::setChecked(*item("Shaped Windows (region.txt)", &SkinnedPlayerUI::viewRegion, {}, 0),
                         manager_->regionEnabled());
    return items;
}

// Any scale from 2 up goes to 1 and anything below goes to 2, so 1.5 becomes 2 and 3 becomes 1.
void SkinnedPlayerUI::viewToggleScale(QAction*)
{
    manager_->setScale(manager_->scale() >= 2 ? 1.0 : 2.0);
    publishDebugState();
}

void SkinnedPlayerUI::viewSetScale(QAction* sender)
{
    if (!sender)
        return;
    const std::optional<std::string> text = MenuItem::represented(*sender);
    if (!text)
        return;
    double scale = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), scale);
    // The whole text must be used up, since from_chars would accept "2x" as 2. It also reads "inf"
    // and "nan" as numbers, so the finite test is needed as well. A refused text leaves the scale
    // unchanged.
    if (error != std::errc() || end != text->data() + text->size() || !std::isfinite(scale))
        return;
    manager_->setScale(scale);
    publishDebugState();
}

void SkinnedPlayerUI::viewAlwaysOnTop(QAction*)
{
    manager_->setAlwaysOnTop(!manager_->alwaysOnTop());
    publishDebugState();
}

void SkinnedPlayerUI::viewToggleEqualizer(QAction*)
{
    manager_->toggleOpen(SkinWindowRole::equalizer);
}

void SkinnedPlayerUI::viewTogglePlaylist(QAction*)
{
    manager_->toggleOpen(SkinWindowRole::playlist);
}

void SkinnedPlayerUI::viewToggleShade(QAction*)
{
    manager_->toggleShade(SkinWindowRole::main);
}

void SkinnedPlayerUI::viewRegroup(QAction*)
{
    manager_->regroup();
}

// Flips the same setting as the toggleTimeDisplay action, but does not pass through perform, so it
// has to render for itself.
void SkinnedPlayerUI::viewTimeRemaining(QAction*)
{
    storeSettings([](playback::AppSettings& settings) { settings.timeRemaining = !settings.timeRemaining; });
    render(std::nullopt);
    publishDebugState();
}

void SkinnedPlayerUI::viewSkinFont(QAction*)
{
    setAlwaysSkinFont(!context().settings().alwaysSkinFont);
}

// Starts from the manager's flag, the same one that sets this item's check mark in viewItems, so a
// click always reverses what the menu shows.
void SkinnedPlayerUI::viewRegion(QAction*)
{
    setRegionEnabled(!manager_->regionEnabled());
}

// ---- the playlist buttons' menus ----

std::unique_ptr<QMenu> SkinnedPlayerUI::playlistMenu(skinui::PlaylistMenuButton button)
{
    using MenuItem::command;
    using MenuItem::option;
    auto menu = std::make_unique<PlayerMenu>("Playlist");
    const playback::PlaybackController& controller = context().controller();
    const playback::PlayerSnapshot& snapshot = controller.snapshot();
    const bool hasStream = snapshot.stream.has_value();
    // The test for a stream must come first, as reading the id of an empty optional is undefined
    // behaviour.
    const bool favourite = hasStream && controller.isFavourite(snapshot.stream->id);
    const auto item = [this, &menu](const std::string& title, Action action, const QString& key, std::uint8_t modifiers,
                                    bool enabled) {
        // The item is created with no key; a key, if given, is then attached for show only.
        QAction* made = add(*menu, title, action, {}, 0);
        if (!key.isEmpty())
            skinnedShowKeyOnly(*made, key, modifiers);
        made->setEnabled(enabled);
        return made;
    };
    // Turns a pointer to a method of this class into the base-class pointer type that add takes.
    // C++ does not do this implicitly, and calling through the result is valid only on an object
    // that really is a SkinnedPlayerUI, as it is here.
    const auto own = [](void (SkinnedPlayerUI::*action)(QAction*)) { return static_cast<Action>(action); };

    switch (button) {
    case skinui::PlaylistMenuButton::add:
        item("Open Stream URL\u2026", &PlayerUIBase::contextOpenURL, "l", command, true);
        // Greyed out when the stream is already a favourite, because the handler is the one the
        // misc menu uses for removing too.
        item("Add to Favourites", &PlayerUIBase::contextFavourite, "f", command, hasStream && !favourite);
        break;
    case skinui::PlaylistMenuButton::remove: {
        item("Never Play This", &PlayerUIBase::contextBan, QString(QChar(MenuItem::backspaceKey)), command, hasStream);
        auto banned = std::make_unique<PlayerMenu>("Recently Banned");
        // The callback is kept by the menu's items, which may outlive this object. QPointer turns
        // null when the object is destroyed, so a late click does nothing.
        QPointer<SkinnedPlayerUI> self(this);
        AppMenus::fillBanned(*banned, context(), [self](QAction* chosen) {
            if (self)
                self->unbanChosen(chosen);
        });
        QMenu* submenu = banned.release();
        // The same handover as for the visualizer submenu in viewItems: the outer menu becomes the
        // owner, and the flags are repeated to keep the submenu a popup.
        submenu->setParent(menu.get(), submenu->windowFlags());
        QAction* bannedItem = submenu->menuAction();
        MenuItem::setTitle(*bannedItem, "Recently Banned");
        menu->addAction(bannedItem);
        break;
    }
    case skinui::PlaylistMenuButton::select: {
        const skinui::SkinView* playlist = view(SkinWindowRole::playlist);
        // There may be no playlist view, so the pointer is tested before its selection is read.
        item("Play Selected", own(&SkinnedPlayerUI::playSelectedRow), {}, 0,
             playlist && !playlist->selectedRows().empty());
        item("Show Current", own(&SkinnedPlayerUI::showCurrentRow), {}, 0, lastState_ && lastState_->currentRow);
        break;
    }
    case skinui::PlaylistMenuButton::misc:
        item("Copy Link", &PlayerUIBase::contextCopyLink, "c", option | command, hasStream);
        item(favourite ? "Remove from Favourites" : "Add to Favourites", &PlayerUIBase::contextFavourite, "f", command,
             hasStream);
        break;
    // Yields an empty menu; perform sends this button to the genre menu before it gets here.
    case skinui::PlaylistMenuButton::list:
        break;
    }
    return menu;
}

void SkinnedPlayerUI::playSelectedRow(QAction*)
{
    const skinui::SkinView* playlist = view(SkinWindowRole::playlist);
    // Checked again although the item was enabled, since the view or its selection can change
    // while the menu is open.
    if (!playlist || playlist->selectedRows().empty())
        return;
    // Going through perform gives the row the same bounds check and render as a playRow action
    // from a control. With several rows selected, only the first in the view's list is played.
    perform(SkinAction::playRow(playlist->selectedRows().front()));
}

void SkinnedPlayerUI::showCurrentRow(QAction*)
{
    if (!lastState_ || !lastState_->currentRow)
        return;
    // Scrolls so that rowsAboveCurrent rows stay visible above the current one. Near the top the
    // difference is negative and is held at 0: row 0 scrolls to 0.
    manager_->scrollPlaylist(std::max<std::int64_t>(*lastState_->currentRow - rowsAboveCurrent, 0));
}

} // namespace shell
