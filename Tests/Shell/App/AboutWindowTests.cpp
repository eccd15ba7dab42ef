/*
 * Drives the About window and the document windows as real Qt widgets and inspects them through
 * object names and visible text. AboutWindow::show builds content for a skin and keeps a current
 * window, which is reused while the content stays equal and replaced when it differs. Document
 * windows are kept per document and survive being closed. These windows outlive a single call, so
 * the tests close what they open.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>

#include "Shell/App/AboutWindow.hpp"
#include "Support/TempDir.hpp"

using shell::AboutContent;
using shell::AboutDocument;
using shell::AboutWindowController;
namespace AboutWindow = shell::AboutWindow;

namespace {

QString labelText(QWidget* window, const char* name)
{
    auto* label = window->findChild<QLabel*>(name);
    return label ? label->text() : QString("<none>");
}

// The titles come in the order findChildren returns them, and the caller compares the whole list,
// so the order of the buttons matters as well as their text.
QStringList buttonTitles(QWidget* window)
{
    QStringList titles;
    for (auto* button : window->findChildren<QPushButton*>())
        titles << button->text();
    return titles;
}

} // namespace

TEST(AboutWindow, ShowsTheContentAndThreeButtons)
{
    AboutWindow::show(AboutContent::Skin{"Neon", "by Ada"});
    AboutWindowController* window = AboutWindow::current();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "About Quillbox");
    EXPECT_EQ(labelText(window, "appName"), "Quillbox");
    EXPECT_EQ(labelText(window, "version"), "Version 0.1.0-dev");
    EXPECT_EQ(labelText(window, "currentSkin"), "Current skin: Neon \u2013 by Ada");
    const auto content = AboutContent::current(std::nullopt);
    EXPECT_EQ(labelText(window, "summary").toStdString(), content.summary);
    EXPECT_EQ(labelText(window, "licence").toStdString(), content.licence);
    EXPECT_EQ(buttonTitles(window), (QStringList{"Licence\u2026", "Credits\u2026", "Third-Party Notices\u2026"}));
    auto* credits = window->findChild<QTextBrowser*>("credits");
    ASSERT_NE(credits, nullptr);
    EXPECT_EQ(credits->size(), QSize(432, 210));
    EXPECT_TRUE(credits->isReadOnly());
    EXPECT_TRUE(credits->toPlainText().contains(QString::fromStdString(content.credits.front().name)));
    window->close();
}

TEST(AboutWindow, EqualContentReusesTheWindowAndANewSkinLineBuildsAnother)
{
    // Neither Base nor Other has a credit, so both give equal content and the second show must
    // return the same window.
    AboutWindow::show(AboutContent::Skin{"Base", std::nullopt});
    AboutWindowController* first = AboutWindow::current();
    EXPECT_EQ(first->findChild<QLabel*>("currentSkin"), nullptr);
    AboutWindow::show(AboutContent::Skin{"Other", std::nullopt});
    EXPECT_EQ(AboutWindow::current(), first);

    AboutWindow::show(AboutContent::Skin{"Neon", "by Ada"});
    AboutWindowController* second = AboutWindow::current();
    EXPECT_NE(second, first);
    EXPECT_TRUE(first->isVisible()); // a replaced window is not closed for the listener
    first->close();
    // Both windows are still open at this point, because replacing the first one left it visible.
    second->close();
}

TEST(AboutWindow, CreditNamesAreBoldAndLinkedOnlyWhenTheLinkParses)
{
    // The first row carries angle brackets to prove that names are escaped, and a link that
    // parses. The second has a link that does not parse, so its name must stay bold without an
    // anchor.
    const std::vector<AboutContent::Credit> rows = {
        {"Qt <6>", "The Qt Company", "widgets", "LGPL-3.0", "https://www.qt.io/"},
        {"Broken", "Someone", "nothing", "none", "not a url at all"},
    };
    const QString html = AboutWindowController::creditsHtml(rows);
    EXPECT_TRUE(html.contains("<a href=\"https://www.qt.io/\"><b>Qt &lt;6&gt;</b></a>")) << html.toStdString();
    EXPECT_TRUE(html.contains("<br><br><b>Broken</b> by Someone (none): nothing."));
    EXPECT_FALSE(html.contains("href=\"not"));
}

TEST(AboutWindow, DocumentWindowsShowTheShippedTextOrTheMissingNotice)
{
    AboutWindow::showDocument(AboutDocument::licence);
    auto* licence = AboutWindow::documentWindow(AboutDocument::licence);
    ASSERT_NE(licence, nullptr);
    EXPECT_EQ(licence->windowTitle(), "Licence");
    EXPECT_GE(licence->minimumSize().width(), 420);
    EXPECT_TRUE(licence->text().contains("GNU GENERAL PUBLIC LICENSE")) << licence->text().left(200).toStdString();
    licence->close();
    AboutWindow::showDocument(AboutDocument::licence);
    // Comparing pointers shows that close only hid the window: the second showDocument brings back
    // the same object.
    EXPECT_EQ(AboutWindow::documentWindow(AboutDocument::licence), licence); // built once
    licence->close();

    // A tree that holds the manifest but not the licence.
    testsupport::TempDir tree;
    std::ofstream(tree.path() / "CMakeLists.txt") << "project(x)\n";
    std::filesystem::create_directories(tree.path() / "build" / "bin");
    // The executable itself is never created; the search only needs its path to walk up from bin
    // through build to the folder with the manifest.
    shell::AboutDocumentSearch search{std::nullopt, {tree.path() / "build" / "bin" / "vardle"}};
    // Built directly with its own search, this window bypasses the one that showDocument keeps and
    // would return for the licence.
    shell::AboutDocumentWindowController missing(AboutDocument::licence, search);
    EXPECT_EQ(missing.text(), "LICENSE is not included in this build. It is part of Quillbox's source release.");
}
