// The stations list's hover on a real X server: the parent test starts this binary again on a
// private Xvfb with the xcb platform; the child puts the pointer over a row, then covers the list with
// another top-level window.
#include "ModernUI/Cards/StationCell.hpp"
#include "ModernUI/Cards/StationsCard.hpp"
#include "Support/X11/XDisplay.hpp"

#include <QApplication>
#include <QCursor>
#include <QTest>

#include <gtest/gtest.h>

using namespace modernui;
using testsupport::XDisplay;

namespace {

// Its presence alone tells the two runs of this binary apart: the parent test skips when it is
// set, the child test skips when it is not.
constexpr const char* stationsHoverChildVariable = "VARDLE_STATIONS_HOVER_X11_CHILD";

} // namespace

TEST(StationsHoverX11, RunsUnderXvfb)
{
    if (XDisplay::isChild(stationsHoverChildVariable))
        GTEST_SKIP() << "inside the Xvfb child";
    const XDisplay x({.screen = {1024, 768}, .tools = {}});
    if (!x.ok())
        GTEST_SKIP() << x.skipReason().toStdString();
    // The filter names only the child suite. StationsHoverX11 itself does not match it, so the
    // child does not start a further child.
    x.runChild(stationsHoverChildVariable, "StationsHoverX11Child.*", 120000).expectPassed();
}

TEST(StationsHoverX11Child, AnotherWindowOverTheListHidesTheHover)
{
    if (!XDisplay::isChild(stationsHoverChildVariable))
        GTEST_SKIP() << "runs only in the Xvfb child";
    QWidget window;
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.resize(420, 352);
    StationsCard card(&window);
    card.setGeometry(20, 20, 380, 312);
    card.apply(ModernPalette(ModernTint::blue, SystemAppearance::dark));
    std::vector<ModernPlayerState::Station> stations;
    for (int i = 0; i < 5; ++i)
        stations.push_back({ModernPlayerState::SourceTag::radio, "Station " + std::to_string(i), "", std::nullopt});
    card.apply(stations, std::nullopt, "", false);
    window.move(100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 30000));
    QTest::qWait(200);

    StationsTable& table = card.table();
    // Only the y of row 1's centre is taken from rowRect; x is fixed at 60 from the document's
    // left edge.
    const QPoint over = table.document().mapToGlobal(QPoint(60, StationsTable::rowRect(1, 300).center().y()));
    QCursor::setPos(over);
    // The pointer's move takes effect on the X server in its own time, so the hover is refreshed
    // and checked again until row 1 has it.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        table.refreshHover();
        return table.hoveredRow() == 1;
    })) << table.hoveredRow();
    EXPECT_TRUE(table.rowView(1)->isHovered());

    QWidget cover;
    cover.setWindowFlag(Qt::FramelessWindowHint);
    // The pointer ends up 100 pixels inside the cover's left and top edges. It does not move
    // again, so only the window above it can end the hover.
    cover.setGeometry(over.x() - 100, over.y() - 100, 300, 300);
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover, 30000));
    cover.raise();
    EXPECT_TRUE(testsupport::waitUntil([&] {
        table.refreshHover();
        return table.hoveredRow() == -1;
    })) << table.hoveredRow();
    // hoveredRow() and the row views' own flags are separate answers; a row left highlighted would
    // show only here.
    for (int row = 0; row < table.numberOfRows(); ++row)
        EXPECT_FALSE(table.rowView(row)->isHovered()) << row;
}
