// The modern window controller's layout file on the manual clock, its placement on the offscreen
// screen, the click-routing check over a scripted window list and its captures.
#include "ModernPlayerFixture.hpp"

#include "Core/ScreenFlip.hpp"
#include "ModernUI/Model/ModernGeometry.hpp"
#include "ModernUI/Model/ModernLayout.hpp"
#include "ModernUI/Window/ModernRootView.hpp"
#include "ModernUI/Cards/NowPlayingCard.hpp"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <fmt/format.h>

#include <fstream>
#include <iterator>

using namespace modernui;
using namespace modernui::playertest;

namespace {

using Strings = std::vector<std::string>;

// Reads the bytes unchanged, since binary mode does no line-end translation. A file that cannot be
// opened gives an empty string, so a search in the result then fails at its first key.
std::string layoutFileText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The full height of the primary screen, not of its available area: flips between y-down and y-up
// are measured against the whole screen.
double primaryHeight()
{
    return QGuiApplication::primaryScreen()->geometry().height();
}

// The primary screen's available area, y-up.
QRectF visibleYUp()
{
    const QRectF area(QGuiApplication::primaryScreen()->availableGeometry());
    // After the flip y() is the lower edge as seen on the screen, and QRectF::bottom(), which is y
    // plus height, is the upper one. The tests below use area.bottom() as the highest place for a
    // window's top.
    return {area.x(), core::ScreenFlip::bottomYUp(area.y(), area.height(), primaryHeight()), area.width(),
            area.height()};
}

// Where a window of `size` goes without a usable layout: centred, its top 40 points above the
// line 18 % below the top of the area. Rounded as the window rounds its origin.
QPointF centredOrigin(QSizeF size)
{
    const QRectF area = visibleYUp();
    // For an area 800 high starting at 0 this is 800 - 144 + 40 = 696, so a window 136 high gets
    // its origin, the lower left corner, at y 560.
    const double top = area.y() + area.height() - 0.18 * area.height() + 40;
    return {std::round(area.center().x() - size.width() / 2), std::round(top - size.height())};
}

class ModernPlayerLayoutTest : public PlayerTest {
protected:
    // Call it before make(): the controller takes its starting layout from the file. The folder is
    // created first because an ofstream does not create directories, and the temporary stream
    // closes at the end of its statement, so the file is complete on return.
    void writeLayout(const std::string& json)
    {
        std::filesystem::create_directories(layoutPath().parent_path());
        std::ofstream(layoutPath(), std::ios::binary) << json;
    }
};

} // namespace

// The changes come at 0, 0.1 and 0.2 s on the manual clock. The checks at 0.55 and 0.65 s put the
// write between 0.35 and 0.45 s after the last change; a delay of that length counted from the
// first change would have written before the first check.
TEST_F(ModernPlayerLayoutTest, ABurstOfChangesIsWrittenOnceAfterTheLastOne)
{
    ModernPlayer& p = make({}, true);
    p.togglePanel(ModernPanel::equalizer);
    time.advance(0.1);
    p.togglePanel(ModernPanel::stations);
    time.advance(0.1);
    // The second toggle closes the stations again, so the file must hold the state at the time of
    // the write, the equalizer alone, and not one from the middle of the burst.
    p.togglePanel(ModernPanel::stations);
    EXPECT_EQ(events, (Strings{"layoutChanged", "layoutChanged", "layoutChanged"})) << "at once";
    time.advance(0.35);
    EXPECT_FALSE(std::filesystem::exists(layoutPath())) << "0.35 s after the last change";
    time.advance(0.1);
    ASSERT_TRUE(std::filesystem::exists(layoutPath()));
    EXPECT_EQ(ModernLayout::load(layoutPath())->panels, Strings{"equalizer"});
    // With the file gone, a second write would show as a new file during the next two seconds.
    std::filesystem::remove(layoutPath());
    time.advance(2);
    EXPECT_FALSE(std::filesystem::exists(layoutPath())) << "written once";
    EXPECT_EQ(events.size(), 3u) << "none after the save";
}

// Unlike a panel change, which is announced at once, a move raises its event when the delayed save
// has run.
TEST_F(ModernPlayerLayoutTest, AMoveIsAnnouncedAfterItsSave)
{
    ModernPlayer& p = shown({}, true);
    // Lets any save started by showing the window run out, so that the events and the file seen
    // later come from the moves.
    time.advance(0.5);
    events.clear();
    std::filesystem::remove(layoutPath());
    bool savedFirst = false;
    // This replaces the fixture's handler, so it has to record the event names itself. The file
    // was removed just before; finding it inside the handler proves that the save came first.
    p.onEvent = [&](const ModernEvent& event) {
        events.push_back(eventName(event));
        savedFirst = std::filesystem::exists(layoutPath());
    };
    for (int step = 1; step <= 3; ++step) {
        p.window().move(p.window().pos() + QPoint(10, 0));
        time.advance(0.1);
    }
    EXPECT_TRUE(events.empty());
    // The loop ended 0.1 s after the last move, too early for the save. This brings it to 0.5 s,
    // and three moves give one event.
    time.advance(0.4);
    EXPECT_EQ(events, Strings{"layoutChanged"});
    EXPECT_TRUE(savedFirst);
    EXPECT_EQ(ModernLayout::load(layoutPath())->x, p.window().x());
}

// Closing writes straight away, without waiting for the delay, and also when nothing was changed.
TEST_F(ModernPlayerLayoutTest, CloseWritesOnceWhetherOrNotSomethingChanged)
{
    {
        ModernPlayer& p = make({}, true);
        p.close();
        EXPECT_TRUE(std::filesystem::exists(layoutPath())) << "no change made";
    }
    std::filesystem::remove(layoutPath());
    ModernPlayer& p = make({}, true);
    // This starts a delayed save that is still pending when close() writes. Had it survived the
    // close, it would create the file again within the second that the clock advances below.
    p.setMini(true, false);
    p.close();
    ASSERT_TRUE(std::filesystem::exists(layoutPath()));
    EXPECT_EQ(ModernLayout::load(layoutPath())->mini, true);
    std::filesystem::remove(layoutPath());
    time.advance(1);
    EXPECT_FALSE(std::filesystem::exists(layoutPath())) << "the pending save was cancelled";
}

// Made without the layout file, the controller still reports each change, but neither the delayed
// save, the direct saveLayout() nor close() puts anything in the fixture's folder. The last two
// add no event either.
TEST_F(ModernPlayerLayoutTest, WithoutAFileNothingIsWrittenButTheEventsCome)
{
    ModernPlayer& p = make();
    p.setAlwaysOnTop(true);
    p.toggleMini();
    time.advance(1);
    p.saveLayout();
    p.close();
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    EXPECT_EQ(events, (Strings{"layoutChanged", "layoutChanged"}));
}

TEST_F(ModernPlayerLayoutTest, TheFileHasSortedKeysAndPanelsInTheirOrder)
{
    ModernPlayer& p = make({}, true);
    // The stations are opened first, yet the equalizer must come first in the file: the order of
    // the panels does not depend on the order of opening.
    p.setPanel(ModernPanel::stations, true, false);
    p.setPanel(ModernPanel::equalizer, true, false);
    p.setAlwaysOnTop(true);
    p.saveLayout();
    const std::string text = layoutFileText(layoutPath());
    std::size_t previous = 0;
    // The quotes belong to the search text, so "top" is not found inside "alwaysOnTop". Starting
    // from position 0 works for the first key because the opening brace stands before it.
    for (const char* key : {"\"alwaysOnTop\"", "\"mini\"", "\"panels\"", "\"top\"", "\"x\""}) {
        const std::size_t at = text.find(key);
        ASSERT_NE(at, std::string::npos) << key << "\n" << text;
        EXPECT_GT(at, previous) << key << "\n" << text;
        previous = at;
    }
    EXPECT_LT(text.find("\"equalizer\""), text.find("\"stations\"")) << text;
    const ModernLayout layout = p.currentLayout();
    EXPECT_EQ(layout.panels, (Strings{"equalizer", "stations"}));
    EXPECT_TRUE(layout.alwaysOnTop);
    EXPECT_EQ(layout.mini, false);
    EXPECT_EQ(layout.x, p.window().x());
    // The file keeps the window's top edge in y-up coordinates, while the widget's own y counts
    // down from the top of the screen.
    EXPECT_EQ(layout.top, core::ScreenFlip::yUp(p.window().y(), primaryHeight()));
}

// A readable file wins over the configuration, and a file that is broken or absent leaves the
// configuration in charge. Each case gives startsMini the value that would be wrong if the other
// source were used, where the two differ.
TEST_F(ModernPlayerLayoutTest, TheSavedLayoutChoosesTheStartingWindow)
{
    struct Case {
        const char* json;
        bool startsMini;
        std::set<ModernPanel> panels;
        bool mini;
        bool alwaysOnTop;
    };
    const std::set<ModernPanel> initial{ModernPanel::stations};
    // In the first case the unknown panel name is skipped and the absent "mini" key means not
    // mini, although startsMini is true. In the second the empty panel list is respected: the
    // initial stations panel does not come back.
    const std::vector<Case> cases{
        {R"({"x":100,"top":700,"panels":["equalizer","bogus"],"alwaysOnTop":false})",
         true,
         {ModernPanel::equalizer},
         false,
         false},
        {R"({"x":100,"top":700,"panels":[],"alwaysOnTop":true,"mini":true})", false, {}, true, true},
        {"not json", true, initial, true, false},
        {nullptr, false, initial, false, false},
    };
    for (const Case& c : cases) {
        // Clears what the case before left behind; otherwise the case with a null json would start
        // from an old layout.
        std::filesystem::remove(layoutPath());
        if (c.json)
            writeLayout(c.json);
        ModernPlayer::Configuration configuration;
        configuration.initialPanels = initial;
        configuration.startsMini = c.startsMini;
        ModernPlayer& p = make(configuration, true);
        const std::string name = c.json ? c.json : "no file";
        EXPECT_EQ(p.openPanels(), c.panels) << name;
        EXPECT_EQ(p.isMini(), c.mini) << name;
        EXPECT_EQ(p.alwaysOnTop(), c.alwaysOnTop) << name;
        EXPECT_EQ(p.window().size(), ModernGeometry::windowSize(c.panels, c.mini).toSize()) << name;
    }
}

TEST_F(ModernPlayerLayoutTest, PlacementKeepsASavedFrameWhileItsMiddleBandMeetsAScreen)
{
    const QRectF area = visibleYUp();
    const QSizeF mini = ModernGeometry::windowSize({}, true);
    ASSERT_EQ(mini.height(), 136);
    // The mini window's 136 points are a 40-point margin, a 56-point card and another margin. The
    // middle band starts a third of the way into the card, 40 + 18.67 = 58.67 points below the
    // window's top. A top 5 points higher than that above the area's lower edge keeps the frame; 5
    // points lower loses it, though a strip of the card would still show.
    const double band = 40 + 56.0 / 3;
    struct Case {
        const char* name;
        std::optional<QPointF> saved; // x and top
        bool kept;
    };
    const std::vector<Case> cases{
        {"no layout", std::nullopt, false},
        {"beyond every screen", QPointF(area.right() + 5000, area.bottom()), false},
        {"middle band meets the right edge", QPointF(area.right() - 80 - 10, area.bottom()), true},
        {"only the margin meets the right edge", QPointF(area.right() - 70, area.bottom()), false},
        {"middle band meets the bottom", QPointF(area.x() + 100, area.y() + band + 5), true},
        {"only the outer band meets the bottom", QPointF(area.x() + 100, area.y() + band - 5), false},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(layoutPath());
        if (c.saved)
            writeLayout(fmt::format(R"({{"x":{},"top":{},"panels":[],"alwaysOnTop":false,"mini":true}})", c.saved->x(),
                                    c.saved->y()));
        ModernPlayer::Configuration configuration;
        configuration.startsMini = true;
        ModernPlayer& p = make(configuration, true);
        // The saved top becomes an origin by subtracting the height. With the area starting at 0,
        // the case that meets the bottom has its top at 63.67, so 63.67 - 136 = -72.33, rounded to
        // -72.
        const QPointF expected =
            c.kept ? QPointF(std::round(c.saved->x()), std::round(c.saved->y() - mini.height())) : centredOrigin(mini);
        EXPECT_EQ(p.window().frameOrigin(), expected)
            << c.name << " " << p.window().frameOrigin().x() << "," << p.window().frameOrigin().y() << " vs "
            << expected.x() << "," << expected.y() << " area " << area.x() << "," << area.y() << " " << area.width()
            << "x" << area.height();
    }
}

// The scripted list answers which window lies at the point. Our own window, or no answer, settles
// on direct; a window known to lie above ours proves nothing and leaves the check open; another
// one means the click would fall through, so the whole window takes clicks.
TEST_F(ModernPlayerLayoutTest, ClickRoutingSettlesOnceOverACard)
{
    const auto cardPoint = [](ModernPlayer& p) {
        const QPoint local = p.root().nowPlaying().geometry().center();
        return QPointF(p.root().mapToGlobal(local));
    };
    struct Case {
        const char* name;
        std::optional<std::uint32_t> at;
        std::string routing;
        std::optional<std::string> notice;
    };
    const std::vector<Case> cases{
        {"ours", 7, "direct", "modern window: clicks on the cards reach the window"},
        {"unknown list", std::nullopt, "direct", "modern window: clicks on the cards reach the window"},
        {"a window above covers it", 9, "unchecked", std::nullopt},
        {"a window below", 12, "wholeWindow",
         "modern window: a click on a card would have gone to window 12 underneath; the whole window takes clicks"},
    };
    for (const Case& c : cases) {
        windows->at = c.at;
        windows->above = {WindowList::Entry{9, QRectF(0, 0, 100, 100), std::nullopt}};
        notices.clear();
        // A window that is not on the screen has nothing to check, so the call must leave the
        // routing as it was.
        ModernPlayer& hidden = make();
        hidden.checkClickRouting(QPointF(1, 1));
        EXPECT_EQ(hidden.clickRouting(), "unchecked") << "hidden";
        ModernPlayer& p = shown();
        // The pointer moving over the card is the hover that starts the check.
        QTest::mouseMove(&p.root(), p.root().nowPlaying().geometry().center());
        ASSERT_TRUE(p.clickRouting() != "unchecked" || notices.empty()) << c.name;
        EXPECT_EQ(p.clickRouting(), c.routing) << c.name;
        // The hover handler stays in place while the question is open, so a later hover can try
        // again, and is removed once there is a verdict.
        EXPECT_EQ(static_cast<bool>(p.root().onHoverOverCard()), c.routing == "unchecked") << c.name;
        EXPECT_EQ(p.root().takesClicksEverywhere(), c.routing == "wholeWindow") << c.name;
        EXPECT_EQ(notices, c.notice ? Strings{*c.notice} : Strings{}) << c.name;
        // The list now names our own window. A second check must not turn a settled wholeWindow
        // back into direct; for the open case nothing is asserted.
        windows->at = 7;
        p.checkClickRouting(cardPoint(p));
        if (c.routing != "unchecked") {
            EXPECT_EQ(p.clickRouting(), c.routing) << c.name << ": settled once";
        }
    }
}

TEST_F(ModernPlayerLayoutTest, ACaptureWithTheGenrePopoverCoversBoth)
{
    const auto hidden = make().capture(false);
    ASSERT_FALSE(hidden) << "a hidden window gives none";
    EXPECT_EQ(hidden.error(), "the window is not on screen");
    ModernPlayer& q = shown();
    ASSERT_TRUE(q.showGenrePopover(playerChoices()));
    QWidget* popover = q.popoverWindow();
    ASSERT_NE(popover, nullptr);
    // A real wait, not the manual clock: the popover needs the event loop to run before it has
    // painted.
    QTest::qWait(50);
    const auto image = q.capture(false);
    ASSERT_TRUE(image.has_value());
    const QRect window = q.window().geometry();
    // The picture spans the smallest rectangle around both windows, so it grows where the popover
    // reaches past the window. Its size is in device pixels, hence the factor of the image's
    // ratio.
    const QRect both = window.united(popover->geometry());
    const double ratio = image->devicePixelRatio();
    EXPECT_EQ(image->size(), (QSizeF(both.size()) * ratio).toSize());
    // The popover's own middle pixel shows at its offset.
    const QImage alone = popover->grab().toImage();
    alone.save(QCoreApplication::applicationDirPath() + "/player-shots/genre-popover.png");
    const QPoint middle(alone.width() / 2, alone.height() / 2);
    // The popover's place in the picture is measured from the corner of the united rectangle, not
    // of the window, and scaled to device pixels like the sizes.
    const QPoint offset = (popover->geometry().topLeft() - both.topLeft()) * ratio;
    EXPECT_EQ(image->pixelColor(offset + middle), alone.pixelColor(middle))
        << image->pixelColor(offset + middle).name(QColor::HexArgb).toStdString() << " "
        << alone.pixelColor(middle).name(QColor::HexArgb).toStdString() << " " << offset.x() << "," << offset.y();
    image->save(QCoreApplication::applicationDirPath() + "/player-shots/genre-capture.png");
}
