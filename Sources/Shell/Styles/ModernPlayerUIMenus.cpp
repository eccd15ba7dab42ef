// The modern front end's View items (appearance, tint, cards, mini mode, always on top, the time
// display) and its Visualizer menu (scenes, rotation, background colours, effect), with the
// actions behind them. Items are built fresh on every request from the window and the settings.
#include "Shell/Styles/ModernPlayerUI.hpp"

#include "ModernUI/Model/ModernPanel.hpp"
#include "Shell/Menus/MenuItem.hpp"
#include "Shell/Styles/PlayerStyleHost.hpp"

#include <QAction>
#include <QMenu>
#include <QVariant>

#include <fmt/format.h>

#include <cmath>
#include <string>

namespace shell {

using modernui::ArtworkColors;
using modernui::ModernPanel;
using modernui::ModernPlayerState;

namespace {

// The represented text; numbers and other values are no text.
std::optional<std::string> modernMenuText(const QAction* item)
{
    // A null item gives no text either, so the handlers below need no check of their own before
    // calling this.
    return item ? MenuItem::represented(*item) : std::nullopt;
}

// Makes a checkable choice for the Visualizer menu. The menu owns the item; the handler is given
// the item itself and reads the choice back from its data.
QAction* modernMenuItem(QMenu& menu, std::string_view title, QObject* target,
                        const ModernPlayerUI::ItemHandler& handler, const QVariant& represented, bool checked)
{
    auto* item = new QAction(&menu);
    MenuItem::setTitle(*item, title);
    // Text for scenes, backgrounds and effects, a double for rotation intervals. The handlers
    // depend on these types.
    item->setData(represented);
    MenuItem::setChecked(*item, checked);
    menu.addAction(item);
    // Without a handler or a target the item is shown but does nothing. With target as the
    // context, Qt drops the connection when target is destroyed. The lambda copies the handler
    // because the reference may be gone by the time of the click.
    if (handler && target)
        QObject::connect(item, &QAction::triggered, target, [handler, item] { handler(item); });
    return item;
}

// A section header: a disabled item with the title, so that dumps show it.
void modernSectionHeader(QMenu& menu, std::string_view title)
{
    auto* header = new QAction(&menu);
    MenuItem::setTitle(*header, title);
    header->setEnabled(false);
    menu.addAction(header);
}

// The submenu's item; the parent menu owns the submenu from now on.
QAction* modernAttachSubmenu(QMenu& parent, std::unique_ptr<QMenu> submenu, std::string_view title)
{
    QMenu* raw = submenu.release();
    // Passing the flags on matters: setParent with only a parent clears the window type, and the
    // submenu would stop being a popup.
    raw->setParent(&parent, raw->windowFlags());
    // The action belongs to the submenu and lives as long as it does. It is only returned here;
    // the caller has to put it into a menu.
    QAction* item = raw->menuAction();
    MenuItem::setTitle(*item, title);
    return item;
}

// The same text goes into the settings and is read back by visualizerFromString, so item data and
// stored value share one spelling.
QString modernVisualizerRaw(ModernPlayerState::Visualizer visualizer)
{
    return QString::fromUtf8(modernui::toString(visualizer));
}

// "10 Seconds", "1 Minute", "2 Minutes".
std::string modernIntervalTitle(double interval)
{
    // Rounded first, so 59.6 reads "1 Minute". Only whole minutes are shown as minutes: 90 stays
    // "90 Seconds", 120 becomes "2 Minutes".
    const long long seconds = std::llround(interval);
    if (seconds % 60 != 0)
        return fmt::format("{} Seconds", seconds);
    if (seconds == 60)
        return "1 Minute";
    return fmt::format("{} Minutes", seconds / 60);
}

} // namespace

// ---- the View items ----

std::vector<QAction*> ModernPlayerUI::viewItems(QMenu& parent)
{
    using MenuItem::command;
    using MenuItem::option;
    // Kept in menu order. The items are children of parent but are not added to it here; the
    // caller gets the list and places them.
    std::vector<QAction*> items;
    // Wraps a member function as an ItemHandler. It captures this, so the handler must not be
    // called after the front end is gone; passing this as the menus' target ties the two together.
    const auto own = [this](void (ModernPlayerUI::*action)(QAction*)) -> ItemHandler {
        return [this, action](QAction* item) { (this->*action)(item); };
    };
    // Makes one checkable item with its shortcut. The connection captures made and action by
    // value, since it runs long after this call; items is used only while the list is built.
    const auto item = [this, &parent, &items](std::string_view title, void (ModernPlayerUI::*action)(QAction*),
                                              const QString& key, std::uint8_t modifiers, bool checked) {
        auto* made = new QAction(&parent);
        MenuItem::setTitle(*made, title);
        MenuItem::setKeyEquivalent(*made, key, modifiers);
        MenuItem::setChecked(*made, checked);
        connect(made, &QAction::triggered, this, [this, made, action] { (this->*action)(made); });
        items.push_back(made);
    };
    const auto separator = [&parent, &items] {
        auto* made = new QAction(&parent);
        made->setSeparator(true);
        items.push_back(made);
    };

    // The ticks in both submenus come from the window's present appearance and tints, as the menus
    // are made anew for each request.
    items.push_back(modernAttachSubmenu(
        parent, PlayerStyleHost::appearanceMenu(player_->appearance(), this, own(&ModernPlayerUI::appearanceChosen)),
        "Appearance"));
    items.push_back(
        modernAttachSubmenu(parent,
                            PlayerStyleHost::tintMenu(player_->tints(), this, own(&ModernPlayerUI::tintChosen),
                                                      own(&ModernPlayerUI::areaTintChosen)),
                            "Tint"));
    separator();
    const bool mini = player_->isMini();
    const std::set<ModernPanel> panels = player_->openPanels();
    // In mini mode no card is ticked, even one that openPanels still lists.
    const auto cardShown = [mini, &panels](ModernPanel panel) { return !mini && panels.contains(panel); };
    item("Equalizer", &ModernPlayerUI::viewToggleEqualizer, "g", option | command, cardShown(ModernPanel::equalizer));
    item("Stations", &ModernPlayerUI::viewToggleStations, "e", option | command, cardShown(ModernPanel::stations));
    item("Mini Player", &ModernPlayerUI::viewToggleMini, "w", option | command, mini);
    item("Always on Top", &ModernPlayerUI::viewAlwaysOnTop, "a", option | command, player_->alwaysOnTop());
    separator();
    // An empty key and no modifiers: this item has no shortcut.
    item("Time Remaining", &ModernPlayerUI::viewTimeRemaining, {}, 0, context().settings().timeRemaining);
    items.push_back(modernAttachSubmenu(parent, modernVisualizerMenu(), "Visualizer"));
    return items;
}

// ---- the Visualizer menu ----

std::unique_ptr<QMenu> ModernPlayerUI::modernVisualizerMenu()
{
    const playback::AppSettings& settings = context().settings();
    const auto own = [this](void (ModernPlayerUI::*action)(QAction*)) -> ItemHandler {
        return [this, action](QAction* item) { (this->*action)(item); };
    };
    // Stored texts that are not recognised fall back to spectrum, genre and none. This affects
    // only which items are ticked; the settings are not rewritten.
    return visualizerMenu(
        modernui::visualizerFromString(settings.modernVisualizer).value_or(Visualizer::spectrum),
        settings.visualizerInterval,
        modernui::artworkColorsFromString(settings.artworkColors).value_or(ArtworkColors::genre),
        modernui::visualizerEffectFromString(settings.visualizerEffect).value_or(VisualizerEffect::none), this,
        own(&ModernPlayerUI::modernVisualizerChosen), own(&ModernPlayerUI::visualizerIntervalChosen),
        own(&ModernPlayerUI::artworkColorsChosen), own(&ModernPlayerUI::visualizerEffectChosen));
}

// Builds the menu from its arguments alone. choose handles scenes including rotation and off,
// every the interval, background the artwork colours and finish the effect.
std::unique_ptr<QMenu> ModernPlayerUI::visualizerMenu(Visualizer current, double interval, ArtworkColors colors,
                                                      VisualizerEffect effect, QObject* target,
                                                      const ItemHandler& choose, const ItemHandler& every,
                                                      const ItemHandler& background, const ItemHandler& finish)
{
    auto menu = std::make_unique<QMenu>(QStringLiteral("Visualizer"));
    const auto scene = [&](QMenu& into, Visualizer visualizer) {
        modernMenuItem(into, modernui::title(visualizer), target, choose, modernVisualizerRaw(visualizer),
                       visualizer == current);
    };
    // Sections and scenes come from the model's lists, so a scene added to a section there appears
    // here with its header and tick.
    for (const auto section : modernui::allCases<ModernPlayerState::VisualizerSection>) {
        modernSectionHeader(*menu, modernui::title(section));
        for (const Visualizer visualizer : modernui::scenes(section))
            scene(*menu, visualizer);
    }
    menu->addSeparator();
    // Rotation is an entry like the scenes, with the same handler and data, placed right above its
    // interval submenu.
    scene(*menu, Visualizer::rotate);

    auto rotation = std::make_unique<QMenu>(QStringLiteral("Rotate Every"));
    // Doubles are compared with a tolerance: a stored 10.4 still ticks the 10 second item. A value
    // half a second or more away from every choice leaves all of them unticked.
    for (const double seconds : ModernPlayerState::visualizerIntervals)
        modernMenuItem(*rotation, modernIntervalTitle(seconds), target, every, QVariant(seconds),
                       std::abs(seconds - interval) < 0.5);
    // Attaching only hands over ownership and sets the title; the submenu becomes visible in the
    // menu through addAction.
    menu->addAction(modernAttachSubmenu(*menu, std::move(rotation), "Rotate Every"));
    scene(*menu, Visualizer::off);
    menu->addSeparator();

    auto backgrounds = std::make_unique<QMenu>(QStringLiteral("Background"));
    // QMenu does not show the tool tips of its actions unless told to, and the help texts set
    // below would never appear.
    backgrounds->setToolTipsVisible(true);
    for (const ArtworkColors choice : modernui::allCases<ArtworkColors>) {
        QAction* item = modernMenuItem(*backgrounds, modernui::title(choice), target, background,
                                       QString::fromUtf8(modernui::toString(choice)), choice == colors);
        item->setToolTip(QString::fromUtf8(modernui::help(choice)));
    }
    menu->addAction(modernAttachSubmenu(*menu, std::move(backgrounds), "Background"));

    auto effects = std::make_unique<QMenu>(QStringLiteral("Effect"));
    effects->setToolTipsVisible(true);
    for (const VisualizerEffect choice : modernui::allCases<VisualizerEffect>) {
        QAction* item = modernMenuItem(*effects, modernui::title(choice), target, finish,
                                       QString::fromUtf8(modernui::toString(choice)), choice == effect);
        item->setToolTip(QString::fromUtf8(modernui::help(choice)));
    }
    menu->addAction(modernAttachSubmenu(*menu, std::move(effects), "Effect"));
    return menu;
}

// ---- actions ----

void ModernPlayerUI::appearanceChosen(QAction* sender)
{
    // Missing or unknown text leaves the appearance as it is.
    const std::optional<std::string> text = modernMenuText(sender);
    if (const auto appearance = text ? modernui::modernAppearanceFromString(*text) : std::nullopt)
        setAppearance(*appearance);
}

void ModernPlayerUI::tintChosen(QAction* sender)
{
    const std::optional<std::string> text = modernMenuText(sender);
    if (const auto tint = text ? modernui::modernTintFromString(*text) : std::nullopt)
        setTint(*tint);
}

void ModernPlayerUI::areaTintChosen(QAction* sender)
{
    // Checked here because the data is read directly from the item, not through modernMenuText.
    if (!sender)
        return;
    // The data holds an area together with its tint, so PlayerStyleHost unpacks it instead of a
    // plain text lookup.
    if (const auto chosen = PlayerStyleHost::areaTint(sender->data()))
        setAreaTint(chosen->first, chosen->second);
}

// Calls the setter that the window's SetVisualizer event also ends in.
void ModernPlayerUI::modernVisualizerChosen(QAction* sender)
{
    const std::optional<std::string> text = modernMenuText(sender);
    if (const auto visualizer = text ? modernui::visualizerFromString(*text) : std::nullopt)
        setModernVisualizer(*visualizer);
}

void ModernPlayerUI::visualizerIntervalChosen(QAction* sender)
{
    if (!sender || sender->data().typeId() != QMetaType::Double)
        return;
    // Sent as an event rather than written here, so a menu choice gets the same limits, saving and
    // render as one made in the window.
    handle(modernui::ModernEvent::SetVisualizerInterval{sender->data().toDouble()});
}

void ModernPlayerUI::visualizerEffectChosen(QAction* sender)
{
    const std::optional<std::string> text = modernMenuText(sender);
    // Goes through handle for the same reason as the interval: EventVisitor stores the setting and
    // a render follows.
    if (const auto effect = text ? modernui::visualizerEffectFromString(*text) : std::nullopt)
        handle(modernui::ModernEvent::SetVisualizerEffect{*effect});
}

void ModernPlayerUI::artworkColorsChosen(QAction* sender)
{
    const std::optional<std::string> text = modernMenuText(sender);
    if (const auto colors = text ? modernui::artworkColorsFromString(*text) : std::nullopt)
        handle(modernui::ModernEvent::SetArtworkColors{*colors});
}

void ModernPlayerUI::viewToggleEqualizer(QAction*)
{
    player_->togglePanel(ModernPanel::equalizer);
}

void ModernPlayerUI::viewToggleStations(QAction*)
{
    player_->togglePanel(ModernPanel::stations);
}

void ModernPlayerUI::viewToggleMini(QAction*)
{
    player_->toggleMini();
}

void ModernPlayerUI::viewAlwaysOnTop(QAction*)
{
    // The new state is the opposite of what the window reports now, not of a stored setting or of
    // the item's tick.
    player_->setAlwaysOnTop(!player_->alwaysOnTop());
    publishDebugState();
}

void ModernPlayerUI::viewTimeRemaining(QAction*)
{
    // Must come before the render, which would otherwise still show the old time display.
    saveIfChanged([](playback::AppSettings& settings) { settings.timeRemaining = !settings.timeRemaining; });
    render(std::nullopt);
    publishDebugState();
}

} // namespace shell
