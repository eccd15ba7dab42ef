/*
 * Tests the plain window's view and its frame window on their own, without a controller or
 * context. Snapshots built by hand become a PlainDisplay, render() puts that into the widgets, and
 * the tests compare labels, buttons and colours with the display. The other tests cover the volume
 * limits, the PNG export, the saved frame and the close handler.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QImage>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QToolButton>

#include "Core/FileBytes.hpp"
#include "Shell/FrontEnd/PlainWindowView.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"

using picker::PlaybackPhase;
using playback::EngineStatus;
using playback::PlainDisplay;
using playback::PlayerSnapshot;
using shell::PlainWindow;
using shell::PlainWindowView;

namespace {

// Only the phase and the engine state vary; the remaining fields are fixed and mostly empty, so
// differences between rows come from these two.
PlayerSnapshot snapshot(PlaybackPhase phase, EngineStatus::State engine = EngineStatus::State::ready)
{
    EngineStatus status;
    status.state = engine;
    // Only a failed engine gets a message, which the view is expected to show as the engine
    // label's tooltip.
    if (engine == EngineStatus::State::failed)
        status.message = "download refused";
    return PlayerSnapshot(phase, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, status, false, std::nullopt, false, std::nullopt, std::nullopt, "", 80, 0, 0,
                          0);
}

// The warning colour the view uses for problems; it is compared exactly, so it has to change
// together with the view.
const QColor orange(255, 149, 0);

} // namespace

TEST(PlainWindowView, StartsWithThePromptAndTheControls)
{
    PlainWindowView view;
    EXPECT_EQ(view.titleLabel()->text(), "Pick a genre to start listening");
    EXPECT_EQ(view.width(), 440);
    EXPECT_EQ(view.volumeSlider()->value(), 80);
    EXPECT_EQ(view.volumeSlider()->minimum(), 0);
    EXPECT_EQ(view.volumeSlider()->maximum(), 100);
    // isHidden() and not isVisible(): the view is never shown here, and a child of an unshown
    // parent is not visible even when it was never hidden.
    EXPECT_TRUE(view.retryButton()->isHidden());
    EXPECT_TRUE(view.engineLabel()->isHidden());
    EXPECT_EQ(view.previousButton()->toolTip(), "Previous stream (Z)");
    EXPECT_EQ(view.playPauseButton()->toolTip(), "Play or pause (Space, X / C)");
    EXPECT_EQ(view.nextButton()->toolTip(), "Next random stream (B)");
    EXPECT_EQ(view.playPauseButton()->shortcut(), QKeySequence(Qt::Key_Space));
    EXPECT_EQ(view.popup()->accessibleName(), "Genre");
    EXPECT_FALSE(view.previousButton()->icon().isNull()); // a theme icon or the style's own
}

TEST(PlainWindowView, RendersEachSnapshotsDisplay)
{
    struct Row {
        const char* name;
        PlayerSnapshot snapshot;
        bool pause;
        bool retry;
        bool engineLine;
    };
    // An engine failure offers a retry even while the player is idle, whereas an installing engine
    // only adds its line.
    const Row rows[] = {
        {"idle", snapshot(PlaybackPhase::idle), false, false, false},
        {"playing", snapshot(PlaybackPhase::playing), true, false, false},
        {"paused", snapshot(PlaybackPhase::paused), false, false, false},
        {"failed", snapshot(PlaybackPhase::failed), false, true, false},
        {"engine installing", snapshot(PlaybackPhase::idle, EngineStatus::State::installing), false, false, true},
        {"engine failed", snapshot(PlaybackPhase::idle, EngineStatus::State::failed), false, true, true},
    };
    // One view renders all rows in turn, so a button, colour or tooltip left over from an earlier
    // row would show up in a later one.
    PlainWindowView view;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const PlainDisplay display(row.snapshot);
        // The table is checked against the display first, so a failure here points to PlainDisplay
        // and not to the view.
        ASSERT_EQ(display.showsPause, row.pause);
        ASSERT_EQ(display.offersRetry, row.retry);
        view.render(display, row.snapshot.engine);
        EXPECT_EQ(view.titleLabel()->text().toStdString(), display.title);
        EXPECT_EQ(view.titleLabel()->toolTip().toStdString(), display.title);
        EXPECT_EQ(view.detailLabel()->text().toStdString(), display.detail);
        EXPECT_EQ(view.statusLabel()->text().toStdString(), display.status);
        EXPECT_EQ(view.statusLabel()->palette().color(QPalette::WindowText) == orange, display.isProblem);
        EXPECT_EQ(view.playPauseButton()->accessibleName(), row.pause ? "Pause" : "Play");
        EXPECT_EQ(view.retryButton()->isHidden(), !row.retry);
        EXPECT_EQ(view.engineLabel()->isHidden(), !row.engineLine);
        // Rows without the engine line may have no notice, so it is dereferenced only for the
        // others.
        if (row.engineLine) {
            EXPECT_EQ(view.engineLabel()->text().toStdString(), *display.engineNotice);
        }
        const bool engineFailed = row.snapshot.engine.state == EngineStatus::State::failed;
        EXPECT_EQ(view.engineLabel()->palette().color(QPalette::WindowText) == orange, engineFailed);
        // The tooltip has to be empty again for a healthy engine, not just unused.
        EXPECT_EQ(view.engineLabel()->toolTip(), engineFailed ? "download refused" : "");
    }
}

TEST(PlainWindowView, ReportsWhenTheEngineLineComesOrGoes)
{
    PlainWindowView view;
    const auto ready = snapshot(PlaybackPhase::idle);
    const auto installing = snapshot(PlaybackPhase::idle, EngineStatus::State::installing);
    // render() returns whether the engine line appeared or vanished, not whether it is there.
    // Ready, installing, installing, ready therefore gives false, true, false, true.
    EXPECT_FALSE(view.render(PlainDisplay(ready), ready.engine));
    EXPECT_TRUE(view.render(PlainDisplay(installing), installing.engine));
    EXPECT_FALSE(view.render(PlainDisplay(installing), installing.engine));
    EXPECT_TRUE(view.render(PlainDisplay(ready), ready.engine));
}

TEST(PlainWindowView, LongTextsDoNotWidenTheWindow)
{
    PlainWindowView view;
    PlainDisplay display(snapshot(PlaybackPhase::playing));
    // 2000 wide letters need far more than 440 pixels, so a label that asked for its full text
    // width would stretch the window.
    display.title = std::string(2000, 'W');
    view.render(display, EngineStatus{});
    view.adjustSize();
    EXPECT_EQ(view.width(), 440);
    EXPECT_EQ(view.titleLabel()->text().size(), 2000); // elided only when drawn
}

TEST(PlainWindowView, TitleNamesTheGenre)
{
    EXPECT_EQ(PlainWindowView::titleFor(std::nullopt), "Quillbox");
    // An empty name counts as no genre, so no dangling dash is left in the title.
    EXPECT_EQ(PlainWindowView::titleFor(std::string()), "Quillbox");
    EXPECT_EQ(PlainWindowView::titleFor(std::string("Deep House")), "Quillbox \u2014 Deep House");
}

TEST(PlainWindowView, VolumeIsClampedAndNotANumberIsZero)
{
    // Finite values are limited to 0 to 100 and keep their fraction, as 42.5 does. Infinity is no
    // usable number and gives 0, unlike 250, which gives 100.
    const std::pair<double, double> cases[] = {
        {-5, 0},
        {0, 0},
        {42.5, 42.5},
        {100, 100},
        {250, 100},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 0},
        {-std::numeric_limits<double>::infinity(), 0},
    };
    for (const auto& [given, taken] : cases)
        EXPECT_EQ(PlainWindowView::clampedVolume(given), taken) << given;
}

TEST(PlainWindowView, WritesAPNGOfTheContent)
{
    testsupport::TempDir dir;
    PlainWindowView view;
    view.adjustSize();
    const auto file = dir.path() / "plain.png";
    ASSERT_TRUE(PlainWindowView::writePNG(&view, file));
    QImage picture;
    ASSERT_TRUE(picture.load(QString::fromStdString(file.string()), "PNG"));
    // The picture is in device pixels: a view 440 wide gives 440 pixels at ratio 1 and 880 at
    // ratio 2.
    EXPECT_EQ(picture.width(), view.width() * static_cast<int>(view.devicePixelRatioF()));

    // Failures come back as text for the caller, first for no widget at all, then for one without
    // any area.
    EXPECT_EQ(PlainWindowView::writePNG(nullptr, file).error(), "no content view");
    QWidget empty;
    empty.resize(0, 0);
    EXPECT_EQ(PlainWindowView::writePNG(&empty, file).error(), "no bitmap for (0, 0, 0, 0)");
    const auto failed = PlainWindowView::writePNG(&view, dir.path() / "missing" / "plain.png");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), std::make_error_code(std::errc::no_such_file_or_directory).message());
    // The picture written first is untouched by the failures.
    EXPECT_TRUE(picture.load(QString::fromStdString(file.string()), "PNG"));
}

TEST(PlainWindow, KeepsItsFrameInTheUsersConfigFolder)
{
    testsupport::TempDir config;
    // Kept so the environment can be put back at the end, since later tests run in the same
    // process.
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path().string()));
    EXPECT_EQ(PlainWindow::settingsFile().toStdString(), (config.path() / "Quillbox" / "vardle.conf").string());
    QRect saved;
    {
        PlainWindow window;
        window.resize(440, 200);
        // Set before show(), here and for the second window, so that a stored frame can be applied
        // when the window appears.
        window.setFrameAutosave();
        window.show();
        window.move(123, 77);
        // A window system may apply a move later, so the geometry is read only after the position
        // has arrived.
        EXPECT_TRUE(testsupport::spinUntil([&] { return window.pos() == QPoint(123, 77); }));
        saved = window.geometry();
        window.close();
    }
    {
        // Read after the first window is destroyed, so its settings have been written out.
        QSettings settings(PlainWindow::settingsFile(), QSettings::IniFormat);
        EXPECT_FALSE(settings.value("vardle.PlainWindow").toByteArray().isEmpty());
    }
    PlainWindow again;
    // Deliberately another size than the saved 440 by 200, so the frames can match only if the
    // saved one was restored.
    again.resize(300, 100);
    again.setFrameAutosave();
    again.show();
    EXPECT_TRUE(testsupport::spinUntil([&] { return again.geometry() == saved; }))
        << again.geometry().x() << "," << again.geometry().y() << " vs " << saved.x() << "," << saved.y();
    // A null value means the variable was unset, which differs from set but empty. The checks
    // above are all EXPECT, because an ASSERT would return early and skip this restore.
    if (before.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", before);
}

TEST(PlainWindow, ClosingCallsTheHandler)
{
    PlainWindow window;
    int closed = 0;
    window.setOnClose([&] { ++closed; });
    window.show();
    window.close();
    // Counted and not just flagged, so a handler called twice for one close would fail the test.
    EXPECT_EQ(closed, 1);
}
