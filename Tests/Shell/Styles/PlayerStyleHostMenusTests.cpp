// The Skins menu as data, its Appearance and Tint submenus, its actions, the open-skin panel and
// its two outside effects (the file manager on the session bus, the museum site in the browser).
#include "Shell/Styles/PlayerStyleHost.hpp"

#include "Support/Bus/PrivateBus.hpp"
#include "ModernUI/Components/Layers/SymbolImages.hpp"
#include "Shell/App/AppContext.hpp"
#include "Shell/Menus/MenuDump.hpp"
#include "Shell/Styles/ModernPlayerUI.hpp"
#include "Shell/Styles/SkinnedPlayerUI.hpp"
#include "Styles/StyleHostFixture.hpp"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using shell::MenuNode;
using shell::PlayerStyleHost;
using shell::SkinClass;
using stylehosttest::HostFixture;
using stylehosttest::itemAt;
using stylehosttest::titles;

// Tests the Skins menu by turning it into plain data and by triggering its items. HostFixture
// starts a PlayerStyleHost on prepared settings; the menu it builds is read as titles, nodes and
// paths of checked items, and the effects are read back from settings, metrics, menuSelections()
// and the active front end. Settings, library and bus have to be set on the fixture before
// start(). A menu choice that changes the style takes effect on a later turn of the event loop, so
// those tests settle first. Calls that leave the program end at a URL handler or at a fake file
// manager on a private bus.
std::vector<MenuNode> nodes(const QMenu& menu)
{
    std::vector<MenuNode> result;
    for (const QAction* item : menu.actions())
        result.push_back(shell::MenuDump::node(*item));
    return result;
}

// Walks the tree depth first and writes an inner item as a path. A parent needs no mark of its
// own: an unchecked Tint with a checked Teal gives "Tint/Teal", while a checked Controls with a
// checked Blue gives both "Controls" and "Controls/Blue".
std::vector<std::string> checkedTitles(const std::vector<MenuNode>& list)
{
    std::vector<std::string> checked;
    for (const MenuNode& node : list) {
        if (node.checked)
            checked.push_back(node.title);
        if (node.children) {
            for (const std::string& inner : checkedTitles(*node.children))
                checked.push_back(node.title + "/" + inner);
        }
    }
    return checked;
}

// Ships a museum of two skins (and one shipped skin) beside the user folder.
void shipMuseum(HostFixture& f)
{
    const fs::path shipped = f.outside / "shipped";
    skinfixtures::write(shipped / "Shipped_One.wsz", skinfixtures::skinArchive(6));
    const fs::path museum = shipped / "Museum";
    std::string listing = R"({"skins":[)";
    // Zeppelin is listed before Aurora, so a menu that shows Aurora first has sorted the names and
    // not just followed the listing.
    for (const auto& [variant, name] : std::vector<std::pair<int, std::string>>{{7, "Zeppelin"}, {8, "Aurora"}}) {
        // The staged copy exists only because the digest is taken from a file, while the museum
        // names each archive by its digest. This relies on skinArchive giving the same bytes each
        // time for the same variant.
        const fs::path staged = f.file("staged" + std::to_string(variant), skinfixtures::skinArchive(variant));
        const std::string md5 = *shell::SkinLibrary::md5(staged);
        skinfixtures::write(museum / (md5 + ".wsz"), skinfixtures::skinArchive(variant));
        // The first entry, variant 7, gets no comma before it; the second does, which keeps the
        // listing valid JSON.
        listing += std::string(variant == 7 ? "" : ",") + R"({"md5":")" + md5 + R"(","file":")" + name
                   + R"(.wsz","name":")" + name + R"("})";
    }
    skinfixtures::write(museum / "museum.json", listing + "]}");
    f.shipped = shipped;
}

// Records the addresses QDesktopServices hands to a scheme's handler.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> opened;
public Q_SLOTS:
    // Qt finds this slot by the name "open" that UrlHandler passes as text, so renaming it would
    // still compile but record nothing.
    void open(const QUrl& url) { opened.push_back(url); }
};

// org.freedesktop.FileManager1 as a desktop's file manager offers it.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Appended to on each call, so a second request would show up in the size.
    QStringList shown;
public Q_SLOTS:
    // Qt derives the bus method's name and signature from this slot. The unused second parameter
    // has to stay, or the method would no longer match a call with a list and a string.
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        Q_UNUSED(startupId);
        shown += uris;
    }
};

// Handlers are registered for the whole process, so the destructor takes this one out again before
// it can catch a later test's links. Declare the recorder first: it is then destroyed after the
// handler that points to it.
struct UrlHandler {
    UrlHandler(const QString& scheme, UrlRecorder& recorder)
        : scheme(scheme)
    {
        QDesktopServices::setUrlHandler(scheme, &recorder, "open");
    }
    ~UrlHandler() { QDesktopServices::unsetUrlHandler(scheme); }
    QString scheme;
};

} // namespace

// ---- the menu as data ----

TEST(SkinsMenu, TheItemsKeysAndTheModernSubtitle)
{
    HostFixture f;
    PlayerStyleHost& host = f.start();
    auto menu = host.skinsMenu();
    EXPECT_EQ(menu->title(), "Skins");
    // A separator is written as "-". The positions in this list are the indexes used on the dump
    // below: 2 and 7 are the section headers, 3 is the modern skin and 10 is Open Skin.
    EXPECT_EQ(titles(*menu),
              (std::vector<std::string>{"Use Classic Skins", "-", "Modern", "Quillbox Modern", "Appearance", "Tint",
                                        "-", "Classic", "Quillbox Dark", "-", "Open Skin\u2026", "Show Skins Folder",
                                        "Get More Skins\u2026"}));
    const std::vector<MenuNode> dump = nodes(*menu);
    EXPECT_EQ(dump[0].key, "\u21E7\u2318m");
    EXPECT_EQ(itemAt(*menu, "Use Classic Skins")->toolTip(),
              "Switch between the modern glass skin and the classic .wsz skins");
    EXPECT_FALSE(dump[2].enabled) << "section headers are disabled items";
    EXPECT_FALSE(dump[7].enabled);
    EXPECT_EQ(dump[3].subtitle, "Frosted Glass \u00b7 Automatic \u00b7 Teal");
    EXPECT_TRUE(dump[3].checked);
    EXPECT_EQ(dump[10].key, "\u21E7\u2318o");
    // Qt treats a key bound to two active actions as ambiguous and triggers neither, so this item
    // may only display it.
    EXPECT_TRUE(itemAt(*menu, "Open Skin\u2026")->shortcut().isEmpty()) << "shown, not bound: File's item binds it";
    EXPECT_EQ(titles(*itemAt(*menu, "Appearance")->menu<QMenu*>()),
              (std::vector<std::string>{"Automatic", "Light", "Dark"}));
    EXPECT_EQ(checkedTitles(nodes(*itemAt(*menu, "Appearance")->menu<QMenu*>())),
              (std::vector<std::string>{"Automatic"}));
}

TEST(SkinsMenu, TheSubtitleNamesAnUnknownAppearanceAutomaticAndTheWholeTintSet)
{
    HostFixture f;
    // The settings hold plain text, so an unknown word can get this far; it is shown as Automatic.
    // Only the window has a tint of its own here, so the subtitle names no other area.
    f.settings->modernAppearance = "sepia";
    f.settings->modernTint = "red";
    f.settings->modernWindowTint = "green";
    PlayerStyleHost& host = f.start();
    auto menu = host.skinsMenu();
    EXPECT_EQ(shell::MenuItem::subtitle(*itemAt(*menu, "Quillbox Modern")),
              "Frosted Glass \u00b7 Automatic \u00b7 Red \u00b7 Green Window");
}

TEST(SkinsMenu, MuseumEntriesGoIntoOneSubmenuCheckedAlongWithTheirEntry)
{
    HostFixture f;
    shipMuseum(f);
    PlayerStyleHost& host = f.start();
    // Loading a file brings up the classic style, and the archive becomes the user's own skin
    // "Mine", listed after the shipped ones.
    host.loadSkinFiles({f.file("Mine.wsz", skinfixtures::skinArchive(9)).string()}, "drop");
    ASSERT_NE(host.skinned(), nullptr);
    auto menu = host.skinsMenu();
    const std::vector<std::string> all = titles(*menu);
    // Only the part from the Classic header on is compared, so changes to the modern section don't
    // touch this test.
    const auto classic = std::find(all.begin(), all.end(), "Classic");
    ASSERT_NE(classic, all.end());
    // The shipped file Shipped_One.wsz appears with a space for its underscore. The two museum
    // skins take up a single line here, as their submenu.
    EXPECT_EQ(std::vector<std::string>(classic, all.end()),
              (std::vector<std::string>{"Classic", "Quillbox Dark", "-", "Shipped One", "-", "Skin Museum", "-", "Mine",
                                        "-", "Open Skin\u2026", "Show Skins Folder", "Get More Skins\u2026"}));
    QMenu* museum = itemAt(*menu, "Skin Museum")->menu<QMenu*>();
    EXPECT_EQ(museum->title(), "Skin Museum");
    EXPECT_EQ(titles(*museum), (std::vector<std::string>{"Aurora", "Zeppelin"}));
    // Appearance and tint stay marked while a classic skin shows; only the modern skin's own item
    // loses its mark.
    const std::vector<std::string> modernMarks{"Appearance/Automatic", "Tint/Teal", "Tint/Window/Same as All",
                                               "Tint/Controls/Same as All", "Tint/Visualizer/Same as All"};
    // Puts the modern marks first because checkedTitles follows the order of the menu, where the
    // modern section comes before the classic one.
    const auto with = [&](std::vector<std::string> classicMarks) {
        std::vector<std::string> all = modernMarks;
        all.insert(all.end(), classicMarks.begin(), classicMarks.end());
        return all;
    };
    EXPECT_EQ(checkedTitles(nodes(*menu)), with({"Mine"}));
    EXPECT_FALSE(shell::MenuItem::subtitle(*museum->actions().front())) << "museum credits are tool tips only";
    EXPECT_FALSE(museum->actions().front()->toolTip().isEmpty());

    // The menu and its Tint submenu as drawn, to be looked at.
    const fs::path testing = fs::path(VARDLE_BINARY_DIR) / "Testing";
    fs::create_directories(testing);
    for (const auto& [shown, name] : {std::pair{menu.get(), "skins-menu.png"},
                                      std::pair{itemAt(*menu, "Tint")->menu<QMenu*>(), "skins-menu-tint.png"}}) {
        // popup() returns at once, unlike exec(); the short wait lets the events run that show and
        // paint the menu before it is grabbed.
        shown->popup(QPoint(0, 0));
        QTest::qWait(50);
        EXPECT_TRUE(shown->grab().save(QString::fromStdString((testing / name).string())));
        shown->hide();
    }

    itemAt(*menu, "Skin Museum/Zeppelin")->trigger();
    ASSERT_EQ(host.skinned()->skinEntry().name, "Zeppelin") << "chosen at once while classic";
    // Marks are set when a menu is built, so the new choice is read from a fresh one. The museum's
    // submenu is now marked along with the skin inside it.
    menu = host.skinsMenu();
    EXPECT_EQ(checkedTitles(nodes(*menu)), with({"Skin Museum", "Skin Museum/Zeppelin"}));
}

TEST(SkinsMenu, ClassicItemsAreCheckedOnlyWhileTheClassicStyleShows)
{
    HostFixture f;
    PlayerStyleHost& host = f.start();
    EXPECT_EQ(
        checkedTitles(nodes(*host.skinsMenu())),
        (std::vector<std::string>{"Quillbox Modern", "Appearance/Automatic", "Tint/Teal", "Tint/Window/Same as All",
                                  "Tint/Controls/Same as All", "Tint/Visualizer/Same as All"}));
    // Called directly, the switch is done when the call returns, so no settling is needed before
    // the next menu is built. Its first item then names the other style.
    host.setSkinClass(SkinClass::classic, "menu", std::nullopt);
    auto menu = host.skinsMenu();
    EXPECT_EQ(titles(*menu).front(), "Use Modern Skin");
    EXPECT_TRUE(itemAt(*menu, "Quillbox Dark")->isChecked());
    EXPECT_FALSE(itemAt(*menu, "Quillbox Modern")->isChecked());
}

// ---- the class operations ----

TEST(SkinsMenuTints, AreaTintReadsOnlyTextsOfAKnownAreaAndTint)
{
    using modernui::ModernTint;
    using modernui::TintArea;
    // Nothing after the colon is valid and means that the area follows the main tint. The result
    // is an AreaTint with an empty tint, not an empty result, which is what bad text gives.
    EXPECT_EQ(PlayerStyleHost::areaTint(QString("window:")),
              (PlayerStyleHost::AreaTint{TintArea::window, std::nullopt}));
    EXPECT_EQ(PlayerStyleHost::areaTint(QString("controls:teal")),
              (PlayerStyleHost::AreaTint{TintArea::controls, ModernTint::teal}));
    // A further part after the tint spoils the whole text; it isn't cut off and ignored.
    EXPECT_EQ(PlayerStyleHost::areaTint(QString("visualizer:pink:x")), std::nullopt);
    // In turn: an unknown area, an unknown tint, a missing colon, a number instead of text, and no
    // value at all.
    for (const QVariant& bad : {QVariant(QString("foo:teal")), QVariant(QString("window:purplish")),
                                QVariant(QString("window")), QVariant(7), QVariant()}) {
        SCOPED_TRACE(bad.toString().toStdString());
        EXPECT_EQ(PlayerStyleHost::areaTint(bad), std::nullopt);
    }
}

TEST(SkinsMenuTints, TheTintMenuListsFifteenTintsThenTheThreeAreas)
{
    // Red is the main tint and only the controls have their own, so the menu shows both cases: an
    // area with its own tint and two that follow.
    modernui::ModernTints tints(modernui::ModernTint::red,
                                {{modernui::TintArea::controls, modernui::ModernTint::blue}});
    QObject target;
    std::vector<std::string> chosen;
    // The menu is built without a host. One callback gets choices of the main tint, the other
    // those made in an area's submenu.
    auto menu = PlayerStyleHost::tintMenu(
        tints, &target, [&](QAction* item) { chosen.push_back("tint " + *shell::MenuItem::represented(*item)); },
        [&](QAction* item) { chosen.push_back("area " + *shell::MenuItem::represented(*item)); });
    EXPECT_EQ(menu->title(), "Tint");
    const std::vector<std::string> all = titles(*menu);
    // 15 tints, a separator and 3 areas make 19.
    ASSERT_EQ(all.size(), 19u);
    EXPECT_EQ(all[0], "White");
    EXPECT_EQ(all[14], "Pink");
    EXPECT_EQ(std::vector<std::string>(all.begin() + 15, all.end()),
              (std::vector<std::string>{"-", "Window", "Controls", "Visualizer"}));
    for (const char* area : {"Window", "Controls", "Visualizer"}) {
        SCOPED_TRACE(area);
        QMenu* submenu = itemAt(*menu, area)->menu<QMenu*>();
        EXPECT_EQ(submenu->title(), area);
        const std::vector<std::string> inner = titles(*submenu);
        // "Same as All", a separator and the 15 tints make 17, so the first tint stands at index
        // 2.
        ASSERT_EQ(inner.size(), 17u);
        EXPECT_EQ(inner[0], "Same as All");
        EXPECT_EQ(inner[1], "-");
        EXPECT_EQ(inner[2], "White");
        EXPECT_TRUE(submenu->actions()[2]->icon().isNull()) << "no swatch is drawn before a menu opens";
    }
    // Opening an area's submenu draws every swatch once, the menu's own as well.
    QMenu* controls = itemAt(*menu, "Controls")->menu<QMenu*>();
    // The signal alone sets off the drawing, so it is sent by hand and no menu has to appear on
    // screen.
    emit controls->aboutToShow();
    for (const char* area : {"Window", "Controls", "Visualizer"}) {
        SCOPED_TRACE(area);
        QMenu* submenu = itemAt(*menu, area)->menu<QMenu*>();
        // Comparing the two answers covers both cases at once: a separator must have no icon, and
        // every other item must have one.
        for (QAction* item : submenu->actions())
            EXPECT_EQ(item->isSeparator(), item->icon().isNull()) << "every tint shows its swatch";
        EXPECT_FALSE(itemAt(*menu, area)->icon().isNull());
        // Equal cache keys mean that both items share one icon rather than two that look alike.
        EXPECT_EQ(submenu->actions()[0]->icon().cacheKey(), itemAt(*menu, "Red")->icon().cacheKey())
            << "Same as All shows the main tint's swatch";
    }
    EXPECT_EQ(itemAt(*menu, "Controls")->icon().cacheKey(), itemAt(*menu, "Controls/Blue")->icon().cacheKey());
    const qint64 white = itemAt(*menu, "White")->icon().cacheKey();
    EXPECT_EQ(itemAt(*menu, "Window/White")->icon().cacheKey(), white) << "one swatch per tint";
    // Opening the parent after its submenu must not draw again; a newly drawn icon would have
    // another key.
    emit menu->aboutToShow();
    EXPECT_EQ(itemAt(*menu, "White")->icon().cacheKey(), white) << "drawn once";
    // Controls is marked itself because it has its own tint. Window and Visualizer aren't, and
    // have "Same as All" marked inside instead.
    EXPECT_EQ(checkedTitles(nodes(*menu)), (std::vector<std::string>{"Red", "Window/Same as All", "Controls",
                                                                     "Controls/Blue", "Visualizer/Same as All"}));
    itemAt(*menu, "Green")->trigger();
    itemAt(*menu, "Controls/Same as All")->trigger();
    itemAt(*menu, "Visualizer/Mint")->trigger();
    // An area's item carries "area:tint", the form that areaTint() reads back; "Same as All"
    // leaves the part after the colon empty. A main tint carries only its name.
    EXPECT_EQ(chosen, (std::vector<std::string>{"tint green", "area controls:", "area visualizer:mint"}));
}

// ---- actions ----

TEST(SkinsMenuAppearance, TheSymbolsAreDrawnWhenTheMenuFirstOpensAndTheItemsStillChoose)
{
    QObject target;
    std::vector<std::string> chosen;
    auto menu = PlayerStyleHost::appearanceMenu(modernui::ModernAppearance::dark, &target, [&](QAction* item) {
        chosen.push_back(*shell::MenuItem::represented(*item));
    });
    EXPECT_EQ(menu->title(), "Appearance");
    ASSERT_EQ(menu->actions().size(), 3);
    for (QAction* item : menu->actions())
        EXPECT_TRUE(item->icon().isNull()) << "no symbol is drawn before the menu opens";

    emit menu->aboutToShow();
    // Asserted before the icons are checked, so that a missing font is reported as such and not as
    // three items without a symbol.
    ASSERT_TRUE(modernui::SymbolImages::fontAvailable()) << "fonts-material-design-icons-iconfont is not installed";
    for (QAction* item : menu->actions())
        EXPECT_FALSE(item->icon().isNull()) << item->text().toStdString();
    const qint64 first = menu->actions()[0]->icon().cacheKey();
    emit menu->aboutToShow();
    EXPECT_EQ(menu->actions()[0]->icon().cacheKey(), first) << "drawn once";

    EXPECT_EQ(checkedTitles(nodes(*menu)), (std::vector<std::string>{"Dark"}));
    itemAt(*menu, "Light")->trigger();
    // The item carries the lower-case stored value, not the title that is shown.
    EXPECT_EQ(chosen, (std::vector<std::string>{"light"}));
}

TEST(SkinsMenuActions, ATintChosenUnderClassicIsStoredAndBringsUpModernInIt)
{
    HostFixture f;
    f.settings->skinClass = "classic";
    PlayerStyleHost& host = f.start();
    ASSERT_NE(host.skinned(), nullptr);
    auto menu = host.skinsMenu();
    itemAt(*menu, "Tint/Purple")->trigger();
    EXPECT_EQ(f.context->settings().modernTint, "purple");
    EXPECT_EQ(host.skinClass(), SkinClass::classic) << "the switch waits for the next turn";
    // Lets the event loop run, since the tint is stored during the trigger but the front end is
    // replaced only afterwards.
    f.settle(400);
    ASSERT_NE(host.modern(), nullptr);
    EXPECT_EQ(shell::ModernPlayerUI::tints(f.context->settings()).main, modernui::ModernTint::purple);
    // The choice was made in the classic style, yet it is found on the modern front end that the
    // switch brought up, so the record isn't lost with the old one.
    ASSERT_FALSE(host.active()->menuSelections().empty());
    EXPECT_EQ(host.active()->menuSelections().front().at("item"), "Tint/Purple");
}

TEST(SkinsMenuActions, SameAsAllClearsTheAreasTint)
{
    HostFixture f;
    f.settings->modernControlsTint = "red";
    PlayerStyleHost& host = f.start();
    auto menu = host.skinsMenu();
    EXPECT_TRUE(itemAt(*menu, "Tint/Controls")->isChecked());
    itemAt(*menu, "Tint/Controls/Same as All")->trigger();
    // Following the main tint is stored as no value at all, not as a copy of the main tint.
    EXPECT_FALSE(f.context->settings().modernControlsTint);
    menu = host.skinsMenu();
    EXPECT_FALSE(itemAt(*menu, "Tint/Controls")->isChecked());
    EXPECT_EQ(host.active()->menuSelections().back().at("item"), "Tint/Controls/Same as All");
    EXPECT_EQ(host.switches(), 0) << "modern was already showing";
}

TEST(SkinsMenuActions, MalformedRepresentedObjectsDoNothingAndRecordNothing)
{
    HostFixture f;
    PlayerStyleHost& host = f.start();
    // An action outside the menu, handed straight to the handlers, can carry values that the
    // menu's own items never would.
    QAction item;
    shell::MenuItem::setTitle(item, "Odd");
    // A text that names no appearance, tint or area, then a number, then no value; each handler
    // has to turn down all three.
    for (const QVariant& data : {QVariant(QString("sepia")), QVariant(3), QVariant()}) {
        item.setData(data);
        host.appearanceChosen(&item);
        host.tintChosen(&item);
        host.areaTintChosen(&item);
    }
    item.setData(5);
    host.classicChosen(&item);
    // A switch would only come on a later turn, so without this wait a wrongly accepted value
    // could go unnoticed.
    f.settle();
    EXPECT_TRUE(host.active()->menuSelections().empty());
    // Compared with a default-built object as a whole, so a change to any compared setting would
    // show.
    EXPECT_EQ(f.context->settings(), playback::AppSettings());
    EXPECT_EQ(host.switches(), 0);
}

TEST(SkinsMenuActions, QuillboxModernWhileModernRecordsAndLeavesTheFrontEnd)
{
    HostFixture f;
    PlayerStyleHost& host = f.start();
    shell::PlayerUIBase* before = host.active();
    auto menu = host.skinsMenu();
    itemAt(*menu, "Quillbox Modern")->trigger();
    itemAt(*menu, "Appearance/Dark")->trigger();
    f.settle();
    // The same pointer as before shows that neither choice replaced the front end.
    EXPECT_EQ(host.active(), before);
    EXPECT_EQ(f.context->settings().modernAppearance, "dark");
    ASSERT_EQ(host.active()->menuSelections().size(), 2u);
    EXPECT_EQ(host.active()->menuSelections()[0].at("item"), "Quillbox Modern");
    EXPECT_EQ(host.active()->menuSelections()[1].at("item"), "Appearance/Dark");
}

TEST(SkinsMenuActions, AClassicSkinChosenWhileModernIsSelectedOnTheNextTurn)
{
    HostFixture f;
    PlayerStyleHost& host = f.start();
    auto menu = host.skinsMenu();
    itemAt(*menu, "Quillbox Dark")->trigger();
    // Still modern right after the trigger: the change is only queued, and the settling below
    // carries it out.
    EXPECT_EQ(host.skinClass(), SkinClass::modern);
    f.settle();
    ASSERT_NE(host.skinned(), nullptr);
    EXPECT_EQ(host.skinned()->skinEntry().id, "vardle-dark");
    EXPECT_EQ(f.metrics("skin").back().value("origin", ""), "menu");
}

// ---- the open panel ----

TEST(SkinsMenuPanel, ThePanelOpensASkinAndDoesNothingDuringAutomation)
{
    HostFixture f;
    PlayerStyleHost& host = f.start();
    const fs::path blue = f.file("blue.wsz", skinfixtures::skinArchive(4));
    QString title;
    QString message;
    // Both flags start with the opposite of what is expected, so the checks also fail if the panel
    // was never found or had no filter.
    bool skinEnabled = false;
    bool textEnabled = true;
    skinfixtures::write(f.outside / "notes.txt", "x");
    // openSkinPanel() doesn't return until the panel is closed, so a timer has to find and operate
    // the panel from within its event loop.
    QTimer finder;
    finder.setInterval(50);
    QObject::connect(&finder, &QTimer::timeout, [&] {
        QFileDialog* panel = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
                panel = dialog;
        }
        if (!panel)
            return;
        // Stopped before anything else, because the wait below runs events and would let the timer
        // enter this handler a second time.
        finder.stop();
        title = panel->windowTitle();
        if (const auto* label = panel->findChild<QLabel*>("message"))
            message = label->text();
        panel->selectFile(QString::fromStdString(blue.string()));
        if (QAbstractProxyModel* filter = panel->proxyModel()) {
            const auto* files = qobject_cast<const QFileSystemModel*>(filter->sourceModel());
            const auto indexOf = [&](const fs::path& file) {
                return files ? files->index(QString::fromStdString(file.string())) : QModelIndex();
            };
            // The folder is read in the background.
            EXPECT_TRUE(QTest::qWaitFor([&] { return indexOf(f.outside / "notes.txt").isValid(); }, 30000));
            // Asked of the proxy, since that is the model the panel's view shows; the file system
            // model beneath it doesn't know which files are skins.
            skinEnabled = filter->flags(filter->mapFromSource(indexOf(blue))).testFlag(Qt::ItemIsEnabled);
            textEnabled =
                filter->flags(filter->mapFromSource(indexOf(f.outside / "notes.txt"))).testFlag(Qt::ItemIsEnabled);
        }
        // Typed, as a listener may: a selection made while the folder was still being read can be dropped.
        if (auto* name = panel->findChild<QLineEdit*>("fileNameEdit"))
            name->setText(QString::fromStdString(blue.string()));
        // QFileDialog makes accept() protected while QDialog has it public. The cast allows the
        // call, and being virtual it still runs the file dialog's version.
        static_cast<QDialog*>(panel)->accept();
        // Should the panel refuse the file, the test must not hang in its loop.
        QTimer::singleShot(500, panel, [panel] { panel->reject(); });
    });
    finder.start();
    host.openSkinPanel();
    EXPECT_EQ(title, "Open Skin");
    EXPECT_EQ(message, "Choose a classic skin (.wsz).");
    EXPECT_TRUE(skinEnabled);
    EXPECT_FALSE(textEnabled);
    ASSERT_NE(host.skinned(), nullptr);
    EXPECT_EQ(host.skinned()->skinEntry().id, "user:blue");
    EXPECT_EQ(f.metrics("skin").back().value("origin", ""), "openPanel");

    HostFixture g;
    PlayerStyleHost& scripted = g.start({}, true);
    bool opened = false;
    // Closes a panel that opens against expectation, so a failure is reported instead of leaving
    // the test stuck in a modal loop.
    QTimer::singleShot(200, [&] {
        if (auto* panel = QApplication::activeModalWidget()) {
            opened = true;
            panel->close();
        }
    });
    scripted.openSkinPanel();
    // Longer than the 200 ms of the timer, so its look for a panel has taken place before the flag
    // is judged.
    QTest::qWait(300);
    EXPECT_FALSE(opened);
}

TEST(SkinsMenuPanel, ThePanelStartsInTheLastSkinsFolderElseAtHome)
{
    HostFixture f;
    PlayerStyleHost& host = f.start();
    const fs::path folder = f.outside / "skins";
    fs::create_directories(folder);
    const fs::path blue = folder / "blue.wsz";
    skinfixtures::write(blue, skinfixtures::skinArchive(4));
    const auto home = fs::path(QDir::homePath().toStdString());
    // No skin has been opened yet, so there is no last folder and the home folder is used.
    EXPECT_EQ(host.skinPanelFolder(), home);

    // Each opening: where the panel stands, then `choose` taken (none: cancelled).
    const auto open = [&](const std::optional<fs::path>& choose) {
        QString shown;
        QTimer finder;
        finder.setInterval(50);
        QObject::connect(&finder, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* panel = qobject_cast<QFileDialog*>(widget);
                if (!panel || !panel->isVisible())
                    continue;
                finder.stop();
                // Read before a name is typed, so this is the folder the panel opened in and not
                // one it moved to.
                shown = panel->directory().absolutePath();
                if (!choose) {
                    panel->reject();
                    return;
                }
                if (auto* name = panel->findChild<QLineEdit*>("fileNameEdit"))
                    name->setText(QString::fromStdString(choose->string()));
                static_cast<QDialog*>(panel)->accept();
                QTimer::singleShot(500, panel, [panel] { panel->reject(); });
                return;
            }
        });
        finder.start();
        host.openSkinPanel();
        return fs::path(shown.toStdString());
    };
    // The home path goes through QDir as well, so that both sides are written in the same form
    // before they are compared.
    EXPECT_EQ(open(blue), fs::path(QDir(QString::fromStdString(home.string())).absolutePath().toStdString()));
    ASSERT_NE(host.skinned(), nullptr);
    EXPECT_EQ(host.skinned()->skinEntry().id, "user:blue");
    EXPECT_EQ(host.skinPanelFolder(), folder);
    // The second opening starts where the last skin came from, and it is cancelled, so no skin is
    // loaded.
    EXPECT_EQ(open(std::nullopt), folder);
    // A folder that has gone is no place to start.
    fs::remove_all(folder);
    // The remembered folder is checked for existence when it is asked for, so removing it falls
    // back to home without another opening.
    EXPECT_EQ(host.skinPanelFolder(), home);
}

// ---- outside effects ----

TEST(SkinsMenuEffects, ShowSkinsFolderAsksTheFileManagerOnTheSessionBus)
{
    testsupport::PrivateBus bus;
    if (!bus.ok())
        GTEST_SKIP() << bus.skipReason().toStdString();
    QDBusConnection manager = bus.connect();
    FakeFileManager fake;
    // The object is registered before the service name, so whoever sees the name finds the object
    // already there.
    ASSERT_TRUE(manager.registerObject("/org/freedesktop/FileManager1", &fake, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(manager.registerService("org.freedesktop.FileManager1"));
    // Catches the direct way of opening a folder, which must stay unused as long as a file manager
    // answers.
    UrlRecorder files;
    UrlHandler handler("file", files);

    HostFixture f;
    // The host gets a connection of its own, so its request really travels over the bus to the
    // fake.
    f.bus = bus.connect();
    // A folder name that a strict file manager reads only when it arrives encoded.
    const fs::path folder = f.outside / "My Skins; M\u00fcller";
    f.library = std::make_shared<shell::SkinLibrary>(std::nullopt, folder);
    PlayerStyleHost& host = f.start();
    // The menu is a temporary that lives until the end of this statement, which is long enough for
    // the trigger.
    itemAt(*host.skinsMenu(), "Show Skins Folder")->trigger();
    // The test never made this folder; the action has to create it before asking for it to be
    // shown.
    EXPECT_TRUE(fs::is_directory(folder));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fake.shown.isEmpty(); }, 30000));
    ASSERT_EQ(fake.shown.size(), 1);
    const QString uri = fake.shown.front();
    // Nothing but URI characters: the space and the letter percent-encoded.
    EXPECT_TRUE(QRegularExpression("^file:///[A-Za-z0-9._~!$&'()*+,;=:@/%-]+$").match(uri).hasMatch())
        << uri.toStdString();
    EXPECT_TRUE(uri.contains("/My%20Skins") && uri.contains("M%C3%BCller")) << uri.toStdString();
    // Strict mode rejects a badly encoded address where the default mode would repair it and hide
    // the mistake.
    const QUrl read(uri, QUrl::StrictMode);
    ASSERT_TRUE(read.isValid()) << read.errorString().toStdString();
    EXPECT_EQ(fs::path(read.toLocalFile().toStdString()), folder);
    // Gives a late fallback time to arrive before the recorder is found empty.
    f.settle(100);
    EXPECT_TRUE(files.opened.empty()) << "the file manager answered";
}

TEST(SkinsMenuEffects, WithoutAFileManagerTheFolderOpensDirectly)
{
    testsupport::PrivateBus bus;
    if (!bus.ok())
        GTEST_SKIP() << bus.skipReason().toStdString();
    UrlRecorder files;
    UrlHandler handler("file", files);
    HostFixture f;
    // Nobody has registered the file manager's name on this bus, so the request fails and the
    // folder has to be opened through the "file" handler.
    f.bus = bus.connect();
    PlayerStyleHost& host = f.start();
    // Called without a menu item, which the function has to accept.
    host.showSkinsFolder(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !files.opened.empty(); }, 30000));
    EXPECT_EQ(files.opened.front(),
              QUrl::fromLocalFile(QString::fromStdString((f.context->paths().appSupport / "Skins").string())));
}

TEST(SkinsMenuEffects, GetMoreSkinsOpensTheMuseumsFrontPage)
{
    UrlRecorder pages;
    UrlHandler handler("https", pages);
    HostFixture f;
    PlayerStyleHost& host = f.start();
    itemAt(*host.skinsMenu(), "Get More Skins\u2026")->trigger();
    // Checked without waiting: openUrl calls the registered handler directly, so the address is
    // there as soon as the trigger returns.
    ASSERT_EQ(pages.opened.size(), 1u);
    EXPECT_EQ(pages.opened.front(), QUrl("https://skins.quillbox.invalid/"));
    EXPECT_TRUE(host.active()->menuSelections().empty()) << "the last three items record nothing";
}

#include "PlayerStyleHostMenusTests.moc"
