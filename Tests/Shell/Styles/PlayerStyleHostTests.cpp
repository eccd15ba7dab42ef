// The style host's stand-in until the skinned and modern UIs land: it shows the plain window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QMenuBar>
#include <QSlider>
#include <QWidget>

#include "AppContextTestSupport.hpp"
#include "Shell/App/AppContext.hpp"
#include "Shell/FrontEnd/PlainWindowController.hpp"
#include "Shell/Menus/AppMenus.hpp"
#include "Shell/Menus/MenuItem.hpp"
#include "Shell/Styles/PlayerStyleHost.hpp"
#include "Support/TempDir.hpp"

using shell::AppMenus;
using shell::PlayerStyleHost;

namespace {

class StyleHostStandIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The window's frame is saved in the per-user config folder.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path().string()));
        auto& context = f.make();
        menus = std::make_unique<AppMenus>(context);
        host = std::make_unique<PlayerStyleHost>(context, shell::ShellArguments{}, false, std::nullopt);
        host->setAppMenus(menus.get());
        menus->setStyles(host.get());
        menus->setFrontEnd(host.get());
        menus->installMainMenu(true);
        // As the application delegate wires the root's show request and its quit handler.
        context.onShow = [this] { host->show(true); };
        context.onQuit = [this](const std::string& reason) { quits.push_back(reason); };
    }
    void TearDown() override
    {
        menus->setFrontEnd(nullptr);
        host.reset();
        menus.reset();
        playbacktest::drain();
    }

    testsupport::TempDir config;
    appcontexttest::Fixture f;
    std::unique_ptr<AppMenus> menus;
    std::unique_ptr<PlayerStyleHost> host;
    std::vector<std::string> quits;
};

} // namespace

TEST_F(StyleHostStandIn, ShowingThePlayerShowsThePlainWindowAndClosingItOnlyHidesIt)
{
    EXPECT_EQ(host->mainWindow(), nullptr) << "no window before the player is first shown";
    host->show(true);
    QWidget* window = host->mainWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(host->plainWindow(), nullptr);
    EXPECT_EQ(window, host->plainWindow()->mainWindow());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Quillbox");

    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(quits.empty()) << "closing the stand-in's window must not quit the player";

    // "Show Player" in the tray menu, a forwarded launch and MPRIS Raise all ask the root to show.
    menus->perform(AppMenus::Action::show, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(host->mainWindow(), window) << "the same window comes back";

    window->close();
    f.context->handleForwarded(core::InstanceMessage({"quillbox://"}, std::nullopt, 7));
    playbacktest::drain();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(quits.empty());
}

TEST_F(StyleHostStandIn, TheWindowCarriesTheMainMenuAndFollowsMenuVolumeChanges)
{
    host->show(true);
    ASSERT_FALSE(menus->hasGlobalMenuBar()) << "the offscreen platform has no global menu bar";
    const QMenuBar* bar = AppMenus::windowMenuBar(host->mainWindow());
    ASSERT_NE(bar, nullptr);
    std::vector<std::string> titles;
    for (const QAction* item : bar->actions())
        titles.push_back(shell::MenuItem::title(*item));
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Quillbox", "File", "Edit", "Genre", "Controls", "View", "Skins", "Window"}));

    const int before = host->plainWindow()->view()->volumeSlider()->value();
    menus->perform(AppMenus::Action::volumeDown, nullptr);
    EXPECT_EQ(host->plainWindow()->view()->volumeSlider()->value(), before - 10);
}
