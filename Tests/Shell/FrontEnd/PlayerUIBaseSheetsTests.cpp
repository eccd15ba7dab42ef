// Alert sheets of the player UI base and the skin rejection.
#include <QAbstractButton>
#include <QMessageBox>
#include <QWidget>
#include <gtest/gtest.h>

#include "Support/TestSupport.hpp"
#include "UIBaseTestContext.hpp"
#include "UIBaseTestUI.hpp"

namespace {

using uibasetest::TestContext;
using uibasetest::TestUI;

// Shows alerts on a TestUI, either through reject() or by handing a message box like this one to
// showSheet(). A rejected skin is logged, stored as the last error and shown as a sheet on the
// UI's window. The name of the last sheet is kept even after it closes or when there is no window,
// while sheetOpen() follows the box that is actually on screen. Closing partly runs through the
// event loop, so the tests spin until it is done.
QMessageBox* alert(const std::string& text)
{
    auto* box = new QMessageBox();
    box->setText(QString::fromStdString(text));
    box->addButton("OK", QMessageBox::AcceptRole);
    return box;
}

// A reason code, a sentence for the user and the file name. The log gets the code, the alert gets
// the sentence, and the recorded error gets both.
const shell::SkinRejection neon{"notAZip", "The file is not a skin archive.", "Neon.wsz"};

TEST(PlayerUIBaseSheets, ARejectedSkinIsLoggedRecordedAndShownAsASheet)
{
    TestContext t;
    QWidget window;
    window.show();
    TestUI ui(*t.context, false);
    ui.window = &window;
    playbacktest::LogCapture logs;

    ui.reject(neon, "openFile");

    EXPECT_TRUE(logs.contains("skin rejected (openFile): Neon.wsz: notAZip", "ui"));
    const auto& error = t.controller().snapshot().lastError;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, "skinRejected");
    EXPECT_EQ(error->stage, "skin");
    EXPECT_EQ(error->message, "Neon.wsz: notAZip: The file is not a skin archive.");
    EXPECT_EQ(ui.lastSheet(), "skinRejected");
    ASSERT_TRUE(ui.sheetOpen());
    auto* sheet = window.findChild<QMessageBox*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->icon(), QMessageBox::Warning);
    EXPECT_EQ(sheet->text().toStdString(), "\u201cNeon.wsz\u201d can't be used as a skin");
    EXPECT_EQ(sheet->informativeText().toStdString(), "The file is not a skin archive. The current skin stays.");
    ASSERT_EQ(sheet->buttons().size(), 1);
    EXPECT_EQ(sheet->buttons()[0]->text(), "OK");

    // Taken while the sheet is open, so that the later comparison shows closing it publishes
    // again.
    const int publishes = ui.publishes;
    sheet->buttons()[0]->click();
    EXPECT_TRUE(testsupport::spinUntil([&] { return !ui.sheetOpen(); }));
    EXPECT_GT(ui.publishes, publishes);
    EXPECT_EQ(ui.lastSheet(), "skinRejected");
}

TEST(PlayerUIBaseSheets, InAutomationTheSheetClosesItselfAfterAMoment)
{
    TestContext t;
    QWidget window;
    window.show();
    // Time moves only when the test advances this sleeper, so the delay is checked without real
    // waiting.
    auto sleeper = std::make_shared<core::ManualSleeper>();
    TestUI ui(*t.context, true, sleeper);
    ui.window = &window;

    ui.reject(neon, "automation");
    ASSERT_TRUE(ui.sheetOpen());
    // At 0.29 the sheet must still be open, and another 0.01 reaches the delay of 0.3. The drain
    // in between runs pending work, so that a sheet closing too early would be noticed.
    sleeper->advance(0.29);
    playbacktest::drain();
    EXPECT_TRUE(ui.sheetOpen());
    sleeper->advance(0.01);
    EXPECT_TRUE(testsupport::spinUntil([&] { return !ui.sheetOpen(); }));
    EXPECT_EQ(ui.lastSheet(), "skinRejected");
    // The box is removed from the window separately from the sheet being reported closed, so that
    // is waited for as well.
    EXPECT_TRUE(testsupport::spinUntil([&] { return window.findChildren<QMessageBox*>().isEmpty(); }));
}

TEST(PlayerUIBaseSheets, WithoutAWindowOnlyTheNameIsKept)
{
    TestContext t;
    TestUI ui(*t.context, false);
    ui.showSheet(alert("nowhere"), "eqfRejected");
    EXPECT_EQ(ui.lastSheet(), "eqfRejected");
    EXPECT_FALSE(ui.sheetOpen());
}

TEST(PlayerUIBaseSheets, ASecondSheetEndsTheFirst)
{
    TestContext t;
    QWidget window;
    window.show();
    TestUI ui(*t.context, false);
    ui.window = &window;

    // QPointer turns null when the box is deleted, so the test can watch for the deletion without
    // holding a dangling pointer.
    QPointer<QMessageBox> first = alert("first");
    ui.showSheet(first, "eqfRejected");
    int firstFinished = 0;
    QObject::connect(first, &QDialog::finished, [&] { ++firstFinished; });
    QPointer<QMessageBox> second = alert("second");
    ui.showSheet(second, "skinRejected");

    // Checked without spinning: the first box must finish, exactly once, inside the second
    // showSheet() call. Its deletion may come later and is waited for below.
    EXPECT_EQ(firstFinished, 1);
    EXPECT_TRUE(ui.sheetOpen());
    EXPECT_EQ(ui.lastSheet(), "skinRejected");
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isVisible());
    EXPECT_TRUE(testsupport::spinUntil([&] { return !first; }));
    second->buttons()[0]->click();
    EXPECT_TRUE(testsupport::spinUntil([&] { return !ui.sheetOpen(); }));
}

} // namespace
