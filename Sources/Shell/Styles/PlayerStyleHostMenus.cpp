// The Skins menu, its Appearance and Tint submenus, their actions, the open-skin panel, the
// skins folder and the museum site.
#include "Shell/Styles/PlayerStyleHost.hpp"

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "ModernUI/Components/Platform/AppearanceProvider.hpp"
#include "ModernUI/Components/Layers/SymbolImages.hpp"
#include "ModernUI/Theme/TintColors.hpp"
#include "Shell/App/AppContext.hpp"
#include "Shell/FrontEnd/PlayerUIBase.hpp"
#include "Shell/Menus/MenuItem.hpp"
#include "Shell/Styles/ModernPlayerUI.hpp"
#include "Shell/Styles/SkinLibrary.hpp"
#include "Shell/Styles/SkinnedPlayerUI.hpp"

#include <QAction>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QTimer>

#include <filesystem>
#include <map>
#include <memory>
#include <utility>
#include <vector>
#include <memory>
#include <utility>
#include <vector>

namespace shell {

namespace {

using modernui::ModernAppearance;
using modernui::ModernTint;
using modernui::TintArea;

constexpr const char* toggleTip = "Switch between the modern glass skin and the classic .wsz skins";
constexpr double skinsMenuSymbolSize = 13;

// The represented object when it is a text; numbers and other values are no text.
std::optional<std::string> skinsMenuText(const QAction* item)
{
    // QVariant would convert a number to text, so 5 would come back as "5"; testing the type first
    // keeps such data out. A null item also gives nullopt, so a handler that gets a text from here
    // knows that its sender is not null.
    if (!item || item->data().typeId() != QMetaType::QString)
        return std::nullopt;
    return item->data().toString().toStdString();
}

// The fallback stands in when a handler is called without a sender, so that the recorded selection
// still has a name.
std::string skinsMenuTitle(const QAction* item, const char* fallback)
{
    return item ? MenuItem::title(*item) : std::string(fallback);
}

// This asks for the desktop's appearance, not the appearance chosen for the modern skin. The menu
// builders call it once and keep the answer for the icons that they draw later, on opening.
bool skinsMenuDark()
{
    return modernui::AppearanceProvider::shared().desktopAppearance(nullptr) == modernui::SystemAppearance::dark;
}

QIcon swatchIcon(ModernTint tint, bool dark)
{
    // A null image becomes an empty icon, so the item then shows its title alone.
    const QImage image = modernui::swatchImage(tint, dark, PlayerStyleHost::swatchDiameter);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

// Symbols are templates (black with coverage as alpha): light on a dark menu.
QIcon symbolIcon(std::string_view name, bool dark)
{
    // The result is an optional image that may also be null. Both cases end in an empty icon, and
    // the item stays usable without its symbol.
    std::optional<QImage> image = modernui::SymbolImages::image(name, skinsMenuSymbolSize, QFont::Normal, 2);
    if (!image || image->isNull())
        return QIcon();
    if (dark) {
        QPainter painter(&*image);
        // SourceIn takes the colour from the fill and the alpha from what is already painted. A
        // black pixel with alpha 128 becomes white with alpha 128, and a fully transparent one
        // stays transparent, so the symbol's soft edges survive.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image->rect(), Qt::white);
    }
    return QIcon(QPixmap::fromImage(*image));
}

// The menu owns the new item. The target is the connection's context, so Qt drops the connection
// when the target is destroyed. The lambda holds its own copy of the action and a plain pointer to
// the item; the connection belongs to that same item, so the pointer cannot outlast it. Without an
// action or a target the item is still added but does nothing.
QAction* handlerItem(QMenu& menu, std::string_view title, QObject* target, const PlayerStyleHost::ItemHandler& action)
{
    auto* item = new QAction(&menu);
    MenuItem::setTitle(*item, title);
    menu.addAction(item);
    if (action && target)
        QObject::connect(item, &QAction::triggered, target, [action, item] { action(item); });
    return item;
}

// A section header: a disabled item with the title, so that dumps show it.
void sectionHeader(QMenu& menu, std::string_view title)
{
    auto* header = new QAction(&menu);
    MenuItem::setTitle(*header, title);
    header->setEnabled(false);
    menu.addAction(header);
}

QAction* attachSubmenu(QMenu& parent, std::unique_ptr<QMenu> submenu, std::string_view title)
{
    // Ownership passes from the unique_ptr to Qt's parent and child tree: from here the parent
    // menu deletes the submenu.
    QMenu* raw = submenu.release();
    // The window flags are handed over again because setParent() with a parent alone clears them,
    // and the submenu would then be a plain child widget inside the parent instead of a popup.
    raw->setParent(&parent, raw->windowFlags());
    // The returned item is the submenu's own action, so it lives as long as the submenu. Callers
    // use it to set a check mark or an icon on the entry that opens the submenu.
    QAction* item = raw->menuAction();
    MenuItem::setTitle(*item, title);
    parent.addAction(item);
    return item;
}

std::string_view symbolOf(ModernAppearance appearance)
{
    switch (appearance) {
    case ModernAppearance::light:
        return "sun.max";
    case ModernAppearance::dark:
        return "moon";
    // Automatic leaves the switch and takes the half-filled circle below, as would any value
    // outside the named cases.
    case ModernAppearance::automatic:
        break;
    }
    return "circle.lefthalf.filled";
}

// The open panel's delegate: only folders, skins and preset files can be chosen.
class SkinPanelFilter final : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags flags = QSortFilterProxyModel::flags(index);
        // With another kind of source model there are no file paths to judge, so the flags stay as
        // the base class gave them.
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!files)
            return flags;
        // The index belongs to this proxy. It has to be mapped to the file model's own index
        // before that model can give a path or say whether it is a folder.
        const QModelIndex source = mapToSource(index);
        const std::filesystem::path file = files->filePath(source).toStdString();
        // Clearing both flags leaves the rejected file visible in the list but greyed out and not
        // selectable. openSkinPanel() applies the same test to the final choice.
        if (!PlayerUIBase::panelShouldEnable(file, files->isDir(source)))
            flags &= ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        return flags;
    }
};

} // namespace

// ---- the class operations ----

std::unique_ptr<QMenu> PlayerStyleHost::appearanceMenu(ModernAppearance current, QObject* target, ItemHandler action)
{
    // Each item carries the appearance's text form as its data, which appearanceChosen() parses
    // back. The check mark goes to the item that equals the current appearance.
    auto menu = std::make_unique<QMenu>(QStringLiteral("Appearance"));
    const bool dark = skinsMenuDark();
    // QPointer turns null when its item is deleted, so an item that was removed before the menu
    // first opens is skipped instead of being touched.
    std::vector<std::pair<QPointer<QAction>, ModernAppearance>> items;
    for (const ModernAppearance appearance : modernui::allCases<ModernAppearance>) {
        QAction* item = handlerItem(*menu, modernui::title(appearance), target, action);
        MenuItem::setRepresented(*item, modernui::toString(appearance));
        MenuItem::setChecked(*item, appearance == current);
        items.emplace_back(item, appearance);
    }
    // The symbols' font (a third of a megabyte, kept once read) is read when the menu first opens,
    // before it lays out its items, not at every launch.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = QObject::connect(menu.get(), &QMenu::aboutToShow, menu.get(), [once, items = std::move(items), dark] {
        // Disconnecting first makes this run once. The connection handle sits in a shared pointer
        // because the lambda has to be built before connect() can return the handle it needs.
        QObject::disconnect(*once);
        for (const auto& [item, appearance] : items) {
            if (item)
                item->setIcon(symbolIcon(symbolOf(appearance), dark));
        }
    });
    return menu;
}

// Two kinds of item are told apart by their data. The main list carries a bare tint name and goes
// to the first handler; the area submenus carry "area:tint" and go to the second, where areaTint()
// splits the text again. Nothing after the colon stands for "Same as All".
std::unique_ptr<QMenu> PlayerStyleHost::tintMenu(const modernui::ModernTints& tints, QObject* target,
                                                 ItemHandler action, ItemHandler areaAction)
{
    auto menu = std::make_unique<QMenu>(QStringLiteral("Tint"));
    const bool dark = skinsMenuDark();
    // The swatches are drawn when the menu or one of its submenus first opens, before it lays out
    // its items, not at every launch: their gradients stay in Qt's cache (some 180 KiB) once drawn.
    struct Swatches {
        std::vector<std::pair<QPointer<QAction>, ModernTint>> items;
        // One connection for the menu and one for each area's submenu, kept together so that
        // whichever opens first can end them all.
        std::vector<QMetaObject::Connection> openings;
    };
    auto swatches = std::make_shared<Swatches>();
    const auto drawOnOpening = [swatches, dark](QMenu& opened) {
        // The lambda shares ownership of the lists, which therefore outlive this function. The
        // first opening ends the connections of all these menus and then sets the icons on the
        // items of all of them, so a submenu that is opened by itself is served too.
        swatches->openings.push_back(QObject::connect(&opened, &QMenu::aboutToShow, &opened, [swatches, dark] {
            for (const auto& opening : swatches->openings)
                QObject::disconnect(opening);
            // Each tint's swatch drawn once: it shows on the menu and on every area's submenu.
            std::map<ModernTint, QIcon> drawn;
            // The same tint turns up many times in this list. The map keeps the first icon drawn
            // for it, and later items with that tint reuse it.
            for (const auto& [item, tint] : swatches->items) {
                auto found = drawn.find(tint);
                if (found == drawn.end())
                    found = drawn.emplace(tint, swatchIcon(tint, dark)).first;
                if (item)
                    item->setIcon(found->second);
            }
            swatches->items.clear();
        }));
    };
    // Connecting before any item exists is fine: the list is shared and is read at the first
    // opening, when it has been filled.
    drawOnOpening(*menu);
    for (const ModernTint tint : modernui::allCases<ModernTint>) {
        QAction* item = handlerItem(*menu, modernui::title(tint), target, action);
        MenuItem::setRepresented(*item, modernui::toString(tint));
        MenuItem::setChecked(*item, tint == tints.main);
        swatches->items.emplace_back(item, tint);
    }
    menu->addSeparator();
    for (const TintArea area : modernui::allCases<TintArea>) {
        // An area without an entry in the overrides follows the main tint. That decides which item
        // in its submenu is checked and whether the area's own entry gets a mark.
        const auto own = tints.overrides.find(area);
        const bool hasOwn = own != tints.overrides.end();
        const std::string areaTitle(modernui::title(area));
        const std::string prefix = std::string(modernui::toString(area)) + ":";

        auto submenu = std::make_unique<QMenu>(QString::fromStdString(areaTitle));
        drawOnOpening(*submenu);
        QAction* same = handlerItem(*submenu, "Same as All", target, areaAction);
        // The data is the area's name and the colon alone, which areaTint() reads as an area with
        // no tint of its own.
        MenuItem::setRepresented(*same, prefix);
        MenuItem::setChecked(*same, !hasOwn);
        // "Same as All" shows the main tint's swatch, since that is the colour the area would
        // take.
        swatches->items.emplace_back(same, tints.main);
        submenu->addSeparator();
        for (const ModernTint tint : modernui::allCases<ModernTint>) {
            QAction* item = handlerItem(*submenu, modernui::title(tint), target, areaAction);
            MenuItem::setRepresented(*item, prefix + std::string(modernui::toString(tint)));
            // The test of hasOwn has to come first: without an override the iterator is at the end
            // and must not be read.
            MenuItem::setChecked(*item, hasOwn && own->second == tint);
            swatches->items.emplace_back(item, tint);
        }

        QAction* holder = attachSubmenu(*menu, std::move(submenu), areaTitle);
        // The mixed state shows as a check mark.
        MenuItem::setChecked(*holder, hasOwn);
        swatches->items.emplace_back(holder, tints[area]);
    }
    return menu;
}

std::optional<PlayerStyleHost::AreaTint> PlayerStyleHost::areaTint(const QVariant& represented)
{
    // Data that is not a text is refused before any conversion, as in skinsMenuText().
    if (represented.typeId() != QMetaType::QString)
        return std::nullopt;
    const std::string text = represented.toString().toStdString();
    // The first colon is the split. A text without one, such as the data of a main tint item, is
    // no area choice and gives nullopt.
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    const std::optional<TintArea> area = modernui::tintAreaFromString(std::string_view(text).substr(0, colon));
    if (!area)
        return std::nullopt;
    // With a four-letter area name the colon is at 4, the area is characters 0 to 3 and the tint
    // starts at 5. If the text ends at the colon, the start equals the length, for which substr()
    // gives an empty view and does not throw.
    const std::string_view rest = std::string_view(text).substr(colon + 1);
    // An empty part after the colon: the area follows the main tint. (Made from a value and then
    // reset, so that GCC 12 sees the empty optional's bytes written when the pair is copied.)
    std::optional<ModernTint> tint(ModernTint::teal);
    if (rest.empty()) {
        tint.reset();
    } else {
        // An unknown tint name fails the whole parse. Were it passed on as an empty tint, it would
        // mean "follow the main tint" and drop the area's own colour.
        tint = modernui::modernTintFromString(rest);
        if (!tint)
            return std::nullopt;
    }
    return AreaTint{*area, tint};
}

QUrl PlayerStyleHost::museumFrontPage()
{
    // Scheme and host are kept from the library's site address while its path, query and fragment
    // are replaced. A null QString removes the query altogether; an empty but non-null one would
    // leave a bare question mark.
    QUrl url(QString::fromStdString(SkinLibrary::museumSite()));
    url.setPath(QStringLiteral("/"));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

// ---- the Skins menu ----

std::unique_ptr<QMenu> PlayerStyleHost::skinsMenu()
{
    // Titles and check marks are worked out from the settings and the skin class at the moment of
    // this call. Nothing here refreshes them afterwards, so a menu shows the state in which it was
    // built.
    auto menu = std::make_unique<QMenu>(QStringLiteral("Skins"));
    // Wraps a member function as an item handler bound to this host. The host is also passed as
    // the target, so the connections end with it.
    const auto own = [this](void (PlayerStyleHost::*action)(QAction*)) -> ItemHandler {
        return [this, action](QAction* item) { (this->*action)(item); };
    };
    const playback::AppSettings& settings = context_.settings();
    const bool classicActive = skinClass_ == SkinClass::classic;

    // The title names the class that the item leads to, not the one in use.
    QAction* toggle = handlerItem(*menu, classicActive ? "Use Modern Skin" : "Use Classic Skins", this,
                                  own(&PlayerStyleHost::toggleSkinClass));
    MenuItem::setKeyEquivalent(*toggle, QStringLiteral("m"), MenuItem::command | MenuItem::shift);
    toggle->setToolTip(QString::fromUtf8(toggleTip));
    menu->addSeparator();

    sectionHeader(*menu, "Modern");
    // A stored text that does not parse as an appearance counts as automatic.
    const ModernAppearance appearance =
        modernui::modernAppearanceFromString(settings.modernAppearance).value_or(ModernAppearance::automatic);
    const modernui::ModernTints tints = ModernPlayerUI::tints(settings);
    QAction* modernItem = handlerItem(*menu, "Quillbox Modern", this, own(&PlayerStyleHost::modernChosen));
    MenuItem::setChecked(*modernItem, !classicActive);
    // Our glass is the frosted kind.
    MenuItem::setSubtitle(*modernItem, "Frosted Glass \u00b7 " + std::string(modernui::title(appearance)) + " \u00b7 "
                                           + tints.title());
    attachSubmenu(*menu, appearanceMenu(appearance, this, own(&PlayerStyleHost::appearanceChosen)), "Appearance");
    attachSubmenu(
        *menu, tintMenu(tints, this, own(&PlayerStyleHost::tintChosen), own(&PlayerStyleHost::areaTintChosen)), "Tint");
    menu->addSeparator();

    sectionHeader(*menu, "Classic");
    addClassicItems(*menu);
    menu->addSeparator();

    QAction* open = handlerItem(*menu, "Open Skin\u2026", this, own(&PlayerStyleHost::openSkin));
    MenuItem::setKeyEquivalent(*open, QStringLiteral("o"), MenuItem::command | MenuItem::shift);
    // Shown, not bound: File's "Open Skin…" binds the same key, and two would cancel each other out.
    open->setShortcut({});
    handlerItem(*menu, "Show Skins Folder", this, own(&PlayerStyleHost::showSkinsFolder));
    handlerItem(*menu, "Get More Skins\u2026", this, own(&PlayerStyleHost::getMoreSkins));
    return menu;
}

std::string PlayerStyleHost::currentClassicID() const
{
    // A running classic front end knows which skin it shows, so it comes before the saved setting.
    // Without one, the saved skin is used, and the default when none was saved.
    if (const SkinnedPlayerUI* classic = skinned())
        return classic->skinEntry().id;
    return context_.settings().skin.value_or(SkinLibrary::defaultID);
}

void PlayerStyleHost::addClassicItems(QMenu& menu)
{
    const bool classicActive = skinClass_ == SkinClass::classic;
    const std::string current = currentClassicID();
    const ItemHandler chosen = [this](QAction* item) { classicChosen(item); };
    QAction* museumItem = nullptr;
    // Empty until the first entry has been handled, so no separator is put in front of it.
    std::optional<SkinEntry::Origin> previous;
    for (const SkinEntry& entry : library_->entries()) {
        // Separators follow the order of the library's entries. Origins A, A, B give one
        // separator, before the third entry; A, B, A would give two, so entries of one origin need
        // to stand together.
        if (previous && *previous != entry.origin)
            menu.addSeparator();
        previous = entry.origin;
        const bool inMuseum = entry.origin == SkinEntry::Origin::museum;
        // The submenu is made at the first museum entry, so a library without any has no "Skin
        // Museum" item.
        if (inMuseum && !museumItem)
            museumItem = attachSubmenu(menu, std::make_unique<QMenu>(QStringLiteral("Skin Museum")), "Skin Museum");
        // The pointer is set by now for a museum entry, because the lines above have just created
        // the submenu if it was missing.
        QMenu& target = inMuseum ? *museumItem->menu<QMenu*>() : menu;
        QAction* item = handlerItem(target, entry.name, this, chosen);
        MenuItem::setRepresented(*item, entry.id);
        // While the modern skin is active no classic entry is marked, although currentClassicID()
        // still names one.
        const bool marked = classicActive && entry.id == current;
        MenuItem::setChecked(*item, marked);
        // The submenu's own entry is marked as well, so the choice can be seen without opening it.
        if (marked && inMuseum)
            MenuItem::setChecked(*museumItem, true);
        if (entry.credit) {
            if (inMuseum)
                item->setToolTip(QString::fromStdString(*entry.credit));
            else
                MenuItem::setSubtitle(*item, entry.credit);
        }
    }
}

// ---- actions ----

void PlayerStyleHost::recordSelection(const std::string& item)
{
    // Without an active front end there is nothing to record with, and the selection goes
    // unrecorded; the action itself still runs.
    if (active_)
        active_->recordSelection("skins", item, std::nullopt);
}

void PlayerStyleHost::toggleSkinClass(QAction*)
{
    // A second press before the first switch ran toggles from where that switch is going.
    const SkinClass current = pendingClass_.value_or(skinClass_);
    // If the classic skin shows but a switch to modern is pending, the current class counts as
    // modern: this records "Use Classic Skins" and asks for a switch back to classic.
    recordSelection(current == SkinClass::classic ? "Use Modern Skin" : "Use Classic Skins");
    switchSoon(current == SkinClass::classic ? SkinClass::modern : SkinClass::classic, "menu", std::nullopt);
}

void PlayerStyleHost::modernChosen(QAction* sender)
{
    recordSelection(skinsMenuTitle(sender, "Quillbox Modern"));
    switchSoon(SkinClass::modern, "menu", std::nullopt);
}

void PlayerStyleHost::classicChosen(QAction* sender)
{
    const std::optional<std::string> id = skinsMenuText(sender);
    if (!id)
        return;
    // The sender is not null here, because skinsMenuText() gives no text for a null item.
    recordSelection(MenuItem::title(*sender));
    // A running classic front end changes its skin in place, with no change of front end.
    if (SkinnedPlayerUI* classic = skinned()) {
        classic->selectSkin(*id, "menu");
        return;
    }
    // The zero timer runs the change of front end from the event loop, after the menu's handler
    // has returned. The id is copied because the sender may be gone by then, and the timer is
    // dropped if this host is destroyed first.
    QTimer::singleShot(0, this, [this, id = *id] { selectClassicSkin(id, "menu"); });
}

void PlayerStyleHost::appearanceChosen(QAction* sender)
{
    const std::optional<std::string> text = skinsMenuText(sender);
    const std::optional<ModernAppearance> appearance =
        text ? modernui::modernAppearanceFromString(*text) : std::nullopt;
    if (!appearance)
        return;
    recordSelection("Appearance/" + MenuItem::title(*sender));
    const std::string raw(modernui::toString(*appearance));
    // Saved before any front end is touched. When the modern one is not running, the switch below
    // carries no appearance with it, so the setting is where the choice is kept.
    context_.editSettings([&raw](playback::AppSettings& settings) { settings.modernAppearance = raw; });
    // A running modern front end is updated directly. Otherwise choosing an appearance also
    // switches to the modern skin, where it can be seen.
    if (ModernPlayerUI* ui = modern())
        ui->setAppearance(*appearance);
    else
        switchSoon(SkinClass::modern, "menu", std::nullopt);
}

void PlayerStyleHost::tintChosen(QAction* sender)
{
    const std::optional<std::string> text = skinsMenuText(sender);
    const std::optional<ModernTint> tint = text ? modernui::modernTintFromString(*text) : std::nullopt;
    if (!tint)
        return;
    recordSelection("Tint/" + MenuItem::title(*sender));
    const std::string raw(modernui::toString(*tint));
    // The same order as for the appearance: save first, then update the running modern front end
    // or switch to it.
    context_.editSettings([&raw](playback::AppSettings& settings) { settings.modernTint = raw; });
    if (ModernPlayerUI* ui = modern())
        ui->setTint(*tint);
    else
        switchSoon(SkinClass::modern, "menu", std::nullopt);
}

void PlayerStyleHost::areaTintChosen(QAction* sender)
{
    // The tint inside the result may be empty, which is a valid choice ("Same as All"); an empty
    // result as a whole means that the data could not be read.
    const std::optional<AreaTint> chosen = sender ? areaTint(sender->data()) : std::nullopt;
    if (!chosen)
        return;
    const auto [area, tint] = *chosen;
    recordSelection("Tint/" + std::string(modernui::title(area)) + "/" + MenuItem::title(*sender));
    // The settings and the running front end are changed by separate calls, so both need the same
    // area and tint.
    context_.editSettings(
        [area, tint](playback::AppSettings& settings) { ModernPlayerUI::setAreaTint(area, tint, settings); });
    if (ModernPlayerUI* ui = modern())
        ui->setAreaTint(area, tint);
    else
        switchSoon(SkinClass::modern, "menu", std::nullopt);
}

void PlayerStyleHost::openSkin(QAction*)
{
    openSkinPanel();
}

void PlayerStyleHost::showSkinsFolder(QAction*)
{
    std::error_code ignored;
    // The folder may not exist yet, and a file manager cannot show a missing one. The error_code
    // overload keeps a failure from throwing; the folder is then asked for anyway.
    std::filesystem::create_directories(library_->userDirectory(), ignored);
    revealFolder(library_->userDirectory());
}

void PlayerStyleHost::getMoreSkins(QAction*)
{
    QDesktopServices::openUrl(museumFrontPage());
}

// Asks the desktop's file manager over D-Bus to show the folder, and falls back to opening its URL
// when there is no bus or the call fails.
void PlayerStyleHost::revealFolder(const std::filesystem::path& folder)
{
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(folder.string()));
    const auto openDirectly = [url] { QDesktopServices::openUrl(url); };
    // A bus set on the host takes the place of the session bus.
    QDBusConnection bus = bus_ ? *bus_ : QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openDirectly();
        return;
    }
    // ShowItems takes a list of URIs and a startup id, which is left empty here. It shows the
    // folder as an item inside its parent, whereas the fallback opens the folder itself.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // Percent-encoded: file managers parse the item as a URI, and a raw space or letter is not one.
    call << QStringList{QString::fromLatin1(url.toEncoded())} << QString();
    // The call is asynchronous, so the interface does not wait while a file manager starts. The
    // watcher is a child of this host and goes with it if no reply has come by then.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, openDirectly](QDBusPendingCallWatcher* done) {
        // The watcher is still sending its signal at this point, so its deletion is left to the
        // event loop.
        done->deleteLater();
        if (!done->isError())
            return;
        log_.info("no file manager on the session bus: opening the skins folder directly");
        openDirectly();
    });
}

// ---- the open panel ----

void PlayerStyleHost::openSkinPanel()
{
    // The panel's exec() below waits for a person to close it, so nothing is opened under
    // automation.
    if (automation_)
        return;
    QWidget* window = active_ ? active_->sheetWindow() : nullptr;
    if (window)
        window->activateWindow();
    QFileDialog panel(window);
    // Offscreen (tests) there is no platform dialog to hand the panel to.
    if (QGuiApplication::platformName() == "offscreen")
        panel.setOption(QFileDialog::DontUseNativeDialog);
    panel.setWindowTitle(QStringLiteral("Open Skin"));
    // Not the process's working folder: from a desktop launcher that means nothing to the user.
    panel.setDirectory(QString::fromStdString(skinPanelFolder().string()));
    panel.setAcceptMode(QFileDialog::AcceptOpen);
    panel.setFileMode(QFileDialog::ExistingFile);
    // The panel owns the filter. A native platform dialog does not use a proxy model, which is why
    // the chosen file is tested again after the panel closes.
    panel.setProxyModel(new SkinPanelFilter(&panel));
    // Qt's own dialog is laid out in a grid. A native one offers no such layout here and goes
    // without the message.
    if (auto* grid = qobject_cast<QGridLayout*>(panel.layout())) {
        auto* message = new QLabel(QStringLiteral("Choose a classic skin (.wsz)."), &panel);
        message->setObjectName(QStringLiteral("message"));
        // Rows count from 0, so with four rows the message goes into a new row 4, below the rest
        // and across the full width.
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (panel.exec() != QDialog::Accepted)
        return;
    const QStringList files = panel.selectedFiles();
    if (files.isEmpty())
        return;
    const std::filesystem::path chosen = files.front().toStdString();
    // Remembered before the file is tested, so even a choice that is refused below sets where the
    // next panel opens.
    lastSkinFolder_ = chosen.parent_path();
    std::error_code error;
    // If the path cannot be examined, is_directory() returns false instead of throwing, and the
    // choice is judged as a file.
    if (!PlayerUIBase::panelShouldEnable(chosen, std::filesystem::is_directory(chosen, error)))
        return;
    loadSkinFiles({chosen.string()}, "openPanel");
}

std::filesystem::path PlayerStyleHost::skinPanelFolder() const
{
    std::error_code error;
    // The remembered folder may have been removed since, so it is checked at each use. It is empty
    // before the first choice, and then the home folder is used.
    if (!lastSkinFolder_.empty() && std::filesystem::is_directory(lastSkinFolder_, error))
        return lastSkinFolder_;
    return QDir::homePath().toStdString();
}

} // namespace shell
