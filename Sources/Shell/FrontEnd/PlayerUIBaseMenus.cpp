// The context, Visualizer and Stream menus and their actions.
#include "Shell/FrontEnd/PlayerUIBase.hpp"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QUrl>
#include <QVariant>

#include <fmt/format.h>

#include "Core/RemoteCommand.hpp"
#include "Playback/PlainDisplay.hpp"
#include "Shell/App/AboutWindow.hpp"
#include "Shell/App/AppContext.hpp"
#include "Shell/App/CopyLink.hpp"
#include "Shell/App/StreamURLPrompt.hpp"
#include "Shell/Menus/AppMenus.hpp"
#include "Shell/Menus/MenuItem.hpp"
#include "Shell/Menus/PlayerMenu.hpp"
#include "Shell/Menus/SongMenus.hpp"

namespace shell {

namespace {

using Mode = skinkit::VisualizerFrame::Mode;

constexpr std::uint8_t none = 0;
constexpr std::uint8_t command = MenuItem::command;
// Modifiers are bit flags, so combinations are formed with a bitwise or and passed on as one
// value.
constexpr std::uint8_t shiftCommand = MenuItem::shift | MenuItem::command;

// "oscilloscope" and "off" name those modes; anything else is the spectrum.
Mode modeOf(std::string_view text)
{
    if (text == "oscilloscope")
        return Mode::oscilloscope;
    if (text == "off")
        return Mode::off;
    return Mode::spectrum;
}

// Tuning and buffering count as playing: sound is already on its way, so the menu offers Pause and
// not Play.
bool showsPause(picker::PlaybackPhase phase)
{
    return phase == picker::PlaybackPhase::playing || phase == picker::PlaybackPhase::tuning
           || phase == picker::PlaybackPhase::buffering;
}

// The submenu becomes a child of `parent`, so it lives as long as the menu it is shown in.
QAction* addSubmenu(QMenu& parent, std::unique_ptr<QMenu> submenu, std::string_view title)
{
    // QMenu::addMenu does not take ownership, so the pointer is released here and handed to the
    // parent by setParent. The window flags are passed along because the one-argument setParent
    // would reset them, and the submenu would stop being a popup window.
    QMenu* raw = submenu.release();
    raw->setParent(&parent, raw->windowFlags());
    QAction* item = parent.addMenu(raw);
    MenuItem::setTitle(*item, title);
    return item;
}

// Makes a line of plain information: it has no handler and cannot be chosen. The action is a child
// of the menu and goes away with it.
QAction* addDisabled(QMenu& menu, std::string_view title)
{
    auto* item = new QAction(&menu);
    MenuItem::setTitle(*item, title);
    item->setEnabled(false);
    menu.addAction(item);
    return item;
}

} // namespace

// Creates an item and ties it to a member function, which receives the item itself and can read
// the value stored on it. Since `this` is the connection's context object, Qt drops the connection
// when the player window is destroyed, and a menu that outlives it calls nothing.
QAction* PlayerUIBase::add(QMenu& menu, const std::string& title, Action action, const QString& key,
                           std::uint8_t modifiers)
{
    auto* item = new QAction(&menu);
    MenuItem::setTitle(*item, title);
    MenuItem::setKeyEquivalent(*item, key, modifiers);
    connect(item, &QAction::triggered, this, [this, item, action] { (this->*action)(item); });
    menu.addAction(item);
    return item;
}

// ---- the context menu ----

std::unique_ptr<QMenu> PlayerUIBase::contextMenu()
{
    // The menu is built anew on each call from the current snapshot. Titles, ticks and enabled
    // states are those of this moment and do not follow later changes.
    const playback::PlayerSnapshot& snapshot = context_.controller().snapshot();
    const bool hasStream = snapshot.stream.has_value();

    auto menu = std::make_unique<PlayerMenu>("Quillbox");
    becomeDelegate(*menu);

    QAction* genre = addSubmenu(*menu, genreMenu(), "Genre");
    // The Genre submenu needs its own call, as the one above covers only the outer menu.
    becomeDelegate(*genre->menu());
    menu->addSeparator();

    // Both titles run the same toggle; only the title and key differ. If the phase changes while
    // the menu is open, the item still toggles whatever the state is by then.
    if (showsPause(snapshot.phase))
        add(*menu, "Pause", &PlayerUIBase::contextTogglePlay, "c", none);
    else
        add(*menu, "Play", &PlayerUIBase::contextTogglePlay, "x", none);
    add(*menu, "Stop", &PlayerUIBase::contextStop, "v", none);
    add(*menu, "Next Stream", &PlayerUIBase::contextNext, "b", none);
    add(*menu, "Previous Stream", &PlayerUIBase::contextPrevious, "z", none);
    menu->addSeparator();

    QAction* favourite = add(*menu, "Favourite", &PlayerUIBase::contextFavourite, "f", command);
    MenuItem::setChecked(*favourite, snapshot.isFavourite);
    // Favourite, Never Play This and Copy Link act on the current stream, so they stay visible but
    // disabled when there is none.
    favourite->setEnabled(hasStream);
    // U+0008 is the backspace character, used here as the key.
    QAction* ban = add(*menu, "Never Play This", &PlayerUIBase::contextBan, QString(QChar(0x0008)), command);
    ban->setEnabled(hasStream);
    // Shares the letter "c" with Pause, and only the modifiers keep the two shortcuts apart.
    QAction* copy = add(*menu, "Copy Link", &PlayerUIBase::contextCopyLink, "c", shiftCommand);
    copy->setEnabled(hasStream);
    add(*menu, "Open Stream URL\u2026", &PlayerUIBase::contextOpenURL, "l", command);
    menu->addSeparator();

    QAction* identify = add(*menu, "What's This Song?", &PlayerUIBase::contextIdentifySong, "i", none);
    // Also disabled while an identification is running, so a second one cannot be started from
    // this menu.
    identify->setEnabled(snapshot.canIdentify && !context_.songID().isIdentifying());
    SongMenus& songs = context_.songMenus();
    // The item for the current song exists only while a song is known; the two song lists below
    // are added regardless.
    if (snapshot.song)
        addSubmenu(*menu, songs.songMenu(), "Now: " + snapshot.song->displayName());
    auto inMix = std::make_unique<PlayerMenu>("Songs in This Mix");
    songs.fillSongsInMix(*inMix);
    addSubmenu(*menu, std::move(inMix), "Songs in This Mix");
    auto found = std::make_unique<PlayerMenu>("Found Songs");
    songs.fillFoundSongs(*found);
    addSubmenu(*menu, std::move(found), "Found Songs");
    menu->addSeparator();

    std::unique_ptr<QMenu> skins = skinsMenuProvider_ ? skinsMenuProvider_() : nullptr;
    // An empty menu stands in when there is no provider or it returns null, so the Skins entry
    // keeps its place and addSubmenu never receives a null pointer.
    if (!skins)
        skins = std::make_unique<PlayerMenu>("Skins");
    addSubmenu(*menu, std::move(skins), "Skins");
    for (QAction* item : viewItems(*menu))
        menu->addAction(item);
    if (appMenus_) {
        // showInItem may return null, in which case no entry is added.
        if (QAction* showIn = appMenus_->showInItem(menu.get()))
            menu->addAction(showIn);
    }
    menu->addSeparator();

    add(*menu, "About Quillbox", &PlayerUIBase::contextAbout, {}, none);
    add(*menu, "Quit Quillbox", &PlayerUIBase::contextQuit, "q", command);

    // Without a global menu bar this is the mouse's only way to the main menu's commands.
    if (appMenus_ && !appMenus_->hasGlobalMenuBar()) {
        const std::vector<QMenu*> mainMenus = appMenus_->mainMenus();
        // Checked first so that the menu does not end in a separator with nothing below it.
        if (!mainMenus.empty())
            menu->addSeparator();
        for (QMenu* mainMenu : mainMenus)
            menu->addMenu(mainMenu);
    }
    return menu;
}

// Supplies no extra items, so contextMenu goes straight from Skins to the item from AppMenus.
std::vector<QAction*> PlayerUIBase::viewItems(QMenu&)
{
    return {};
}

// Like the other transport handlers, it sends a RemoteCommand through the context and labels it
// "context", which tells commands chosen here from those of other sources.
void PlayerUIBase::contextTogglePlay(QAction*)
{
    context_.perform(core::RemoteCommand(core::RemoteCommand::Kind::toggle), "context");
}

void PlayerUIBase::contextStop(QAction*)
{
    context_.perform(core::RemoteCommand(core::RemoteCommand::Kind::stop), "context");
}

void PlayerUIBase::contextNext(QAction*)
{
    context_.perform(core::RemoteCommand(core::RemoteCommand::Kind::next), "context");
}

void PlayerUIBase::contextPrevious(QAction*)
{
    context_.perform(core::RemoteCommand(core::RemoteCommand::Kind::previous), "context");
}

void PlayerUIBase::contextFavourite(QAction*)
{
    context_.toggleFavourite();
}

void PlayerUIBase::contextBan(QAction*)
{
    context_.banCurrent();
}

void PlayerUIBase::contextCopyLink(QAction*)
{
    (void)context_.copyLink();
}

void PlayerUIBase::contextOpenURL(QAction*)
{
    promptForStreamURL();
}

void PlayerUIBase::contextIdentifySong(QAction*)
{
    context_.songID().identify(false);
}

void PlayerUIBase::contextAbout(QAction*)
{
    // Stays empty when aboutSkin has no entry, and the window is then shown without skin details.
    std::optional<AboutContent::Skin> skin;
    if (const std::optional<SkinEntry> entry = aboutSkin())
        skin = AboutContent::Skin{entry->name, entry->credit};
    AboutWindow::show(skin);
}

void PlayerUIBase::contextQuit(QAction*)
{
    context_.perform(core::RemoteCommand(core::RemoteCommand::Kind::quit), "context");
}

// Expects an item whose represented value is the raw text of a stream ID. An item without a value,
// or text that does not parse as an ID, is ignored.
void PlayerUIBase::unbanChosen(QAction* sender)
{
    if (!sender)
        return;
    const std::optional<std::string> text = MenuItem::represented(*sender);
    if (!text)
        return;
    if (const std::optional<catalog::StreamID> id = catalog::StreamID::fromRawValue(*text))
        context_.unban(*id);
}

void PlayerUIBase::promptForStreamURL()
{
    StreamURLPrompt::run(context_, sheetWindow(), isAutomation_, std::nullopt);
}

void PlayerUIBase::syncVolume() { }

// ---- the Visualizer menu ----

std::unique_ptr<QMenu> PlayerUIBase::visualizerMenu()
{
    auto menu = std::make_unique<PlayerMenu>("Visualizer");
    // Goes through modeOf, so a setting with unknown text ticks Spectrum Analyzer and one item is
    // ticked whatever the setting holds.
    const Mode current = modeOf(context_.settings().visualizer);
    const std::array<std::pair<const char*, Mode>, 3> modes = {
        std::pair{"Spectrum Analyzer", Mode::spectrum},
        std::pair{"Oscilloscope", Mode::oscilloscope},
        std::pair{"Off", Mode::off},
    };
    for (const auto& [title, mode] : modes) {
        QAction* item = add(*menu, title, &PlayerUIBase::visualizerChosen, {}, none);
        // visualizerChosen turns this text back into a mode with modeOf. The names from
        // skinkit::toString and those modeOf compares with must agree, or the choice would fall
        // back to the spectrum.
        MenuItem::setRepresented(*item, skinkit::toString(mode));
        MenuItem::setChecked(*item, mode == current);
    }
    return menu;
}

void PlayerUIBase::visualizerChosen(QAction* sender)
{
    if (!sender)
        return;
    if (const std::optional<std::string> text = MenuItem::represented(*sender))
        setVisualizer(modeOf(*text));
}

void PlayerUIBase::setVisualizer(Mode mode)
{
    const std::string text(skinkit::toString(mode));
    // Writes the settings only if the text differs. The comparison is on text and not on mode, so
    // an unknown value that merely counts as spectrum is replaced by the proper name. Drawing and
    // the debug state are refreshed in either case.
    if (context_.settings().visualizer != text)
        context_.editSettings([&text](playback::AppSettings& settings) { settings.visualizer = text; });
    render(std::nullopt);
    publishDebugState();
}

// Steps from spectrum to oscilloscope to off and back to spectrum. Each step goes through
// setVisualizer and is therefore stored; an unknown setting counts as spectrum, so the next mode
// is the oscilloscope.
void PlayerUIBase::cycleVisualizer()
{
    switch (modeOf(context_.settings().visualizer)) {
    case Mode::spectrum:
        setVisualizer(Mode::oscilloscope);
        break;
    case Mode::oscilloscope:
        setVisualizer(Mode::off);
        break;
    case Mode::off:
        setVisualizer(Mode::spectrum);
        break;
    }
}

// ---- the Stream menu ----

std::unique_ptr<QMenu> PlayerUIBase::streamInfoMenu()
{
    const playback::PlayerSnapshot& snapshot = context_.controller().snapshot();
    auto menu = std::make_unique<PlayerMenu>("Stream");
    // With no stream the menu is a single disabled line, and returning here keeps the code below
    // free to dereference snapshot.stream.
    if (!snapshot.stream) {
        addDisabled(*menu, "Nothing is playing");
        return menu;
    }
    const playback::StreamInfo& stream = *snapshot.stream;
    addDisabled(*menu, stream.creator + " - " + stream.title);
    // Starts with the source name and appends only what is known, each part bringing its own
    // separator. Genre "Jazz" at 192 kbps adds " · Jazz · 192 kbps"; without a genre only " · 192
    // kbps" follows.
    std::string line = playback::PlainDisplay::sourceName(stream.source);
    if (snapshot.genreName)
        line += " \u00b7 " + *snapshot.genreName;
    if (snapshot.audioFormat && snapshot.audioFormat->kbps)
        line += fmt::format(" \u00b7 {} kbps", *snapshot.audioFormat->kbps);
    addDisabled(*menu, line);
    menu->addSeparator();
    add(*menu, "Copy Link", &PlayerUIBase::contextCopyLink, "c", shiftCommand);
    if (stream.link)
        add(*menu, "Open in Browser", &PlayerUIBase::openInBrowser, {}, none);
    // The handler is a toggle, so the title has to say which way it will go, judged by the
    // snapshot at the time the menu is built.
    add(*menu, snapshot.isFavourite ? "Remove from Favourites" : "Add to Favourites", &PlayerUIBase::contextFavourite,
        "f", command);
    return menu;
}

void PlayerUIBase::openInBrowser(QAction*)
{
    // Reads the snapshot again rather than relying on the one the menu was built from, as the
    // stream may have changed or ended since. The link is built from the stream and the current
    // position.
    const playback::PlayerSnapshot& snapshot = context_.controller().snapshot();
    if (!snapshot.stream)
        return;
    if (const std::optional<CopyLink::Link> link = CopyLink::link(*snapshot.stream, snapshot.position))
        QDesktopServices::openUrl(QUrl(QString::fromStdString(link->url)));
}

} // namespace shell
