// The modern window's root view: card moves on a manual media clock, hit testing, keys, right
// clicks and dropped skins, in an offscreen window.
#include "ModernUI/Window/ModernRootView.hpp"

#include "ModernUI/Components/Platform/AppearanceProvider.hpp"
#include "ModernUI/Components/Artwork/ArtworkView.hpp"
#include "ModernUI/Components/Chrome/CardShadowView.hpp"
#include "ModernUI/Components/Chrome/GlassCard.hpp"
#include "ModernUI/Components/Controls/MenuAnchor.hpp"
#include "ModernUI/Components/Views/LiveBar.hpp"
#include "ModernUI/Cards/EqualizerCard.hpp"
#include "ModernUI/Cards/MiniPlayerView.hpp"
#include "ModernUI/Window/ModernWindow.hpp"
#include "ModernUI/Motion/FrameClock.hpp"
#include "ModernUI/Motion/MediaClock.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"
#include "ModernUI/Cards/NowPlayingCard.hpp"
#include "ModernUI/Cards/StationsCard.hpp"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace modernui;
using Card = ModernGeometry::Card;

namespace {

// Each test gets a fresh window with the now-playing card alone, full motion, and a media clock
// that stands still until the test sets it. A move advances when the test fires the card link by
// hand, so its state at any fraction can be checked exactly.
class RootViewTest : public ::testing::Test {
protected:
    RootViewTest()
    {
        // The clock goes in before the window and root view exist, so nothing they do at
        // construction reads the real one. The clock it displaces is kept for the destructor.
        previous_ = MediaClock::replaceShared(&clock);
        // Forces full motion whatever the desktop prefers; the timings below would differ with
        // reduced motion.
        MotionPreference::setOverride(false);
        window = std::make_unique<ModernWindow>(ModernGeometry::windowSize({}, false));
        root = new ModernRootView(ModernGeometry::windowSize({}, false));
        window->setContentView(root);
        // Records each size the root asks for and also applies it, so a test can check both how
        // many resizes a move caused and when they came.
        root->onResize = [this](QSizeF size) {
            resizes.push_back(size);
            window->setFixedFrameSize(size.toSize());
        };
        window->show();
    }
    // Order matters: the window goes while the manual clock is still installed, and the previous
    // clock returns before the clock member itself is destroyed. Otherwise the shared pointer
    // would outlive what it points to.
    ~RootViewTest() override
    {
        window.reset();
        MotionPreference::setOverride(std::nullopt);
        MediaClock::replaceShared(previous_);
    }

    // Media time `seconds` after the move started, and one frame of the card link.
    void stepAt(double seconds)
    {
        // Counted from `start`, not from the latest setLayout. A move begun at start + 0.2 that
        // lasts 0.5 s therefore ends at stepAt(0.7).
        clock.set(start + seconds);
        // A fatal assertion in a helper leaves the helper alone; the calling test runs on. Here it
        // keeps the next line from using a null link, for instance after stopAnimations().
        ASSERT_NE(root->cardLink(), nullptr);
        // cardLink() hands out a const pointer, and firing is what the test needs in place of a
        // real display frame.
        const_cast<FrameClock*>(root->cardLink())->fire();
    }

    // Declared ahead of the window, so it is destroyed after it. `start` may be declared further
    // down because it is a static constant.
    ManualMediaClock clock{start};
    std::unique_ptr<ModernWindow> window;
    ModernRootView* root = nullptr;
    std::vector<QSizeF> resizes;
    static constexpr double start = 500;

private:
    MediaClock* previous_ = nullptr;
};

// The caller owns the result. Qt's drag and drop events just point to their mime data, so it has
// to outlive them.
QMimeData* mimeWithUrls(const QList<QUrl>& urls)
{
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

} // namespace

// The numbers used throughout: a 40 px margin surrounds 380 px wide cards, which makes the window
// 460 wide. With this card alone it is 40 + 262 + 40 = 342 high.
TEST_F(RootViewTest, StartsWithTheNowPlayingCardOnly)
{
    EXPECT_EQ(root->shownCardFrames(), std::vector<QRectF>{QRectF(40, 40, 380, 262)});
    EXPECT_EQ(root->nowPlaying().geometry(), QRect(40, 40, 380, 262));
    EXPECT_TRUE(root->equalizer().isHidden());
    EXPECT_TRUE(root->stations().isHidden());
    EXPECT_TRUE(root->nowPlaying().mini().isHidden());
    EXPECT_FALSE(root->isMoving());
    EXPECT_EQ(root->nowPlaying().accessibleLabel(), "Player");
    EXPECT_EQ(root->equalizer().accessibleLabel(), "Equalizer");
    EXPECT_EQ(root->stations().accessibleLabel(), "Stations");
    ASSERT_EQ(root->shadows().cards().size(), 1U);
    EXPECT_EQ(root->shadows().cards()[0].frame, QRectF(40, 40, 380, 262));
    EXPECT_TRUE(root->shadows().testAttribute(Qt::WA_TransparentForMouseEvents));
}

// A frame of the picture or of the live bar repaints only inside the now-playing card's glass,
// which draws the shadow view's plate there, so the shadow view is not painted for it.
TEST_F(RootViewTest, TheCardsGlassDrawsThePlateUnderThePictureAndTheLiveBar)
{
    // Waits until the window is on screen, so the geometry and the plates are read from a shown
    // window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    NowPlayingCard& card = root->nowPlaying();
    const QRegion drawn = root->shadows().platesDrawnByCards(); // the shadow view lies over the root
    const QRect picture = card.artwork().contentRect().translated(card.artwork().mapTo(root, QPoint()));
    const QRect bar(card.liveBar().mapTo(root, QPoint()), card.liveBar().size());
    // An empty difference means the area lies wholly inside the drawn plates; a mere overlap would
    // leave a remainder.
    for (const QRect& area : {picture, bar})
        EXPECT_TRUE((QRegion(area) - drawn).isEmpty()) << area.x() << "," << area.y();
}

// The equalizer starts 12 px below the first card: 40 + 262 + 12 = 314, and ends at 314 + 216 =
// 530. So y = 308 falls in the gap and y = 550 in the bottom margin, while x = 440 is past the
// right edge at 420.
TEST_F(RootViewTest, HitsOnlyTheCards)
{
    root->setLayout({ModernPanel::equalizer}, false, false);
    EXPECT_EQ(root->shownCardFrames(), (std::vector<QRectF>{QRectF(40, 40, 380, 262), QRectF(40, 314, 380, 216)}));
    struct Case {
        QPointF point;
        bool hits;
    };
    const Case cases[] = {
        {{10, 10}, false},   // margin, top left
        {{20, 200}, false},  // left margin
        {{440, 200}, false}, // right margin
        {{200, 308}, false}, // between the cards
        {{200, 550}, false}, // bottom margin
        {{200, 200}, true},  // now playing
        {{200, 400}, true},  // equalizer
        {{-5, 200}, false},  // outside
    };
    for (const Case& c : cases) {
        // hitTest() finds the widget and card() the card around it; the two must agree on whether
        // a point hits at all.
        EXPECT_EQ(root->hitTest(c.point) != nullptr, c.hits) << c.point.x() << "," << c.point.y();
        EXPECT_EQ(root->card(c.point) != nullptr, c.hits) << c.point.x() << "," << c.point.y();
    }
    EXPECT_EQ(root->card({200, 400}), &root->equalizer());
    // A band slider takes the click; beside the controls the card's page does.
    EXPECT_EQ(root->hitTest({200, 400})->parentWidget(), &root->equalizer().content());
    // This point is 30 px in from the card's left edge and 16 px above its bottom edge.
    EXPECT_EQ(root->hitTest({70, 514}), &root->equalizer().content());
}

// A card needs room for the whole time it is visible. The window therefore takes the larger size
// before the first frame of an opening and the smaller size after the last frame of a closing.
TEST_F(RootViewTest, OpeningGrowsTheWindowFirstAndClosingShrinksItLast)
{
    root->setLayout({ModernPanel::equalizer}, false, true);
    // No frame has fired yet, so this resize came from setLayout itself: 314 + 216 + 40 = 570.
    EXPECT_EQ(resizes, std::vector<QSizeF>{QSizeF(460, 570)});
    EXPECT_TRUE(root->isMoving());
    EXPECT_FALSE(root->equalizer().isHidden());
    EXPECT_TRUE(root->nowPlaying().isPanelOpen(ModernPanel::equalizer));
    stepAt(0.5);
    EXPECT_FALSE(root->isMoving());
    EXPECT_TRUE(root->cardLink()->isPaused());
    EXPECT_EQ(root->equalizer().geometry(), QRect(40, 314, 380, 216));
    // The end of an opening asks for no second resize.
    EXPECT_EQ(resizes.size(), 1U);

    // The clock is moved before setLayout, because the move counts from the time it reads there.
    // This one runs from start + 1 to start + 1.5.
    clock.set(start + 1);
    root->setLayout({}, false, true);
    EXPECT_EQ(resizes.size(), 1U);
    clock.set(start + 1.25);
    const_cast<FrameClock*>(root->cardLink())->fire();
    // Halfway through, the closing card is still in view and the window keeps its height.
    EXPECT_EQ(resizes.size(), 1U);
    clock.set(start + 1.5);
    const_cast<FrameClock*>(root->cardLink())->fire();
    EXPECT_EQ(resizes, (std::vector<QSizeF>{QSizeF(460, 570), QSizeF(460, 342)}));
    EXPECT_TRUE(root->equalizer().isHidden());
    EXPECT_FALSE(root->nowPlaying().isPanelOpen(ModernPanel::equalizer));
    EXPECT_EQ(root->shownCardFrames(), std::vector<QRectF>{QRectF(40, 40, 380, 262)});
}

// The second toggle replaces the running close. The close's pending shrink to 342 must not arrive
// later, or it would cut off the reopened equalizer.
TEST_F(RootViewTest, TwoTogglesWithinOneMoveEndAtTheLastLayout)
{
    root->setLayout({ModernPanel::equalizer}, false, false);
    // Drops what the setup step recorded, so the list holds the resizes of the moves under test.
    resizes.clear();
    root->setLayout({}, false, true);
    stepAt(0.2);
    const double halfway = root->presence().at(Card::equalizer);
    EXPECT_GT(halfway, 0);
    EXPECT_LT(halfway, 1);
    root->setLayout({ModernPanel::equalizer}, false, true);
    // The window is still 570 high, since the close had not finished, yet the new opening asks for
    // that size again.
    EXPECT_EQ(resizes, std::vector<QSizeF>{QSizeF(460, 570)});
    // The new move starts from what the views show.
    EXPECT_DOUBLE_EQ(root->presence().at(Card::equalizer), halfway);
    // The second move began at 0.2 and gets its full 0.5 s, although it starts partway.
    stepAt(0.2 + 0.5);
    EXPECT_FALSE(root->isMoving());
    EXPECT_EQ(resizes, std::vector<QSizeF>{QSizeF(460, 570)});
    EXPECT_EQ(root->presence().at(Card::equalizer), 1);
    EXPECT_FALSE(root->equalizer().isHidden());
}

// Stopping puts the views in the state the move was heading for but skips the step that follows a
// finished move, which is the resize. A caller that stops a close must not expect the window to
// shrink.
TEST_F(RootViewTest, StopAnimationsFinishesWithoutTheCompletion)
{
    root->setLayout({ModernPanel::stations}, false, false);
    resizes.clear();
    root->setLayout({}, false, true);
    stepAt(0.2);
    root->stopAnimations();
    EXPECT_FALSE(root->isMoving());
    // The link is gone here, whereas after a move that ran to its end it is still there, paused.
    EXPECT_EQ(root->cardLink(), nullptr);
    EXPECT_TRUE(root->stations().isHidden());
    EXPECT_EQ(root->presence().at(Card::stations), 0);
    EXPECT_EQ(root->contentAlpha(Card::stations), 0);
    EXPECT_EQ(root->contentAlpha(Card::nowPlaying), 1);
    EXPECT_TRUE(resizes.empty());
}

// Content and card run on different spans of the 0.5 s move. Opening, the content is still
// invisible at 0.16 of the move and full by 0.58; closing, it is gone by 0.34, well before the
// card.
TEST_F(RootViewTest, ContentFadesInLateAndOutEarly)
{
    root->setLayout({ModernPanel::equalizer}, false, true);
    EXPECT_EQ(root->contentAlpha(Card::equalizer), 0);
    for (double fraction : {0.1, 0.16}) {
        stepAt(0.5 * fraction);
        EXPECT_EQ(root->contentAlpha(Card::equalizer), 0) << fraction;
    }
    // 0.37 is the middle between 0.16 and 0.58, so about half is expected; the wide bounds leave
    // the shape of the curve open.
    stepAt(0.5 * 0.37);
    EXPECT_GT(root->contentAlpha(Card::equalizer), 0.3);
    EXPECT_LT(root->contentAlpha(Card::equalizer), 0.7);
    stepAt(0.5 * 0.58);
    EXPECT_DOUBLE_EQ(root->contentAlpha(Card::equalizer), 1);
    // Finishes the opening, so that the close below starts from a fully shown card.
    stepAt(0.5);

    clock.set(start + 2);
    root->setLayout({}, false, true);
    // Half of the 0.34 fade-out: 0.5 * 0.17 = 0.085 s into the move, where the alpha is 0.5.
    clock.set(start + 2 + 0.5 * 0.17);
    const_cast<FrameClock*>(root->cardLink())->fire();
    EXPECT_NEAR(root->contentAlpha(Card::equalizer), 0.5, 1e-6);
    clock.set(start + 2 + 0.5 * 0.34);
    const_cast<FrameClock*>(root->cardLink())->fire();
    EXPECT_EQ(root->contentAlpha(Card::equalizer), 0);
    // The content has faded but the card itself is still closing, so it must not be hidden yet.
    EXPECT_FALSE(root->equalizer().isHidden());
}

// With reduced motion a card does not travel. An opening card has its final frame at once and a
// closing card keeps its frame until it is hidden, and the move lasts 0.25 s in place of 0.5.
TEST_F(RootViewTest, ReduceMotionJumpsOpeningCardsAndKeepsClosingOnes)
{
    MotionPreference::setOverride(true);
    root->setLayout({ModernPanel::stations}, false, true);
    EXPECT_TRUE(root->isMoving());
    // Checked before any frame has fired: the card is already in place.
    EXPECT_EQ(root->stations().geometry(), QRect(40, 314, 380, 312));
    stepAt(0.2);
    EXPECT_TRUE(root->isMoving());
    stepAt(0.25);
    EXPECT_FALSE(root->isMoving());

    clock.set(start + 1);
    root->setLayout({}, false, true);
    clock.set(start + 1.2);
    const_cast<FrameClock*>(root->cardLink())->fire();
    EXPECT_EQ(root->stations().geometry(), QRect(40, 314, 380, 312));
    // At 0.2 of 0.25 s the closing card still counts as fully present; it drops out in the last
    // frame.
    EXPECT_EQ(root->presence().at(Card::stations), 1);
    clock.set(start + 1.25);
    const_cast<FrameClock*>(root->cardLink())->fire();
    EXPECT_FALSE(root->isMoving());
    EXPECT_TRUE(root->stations().isHidden());
}

// The mini player has an artwork view of its own. It must take over the scene the card is showing,
// or the picture would change in the middle of the move.
TEST_F(RootViewTest, EnteringMiniShrinksTheCardAndHandsTheSceneOver)
{
    ArtworkView& cardArtwork = root->nowPlaying().artwork();
    ArtworkView& miniArtwork = root->nowPlaying().mini().artwork();
    cardArtwork.setMode(ModernPlayerState::Visualizer::rotate);
    miniArtwork.setMode(ModernPlayerState::Visualizer::rotate);
    // Moves the card on to another scene, so the two views differ beforehand and the later match
    // proves a handover. The assertion below guards that condition.
    cardArtwork.skipScene();
    ASSERT_NE(cardArtwork.renderer().mode(), miniArtwork.renderer().mode());

    root->setLayout({ModernPanel::equalizer}, true, true);
    EXPECT_EQ(miniArtwork.renderer().mode(), cardArtwork.renderer().mode());
    EXPECT_TRUE(resizes.empty());
    EXPECT_FALSE(root->nowPlaying().mini().isHidden());
    // Begins at the full card height. Each sampled height must be smaller than the one before and
    // stay above the final 56, which rules out a jump or an overshoot at these times.
    double last = 262;
    for (double t : {0.05, 0.1, 0.2, 0.3, 0.45}) {
        stepAt(t);
        const double height = root->shownCardFrames().front().height();
        EXPECT_LT(height, last) << t;
        EXPECT_GT(height, 56) << t;
        last = height;
    }
    // The equalizer is hidden before the last frame, while the window still has its old height.
    EXPECT_TRUE(root->equalizer().isHidden());
    stepAt(0.5);
    // 40 + 56 + 40 = 136, asked for once, when the move ends.
    EXPECT_EQ(resizes, std::vector<QSizeF>{QSizeF(460, 136)});
    EXPECT_EQ(root->shownCardFrames(), std::vector<QRectF>{QRectF(40, 40, 380, 56)});
    EXPECT_TRUE(root->nowPlaying().content().isHidden());
    EXPECT_EQ(root->miniAlpha(), 1);
    EXPECT_EQ(root->nowPlaying().lightHeight(), std::optional<double>(56));
    // The open set stays: leaving mini brings the equalizer back.
    EXPECT_EQ(root->openPanels(), std::set{ModernPanel::equalizer});
    root->setLayout({ModernPanel::equalizer}, false, false);
    EXPECT_EQ(root->shownCardFrames().size(), 2U);
    EXPECT_TRUE(root->nowPlaying().mini().isHidden());
    EXPECT_EQ(root->nowPlaying().lightHeight(), std::nullopt);
}

// Animation is requested, but a hidden window goes straight to the end state, with no frame fired.
TEST_F(RootViewTest, HiddenWindowChangesAtOnce)
{
    window->hide();
    root->setLayout({ModernPanel::stations}, false, true);
    EXPECT_FALSE(root->isMoving());
    EXPECT_EQ(root->shownCardFrames().back(), QRectF(40, 314, 380, 312));
}

// Caps Lock has no Qt modifier flag, so it shows only in the native flag word. That is why the
// events are built with the long constructor, and why both words have to be checked.
TEST_F(RootViewTest, SpaceRaisesPlayPauseOnlyWithoutModifiers)
{
    std::vector<ModernEvent> events;
    root->onEvent = [&](const ModernEvent& event) { events.push_back(event); };
    struct Case {
        Qt::KeyboardModifiers modifiers;
        quint32 native;
        bool raises;
    };
    const Case cases[] = {
        {Qt::NoModifier, 0, true},         {Qt::ShiftModifier, 0x1, false}, {Qt::NoModifier, 0x2, false}, // Caps Lock
        {Qt::ControlModifier, 0x4, false}, {Qt::AltModifier, 0, false},     {Qt::MetaModifier, 0, false},
        {Qt::KeypadModifier, 0, false},    {Qt::NoModifier, 0x10, true}, // Num Lock is no modifier of the flag word
    };
    for (const Case& c : cases) {
        events.clear();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, c.modifiers, 65, 32, c.native, " ");
        QApplication::sendEvent(root, &press);
        EXPECT_EQ(events.size(), c.raises ? 1U : 0U) << c.native;
        if (c.raises) {
            EXPECT_EQ(events.front(), ModernEvent(ModernEvent::PlayPause{}));
        }
    }
    events.clear();
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(root, &letter);
    EXPECT_TRUE(events.empty());
    // Left unaccepted, so other keys stay available to whoever comes next in the chain.
    EXPECT_FALSE(letter.isAccepted());

    root->onEvent = nullptr;
    QKeyEvent swallowed(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    // A key event is created accepted; clearing that first makes the check below show that the
    // view took the key. Space is swallowed even with no handler set.
    swallowed.ignore();
    QApplication::sendEvent(root, &swallowed);
    EXPECT_TRUE(swallowed.isAccepted());
}

TEST_F(RootViewTest, RightClickOnACardRaisesTheContextMenu)
{
    std::vector<ModernEvent> events;
    root->onEvent = [&](const ModernEvent& event) { events.push_back(event); };
    QWidget& content = root->nowPlaying().content();
    const QPointF at(250, 200);
    // `at` is in the page's coordinates. The event reports a screen position, with y counted
    // upward, so the expected value is built from the global point.
    const QPointF global = content.mapToGlobal(at);
    // Sent to the card's page, which leaves it to its parents.
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(&content, &press);
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events.front(), ModernEvent(ModernEvent::ContextMenu{screenPointYUp(global)}));

    // The margin belongs to nobody.
    events.clear();
    // (10, 10) lies outside the card, which begins at (40, 40), so the press is neither reported
    // nor accepted.
    QMouseEvent margin(QEvent::MouseButtonPress, QPointF(10, 10), root->mapToGlobal(QPointF(10, 10)), Qt::RightButton,
                       Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(root, &margin);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(margin.isAccepted());
}

// Extensions match in any letter case and the order of the drop is kept. The picture, the folder
// path and the web address are left out, the last despite its .wsz ending.
TEST_F(RootViewTest, TakesDroppedSkinArchivesOnly)
{
    const QList<QUrl> skins{QUrl::fromLocalFile("/tmp/skins/SKIN.WSZ"), QUrl::fromLocalFile("/tmp/skins/picture.png"),
                            QUrl::fromLocalFile("/tmp/skins/"), QUrl("https://example.invalid/skin.wsz"),
                            QUrl::fromLocalFile("/tmp/skins/Other.Zip")};
    std::unique_ptr<QMimeData> all(mimeWithUrls(skins));
    EXPECT_EQ(ModernRootView::skinFiles(*all),
              (std::vector<std::filesystem::path>{"/tmp/skins/SKIN.WSZ", "/tmp/skins/Other.Zip"}));

    struct Case {
        QList<QUrl> urls;
        // Whether a drop handler is set. Without one even a proper skin is refused, so the pointer
        // does not promise a drop that nobody takes.
        bool handler;
        bool accepted;
    };
    const Case cases[] = {
        {{QUrl::fromLocalFile("/tmp/skins/SKIN.WSZ")}, true, true},
        {{QUrl::fromLocalFile("/tmp/skins/SKIN.WSZ")}, false, false},
        {{QUrl::fromLocalFile("/tmp/skins/picture.png")}, true, false},
        {{QUrl::fromLocalFile("/tmp/skins/")}, true, false},
        {{QUrl("https://example.invalid/skin.wsz")}, true, false},
    };
    for (const Case& c : cases) {
        std::vector<std::filesystem::path> dropped;
        // The handler of the previous round refers to that round's `dropped`, which no longer
        // exists.
        root->onFilesDropped = nullptr;
        if (c.handler)
            root->onFilesDropped = [&](const std::vector<std::filesystem::path>& files) {
                dropped = files;
                return true;
            };
        std::unique_ptr<QMimeData> data(mimeWithUrls(c.urls));
        // The enter event has to come first: Qt passes a drop on to the widget that accepted the
        // enter.
        QDragEnterEvent enter(QPoint(200, 200), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(root, &enter);
        EXPECT_EQ(enter.isAccepted(), c.accepted) << c.urls.front().toString().toStdString();
        QDropEvent drop(QPointF(200, 200), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(root, &drop);
        EXPECT_EQ(drop.isAccepted(), c.accepted) << c.urls.front().toString().toStdString();
        EXPECT_EQ(dropped.size(), c.accepted ? 1U : 0U);
    }
}

// Qt reports moves without a pressed button only to widgets with mouse tracking, so the view turns
// it on while a hover handler is set and off when the handler is cleared.
TEST_F(RootViewTest, HoverOverACardTurnsMouseTrackingOn)
{
    EXPECT_FALSE(root->hasMouseTracking());
    std::vector<QPointF> hovered;
    root->setOnHoverOverCard([&](QPointF point) { hovered.push_back(point); });
    EXPECT_TRUE(root->hasMouseTracking());
    for (const QPointF point : {QPointF(200, 200), QPointF(10, 10)}) {
        QMouseEvent move(QEvent::MouseMove, point, root->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(root, &move);
    }
    // Two moves were sent; the one at (10, 10) is in the margin and is not reported.
    EXPECT_EQ(hovered.size(), 1U);
    root->setOnHoverOverCard(nullptr);
    EXPECT_FALSE(root->hasMouseTracking());
}

TEST_F(RootViewTest, FollowsTheWindowsAppearance)
{
    int changes = 0;
    root->onAppearanceChange = [&] { ++changes; };
    AppearanceProvider::shared().setAppearance(window.get(), ModernAppearance::dark);
    AppearanceProvider::shared().setAppearance(window.get(), ModernAppearance::light);
    EXPECT_EQ(changes, 2);
    // A second top-level widget: its changes must not reach this root view, so the count stays at
    // 2.
    QWidget other;
    AppearanceProvider::shared().setAppearance(&other, ModernAppearance::dark);
    AppearanceProvider::shared().setAppearance(&other, ModernAppearance::light);
    EXPECT_EQ(changes, 2);
    // The provider is shared by the whole process, so the window's setting is put back; the count
    // has already been read.
    AppearanceProvider::shared().setAppearance(window.get(), ModernAppearance::automatic);
}
