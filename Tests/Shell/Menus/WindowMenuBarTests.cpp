// Where the desktop shows no global menu bar (as on the offscreen platform), the main menu is
// reached with the mouse: in the plain window's own bar and at the end of the player UIs' context
// menu.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "AppContextTestSupport.hpp"
#include "Shell/App/AboutWindow.hpp"
#include "Shell/FrontEnd/PlainWindowController.hpp"
#include "Shell/Menus/AppMenus.hpp"
#include "Shell/Menus/MenuDump.hpp"
#include "Shell/Menus/MenuItem.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"
#include "UIBaseTestUI.hpp"

using shell::AppMenus;
using shell::PlainWindowController;

namespace {

std::vector<std::string> windowBarTitles(const QMenuBar& bar)
{
    std::vector<std::string> titles;
    for (const QAction* item : bar.actions())
        titles.push_back(shell::MenuItem::title(*item));
    return titles;
}

QAction* itemTitled(const QMenu& menu, const std::string& title)
{
    for (QAction* item : menu.actions())
        if (shell::MenuItem::title(*item) == title)
            return item;
    return nullptr;
}

class WindowMenuBar : public ::testing::Test {
protected:
    void SetUp() override { qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path().string())); }
    void TearDown() override { playbacktest::drain(); }

    testsupport::TempDir config;
    appcontexttest::Fixture f;
};

} // namespace

TEST_F(WindowMenuBar, ThePlainWindowCarriesTheMainMenuAndAboutOpensWithTheMouse)
{
    auto& context = f.make();
    AppMenus menus(context);
    PlainWindowController plain(context);
    menus.setFrontEnd(&plain);
    menus.installMainMenu(false);
    ASSERT_FALSE(menus.hasGlobalMenuBar());
    menus.addMenuBarTo(plain.mainWindow());
    plain.show(true);

    QMenuBar* bar = AppMenus::windowMenuBar(plain.mainWindow());
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(bar->isNativeMenuBar());
    EXPECT_EQ(windowBarTitles(*bar),
              (std::vector<std::string>{"Quillbox", "File", "Edit", "Genre", "Controls", "Window"}));
    // The very menus of the main bar, so their checks, titles and refills are the same.
    ASSERT_EQ(bar->actions().size(), static_cast<qsizetype>(menus.mainMenus().size()));
    for (qsizetype i = 0; i < bar->actions().size(); ++i)
        EXPECT_EQ(bar->actions()[i]->menu<QMenu*>(), menus.mainMenus()[static_cast<std::size_t>(i)]);
    // The window is tall enough for the bar above its content.
    EXPECT_GE(plain.mainWindow()->height(), bar->sizeHint().height() + plain.view()->sizeHint().height());

    // Click "Quillbox" in the bar, then "About Quillbox" in the menu it opens.
    QAction* application = bar->actions().front();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(application).center());
    QMenu* menu = application->menu<QMenu*>();
    ASSERT_TRUE(testsupport::spinUntil([&] { return menu->isVisible(); })) << "the bar's menu did not open";
    QAction* about = itemTitled(*menu, "About Quillbox");
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(about->isEnabled());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(about).center());
    ASSERT_TRUE(testsupport::spinUntil([] {
        return shell::AboutWindow::current() && shell::AboutWindow::current()->isVisible();
    })) << "About Quillbox did not open";
    shell::AboutWindow::current()->close();

    // A rebuilt main bar is followed.
    menus.installMainMenu(false);
    EXPECT_EQ(AppMenus::windowMenuBar(plain.mainWindow()), bar);
    EXPECT_EQ(windowBarTitles(*bar),
              (std::vector<std::string>{"Quillbox", "File", "Edit", "Genre", "Controls", "Window"}));
    EXPECT_EQ(bar->actions().front()->menu<QMenu*>(), menus.mainMenus().front());
    menus.setFrontEnd(nullptr);
}

TEST_F(WindowMenuBar, TheContextMenuEndsWithTheMainMenusSubmenus)
{
    auto& context = f.make();
    AppMenus menus(context);
    menus.installMainMenu(true);
    uibasetest::TestUI ui(context, true);
    ui.setAppMenus(&menus);

    const nlohmann::json dump = ui.dumpMenus(std::nullopt);
    const auto& nodes = dump["contextMenu"];
    const std::vector<std::string> mainTitles{"Quillbox", "File", "Edit",  "Genre",
                                              "Controls", "View", "Skins", "Window"};
    ASSERT_GT(nodes.size(), mainTitles.size() + 2);
    const std::size_t first = nodes.size() - mainTitles.size();
    EXPECT_EQ(nodes[first - 2]["title"], "Quit Quillbox");
    EXPECT_EQ(nodes[first - 1]["separator"], true);
    for (std::size_t i = 0; i < mainTitles.size(); ++i) {
        EXPECT_EQ(nodes[first + i]["title"], mainTitles[i]);
        EXPECT_TRUE(nodes[first + i].contains("children")) << mainTitles[i];
    }
    // Every command of the bar is there, About and the keyboard-only ones included.
    const auto menu = ui.contextMenu();
    for (const char* path :
         {"Quillbox/About Quillbox", "File/Open Stream URL", "File/Copy Link", "Controls/Favourite",
          "Controls/Never Play This", "Controls/Shuffle Genres", "Controls/Repeat", "Controls/What's This Song?"})
        EXPECT_NE(shell::MenuDump::find(path, *menu), nullptr) << path;
    EXPECT_EQ(dump["sameGenreMenu"], true);
}

TEST_F(WindowMenuBar, BeforeTheMainMenuIsInstalledNothingIsAdded)
{
    auto& context = f.make();
    AppMenus menus(context);
    PlainWindowController plain(context);
    menus.addMenuBarTo(plain.mainWindow());
    EXPECT_EQ(AppMenus::windowMenuBar(plain.mainWindow()), nullptr);
    uibasetest::TestUI ui(context, false);
    ui.setAppMenus(&menus);
    EXPECT_EQ(shell::MenuItem::title(*ui.contextMenu()->actions().back()), "Quit Quillbox");
    // Installing later gives the window its bar.
    menus.installMainMenu(false);
    EXPECT_NE(AppMenus::windowMenuBar(plain.mainWindow()), nullptr);
}
