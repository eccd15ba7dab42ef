// A grey genre row says why, in every menu that carries genre rows: the subtitle is the row's tool
// tip and the menus show tool tips, so resting the pointer on the row shows the reason.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QToolTip>

#include "AppContextTestSupport.hpp"
#include "Shell/FrontEnd/PlainWindowController.hpp"
#include "Shell/Menus/AppMenus.hpp"
#include "Shell/Menus/GenreMenuChoice.hpp"
#include "Shell/Menus/MenuItem.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"

using shell::AppMenus;

namespace {

QAction* genreRow(const QMenu& menu, const std::string& genre)
{
    for (QAction* item : menu.actions()) {
        const auto choice = shell::GenreMenuChoice::fromAction(item);
        if (choice && choice->genreID() && choice->genreID()->rawValue() == genre)
            return item;
    }
    return nullptr;
}

// What the pointer resting on the row shows: the tool tip the menu puts up for it.
QString hoverText(QMenu& menu, QAction& row)
{
    QToolTip::hideText();
    const QPoint at = menu.actionGeometry(&row).center();
    QHelpEvent event(QEvent::ToolTip, at, menu.mapToGlobal(at));
    QApplication::sendEvent(&menu, &event);
    const QString shown = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return shown;
}

class GenreRowSubtitles : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path().string()));
        auto& context = f.make();
        // Nothing of Lo-Fi Beats can play.
        for (const catalog::StreamRef* stream :
             f.controller().catalog().streams(*catalog::GenreID::fromRawValue("lofi")))
            f.controller().ban(stream->id());
        context.refreshAvailability();
        playbacktest::drain();
        ASSERT_FALSE(context.availability().at(*catalog::GenreID::fromRawValue("lofi")).isPlayable());
        menus = std::make_unique<AppMenus>(context);
        menus->installMainMenu(false);
    }
    void TearDown() override
    {
        menus.reset();
        playbacktest::drain();
    }

    // The row's own subtitle, read back from what hovering it shows. Menus refill as they open.
    void expectReasonOnHover(QMenu& menu, const char* which)
    {
        SCOPED_TRACE(which);
        menu.popup(QPoint(0, 0));
        ASSERT_TRUE(testsupport::spinUntil([&] { return menu.isVisible(); }));
        playbacktest::drain();
        QAction* row = genreRow(menu, "lofi");
        ASSERT_NE(row, nullptr);
        EXPECT_FALSE(row->isEnabled());
        const auto subtitle = shell::MenuItem::subtitle(*row);
        ASSERT_TRUE(subtitle.has_value());
        EXPECT_FALSE(subtitle->empty());
        EXPECT_TRUE(menu.toolTipsVisible());
        EXPECT_EQ(hoverText(menu, *row).toStdString(), *subtitle);
        menu.hide();
    }

    testsupport::TempDir config;
    appcontexttest::Fixture f;
    std::unique_ptr<AppMenus> menus;
};

} // namespace

TEST_F(GenreRowSubtitles, ThePlainWindowsPopUpShowsWhyARowIsGrey)
{
    shell::PlainWindowController plain(*f.context);
    plain.show(true);
    expectReasonOnHover(*plain.view()->menu(), "plain window");
}

TEST_F(GenreRowSubtitles, TheTrayMenuShowsWhyARowIsGrey)
{
    menus->fillStatusMenu(*menus->statusMenu());
    expectReasonOnHover(*menus->statusMenu(), "tray menu");
}

TEST_F(GenreRowSubtitles, TheGenreMenuShowsWhyARowIsGrey)
{
    menus->rebuildGenreMenu();
    expectReasonOnHover(*menus->genreMenu(), "Genre menu");
}

TEST_F(GenreRowSubtitles, TheTaskbarMenuShowsWhyARowIsGrey)
{
    const auto dock = menus->dockMenu();
    expectReasonOnHover(*dock, "taskbar menu");
}
