/*
 * Keeps three cards laid out from two numbers per moment: how open each card is (presence_) and
 * how far the player has shrunk (mininess_). setLayout() changes the wanted state and calls
 * moveCards(), which either writes the end values at once or records a CardAnimation that
 * stepCards() advances on each clock tick. Both ways end in applyPresence(), which turns the two
 * values into frames, then card geometry, shadows and the window's shape, and in
 * hideClosedCards(). Cards are shown before a move and hidden after it, so a closing card stays
 * visible while it shrinks. The event handlers at the end only filter input and forward it to the
 * owner's callbacks.
 */
#include "ModernUI/Window/ModernRootView.hpp"

#include "ModernUI/Cards/EqualizerCard.hpp"
#include "ModernUI/Cards/MiniPlayerView.hpp"
#include "ModernUI/Cards/NowPlayingCard.hpp"
#include "ModernUI/Cards/StationsCard.hpp"
#include "ModernUI/Components/Artwork/ArtworkView.hpp"
#include "ModernUI/Components/Chrome/CardShadowView.hpp"
#include "ModernUI/Components/Chrome/GlassCard.hpp"
#include "ModernUI/Components/Chrome/WindowShape.hpp"
#include "ModernUI/Components/Controls/MenuAnchor.hpp"
#include "ModernUI/Components/Layers/ViewAlpha.hpp"
#include "ModernUI/Components/Platform/AppearanceProvider.hpp"
#include "ModernUI/Motion/FrameClock.hpp"
#include "ModernUI/Motion/MediaClock.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>

namespace modernui {

namespace {

// stepCards() works on the fraction of this time, so changing it stretches the curve rather than
// cutting it off. The factor 7.5 there is 15 times this 0.5.
constexpr double cardMoveSeconds = 0.5;
constexpr double reducedCardMoveSeconds = 0.25;
// How far a collapsing card's page slides up.
constexpr double pageSlide = -10;
// X11's Lock modifier bit: Caps Lock, which Qt does not report as a modifier.
constexpr quint32 x11LockMask = 0x2;

// A card absent from the map counts as closed by default. Callers that want an absent card treated
// as fully open pass 1.
double cardValue(const ModernGeometry::Presence& values, ModernGeometry::Card card, double missing = 0)
{
    const auto found = values.find(card);
    return found == values.end() ? missing : found->second;
}

// Leaves out the right and bottom edges, which QRectF::contains() would include, so a point on the
// border of two touching cards belongs to just one of them.
bool halfOpenContains(const QRectF& rect, QPointF point)
{
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() && point.y() < rect.bottom();
}

// Whole pixels from the card's exact frame: each edge rounded, so neighbours stay neighbours.
QRect cardPixelRect(const QRectF& frame)
{
    // Rounding the edges and not the size avoids gaps: cards spanning 0 to 100.4 and 100.4 to
    // 150.8 become 0 to 100 and 100 to 151. Rounding the second height, 50.4, by itself would end
    // that card at 150.
    const int left = static_cast<int>(std::lround(frame.left()));
    const int top = static_cast<int>(std::lround(frame.top()));
    const int right = static_cast<int>(std::lround(frame.right()));
    const int bottom = static_cast<int>(std::lround(frame.bottom()));
    return QRect(left, top, right - left, bottom - top);
}

} // namespace

// One move from start to finish, captured by moveCards() and not changed by the steps. Values at
// any time follow from it and the clock alone, so a late or skipped frame does not add up to an
// error.
struct ModernRootView::CardAnimation {
    ModernGeometry::Presence from;
    ModernGeometry::Presence to;
    ModernGeometry::Presence fromAlpha;
    ModernGeometry::Presence toAlpha;
    double fromMini = 0;
    double toMini = 0;
    // There is no matching end value: toMini is 0 or 1 and serves as the strip's final alpha too.
    double fromMiniAlpha = 0;
    double start = 0;
    double duration = cardMoveSeconds;
    // Read once when the move starts, so a preference changed halfway does not switch curves in
    // mid-move.
    bool reduceMotion = false;
    std::function<void()> completion;
};

// Siblings stack in creation order in Qt, so the order of the initializers, which follows the
// member declarations, puts the shadows under the container and the now-playing card in front of
// the other two.
ModernRootView::ModernRootView(QSizeF size, QWidget* parent, std::unique_ptr<WindowShape> shape)
    : FlippedView(parent)
    , shadows_(new CardShadowView(this))
    , container_(new FlippedView(this))
    , stack_(new FlippedView(container_))
    , stations_(new StationsCard(stack_))
    , equalizer_(new EqualizerCard(stack_))
    , nowPlaying_(new NowPlayingCard(stack_))
    , presence_(ModernGeometry::presence({}, false))
    , shape_(shape ? std::move(shape) : WindowShape::forPlatform())
{
    resize(static_cast<int>(std::lround(size.width())), static_cast<int>(std::lround(size.height())));
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    shadows_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // No layout manager is involved; resizeEvent() repeats this to keep the three layers as large
    // as the view.
    for (QWidget* view :
         {static_cast<QWidget*>(shadows_), static_cast<QWidget*>(container_), static_cast<QWidget*>(stack_)})
        view->setGeometry(rect());
    // An explicit hide keeps these cards from appearing together with their parent. moveCards()
    // shows them when their panel opens.
    equalizer_->hide();
    stations_->hide();
    nowPlaying_->setAccessibleLabel(QStringLiteral("Player"));
    equalizer_->setAccessibleLabel(QStringLiteral("Equalizer"));
    stations_->setAccessibleLabel(QStringLiteral("Stations"));

    connect(&AppearanceProvider::shared(), &AppearanceProvider::appearanceChanged, this,
            [this](QWidget* changed, SystemAppearance) {
                // window() is looked up when the signal arrives, so the test still holds after the
                // view has been moved into another window.
                if (changed == window() && onAppearanceChange)
                    onAppearanceChange();
            });
    // Puts the cards in their starting places through the same path as later changes. It must come
    // last, since it uses the cards and shape_.
    moveCards(false, {});
}

// Defined here because CardAnimation and FrameClock are incomplete types in the header, and
// unique_ptr needs the full types to delete them.
ModernRootView::~ModernRootView() = default;

// --- Views.

GlassCard& ModernRootView::cardView(Card card) const
{
    switch (card) {
    case Card::equalizer:
        return *equalizer_;
    case Card::stations:
        return *stations_;
    case Card::nowPlaying:
        break;
    }
    return *nowPlaying_;
}

QWidget& ModernRootView::contentOf(Card card) const
{
    return cardView(card).content();
}

QWidget& ModernRootView::miniView() const
{
    return nowPlaying_->mini();
}

double ModernRootView::contentAlpha(Card card) const
{
    return ViewAlpha::get(contentOf(card));
}

// Asks for the strip through builtMini(), so reading the alpha does not create it; an unbuilt
// strip counts as invisible.
double ModernRootView::miniAlpha() const
{
    const QWidget* mini = nowPlaying_->builtMini();
    return mini ? ViewAlpha::get(*mini) : 0;
}

void ModernRootView::setMiniAlpha(double alpha)
{
    // A strip never built stays unbuilt while it is to stay hidden.
    if (nowPlaying_->builtMini() || alpha > 0)
        ViewAlpha::set(miniView(), alpha);
}

void ModernRootView::apply(const ModernPalette& palette)
{
    palette_ = palette;
    shadows_->apply(palette);
    for (Card card : allCases<Card>)
        cardView(card).apply(palette);
}

void ModernRootView::takeClicksEverywhere()
{
    takesClicksEverywhere_ = true;
    // The cards' region itself has not changed, so without forgetting the last shape
    // updateShownShape() would see no difference and skip setting the wider one.
    shownShape_.reset();
    updateShownShape();
}

// An empty function turns hovering off, and mouse tracking with it.
void ModernRootView::setOnHoverOverCard(std::function<void(QPointF)> handler)
{
    onHoverOverCard_ = std::move(handler);
    setMouseTracking(static_cast<bool>(onHoverOverCard_));
}

// --- Layout changes.

void ModernRootView::setLayout(const std::set<ModernPanel>& panels, bool mini, bool animated)
{
    if (panels == openPanels_ && mini == isMini_)
        return;
    const double oldHeight = ModernGeometry::windowSize(openPanels_, isMini_).height();
    if (mini != isMini_) {
        // Both artworks are fetched before the direction is known; the one about to be shown takes
        // over the scene of the one going away.
        ArtworkView& cardArtwork = nowPlaying_->artwork();
        ArtworkView& miniArtwork = nowPlaying_->mini().artwork();
        if (mini)
            miniArtwork.adoptScene(cardArtwork);
        else
            cardArtwork.adoptScene(miniArtwork);
    }
    openPanels_ = panels;
    isMini_ = mini;
    nowPlaying_->setPanelOpen(ModernPanel::equalizer, panels.contains(ModernPanel::equalizer));
    nowPlaying_->setPanelOpen(ModernPanel::stations, panels.contains(ModernPanel::stations));
    const double newHeight = ModernGeometry::windowSize(panels, mini).height();
    // A window that grows, or keeps its height, is resized before the cards move so that they have
    // room. One that shrinks waits for the completion below, or the closing cards would be cut
    // off.
    if (oldHeight <= newHeight && onResize)
        onResize(QSizeF(ModernGeometry::windowWidth, newHeight));
    // With the window not visible there is nothing to watch, so the change is applied at once.
    const bool animate = animated && window()->isVisible();
    QPointer<ModernRootView> self(this);
    // The lambda holds its own copies of the layout and compares them with the current one, so a
    // layout replaced in the meantime does not resize the window to an outdated height. The
    // QPointer covers a view destroyed before the completion runs.
    moveCards(animate, [self, panels, mini, oldHeight, newHeight] {
        if (!self || self->openPanels_ != panels || self->isMini_ != mini || !(newHeight < oldHeight))
            return;
        if (self->onResize)
            self->onResize(QSizeF(ModernGeometry::windowWidth, newHeight));
    });
}

// Starts from whatever is on screen, so a call during a running move turns the cards round from
// where they are. The replaced move is dropped together with its completion.
void ModernRootView::moveCards(bool animated, std::function<void()> completion)
{
    const ModernGeometry::Presence target = ModernGeometry::presence(openPanels_, isMini_);
    for (Card card : allCases<Card>) {
        GlassCard& view = cardView(card);
        if (cardValue(target, card) > 0 && view.isHidden()) {
            // A card coming out of hiding starts closed and transparent, so it grows in instead of
            // flashing up at full size.
            presence_[card] = 0;
            ViewAlpha::set(view.content(), 0);
            view.show();
        }
    }
    // Only the incoming page is shown here. The outgoing one stays until hideClosedCards(), so the
    // two can cross-fade.
    QWidget& shownPage = isMini_ ? miniView() : contentOf(Card::nowPlaying);
    if (shownPage.isHidden()) {
        ViewAlpha::set(shownPage, 0);
        shownPage.show();
    }
    const double toMini = isMini_ ? 1 : 0;
    ModernGeometry::Presence toAlpha;
    for (Card card : allCases<Card>) {
        // This card does not close with the panels; its full page gives way to the mini strip, so
        // its target depends on isMini_ alone.
        if (card == Card::nowPlaying)
            toAlpha[card] = isMini_ ? 0 : 1;
        else
            toAlpha[card] = cardValue(target, card) > 0 ? 1 : 0;
    }

    if (!animated) {
        cardAnimation_.reset();
        presence_ = target;
        mininess_ = toMini;
        for (Card card : allCases<Card>)
            ViewAlpha::set(contentOf(card), toAlpha[card]);
        setMiniAlpha(toMini);
        applyPresence();
        hideClosedCards();
        if (cardLink_)
            cardLink_->setPaused(true);
        // Runs last, with the state settled and the clock paused, because the callback may ask for
        // another layout.
        if (completion)
            completion();
        return;
    }

    auto move = std::make_unique<CardAnimation>();
    move->reduceMotion = MotionPreference::reduceMotion();
    move->from = presence_;
    move->to = target;
    for (Card card : allCases<Card>)
        move->fromAlpha[card] = contentAlpha(card);
    move->toAlpha = std::move(toAlpha);
    move->fromMini = mininess_;
    move->toMini = toMini;
    move->fromMiniAlpha = miniAlpha();
    // Must be the same clock that startCardLink() and the frame handler pass to stepCards(), since
    // progress is the difference of the two times.
    move->start = MediaClock::shared().now();
    move->duration = move->reduceMotion ? reducedCardMoveSeconds : cardMoveSeconds;
    move->completion = std::move(completion);
    cardAnimation_ = std::move(move);
    startCardLink();
}

// The clock is created on the first animated move and then kept, paused between moves. The
// immediate step places newly shown cards before the first tick comes.
void ModernRootView::startCardLink()
{
    if (!cardLink_)
        cardLink_ = std::make_unique<FrameClock>([this](double now) { stepCards(now); });
    cardLink_->setPaused(false);
    stepCards(MediaClock::shared().now());
}

bool ModernRootView::isMoving() const
{
    return cardAnimation_ != nullptr;
}

void ModernRootView::stepCards(double now)
{
    if (!cardAnimation_) {
        if (cardLink_)
            cardLink_->setPaused(true);
        return;
    }
    // This reference dies with the move, so finishCardAnimation(), which destroys it, has to stay
    // the last call in this method.
    const CardAnimation& move = *cardAnimation_;
    // Clamping keeps a time before the start at 0 and a late tick at 1.
    const double p = std::clamp((now - move.start) / move.duration, 0.0, 1.0);
    // A critically damped spring (natural frequency 15) at time 0.5 p, pulled onto 1 at the end.
    const double k = 7.5 * p;
    // At p = 0.5, k is 3.75 and s is about 0.89, so most of the way is covered in the first half.
    // At p = 1 it is still only about 0.995.
    double s = 1 - (1 + k) * std::exp(-k);
    // Over the last 15 percent the remaining gap is blended away, so s reaches exactly 1 and the
    // cards do not jump at the end.
    s = s + std::max((p - 0.85) / 0.15, 0.0) * (1 - s);

    for (Card card : allCases<Card>) {
        const double f = cardValue(move.from, card);
        const double t = cardValue(move.to, card);
        double w = 0;
        // With reduced motion nothing slides: a growing card takes its full size at once, a
        // shrinking one keeps its size until the end, and only the alphas change in between.
        if (move.reduceMotion)
            w = f <= t ? 1 : (p >= 1 ? 1 : 0);
        else
            w = p < 1 ? s : 1;
        // For a card opening from 0 to 1, halfway through the time this gives about 0.89; one
        // closing from 1 to 0 is then at about 0.11.
        presence_[card] = f + (t - f) * w;
        ViewAlpha::set(contentOf(card),
                       CardSpring::fade(p, cardValue(move.fromAlpha, card), cardValue(move.toAlpha, card)));
    }
    double miniWeight = 0;
    // The same rule for the strip: going mini keeps the full layout until the end, while leaving
    // mini takes it at once, so the fading pages have the larger space in both directions.
    if (move.reduceMotion)
        miniWeight = p >= 1 ? 1 : (move.fromMini < move.toMini ? 0 : 1);
    else
        miniWeight = p < 1 ? s : 1;
    mininess_ = move.fromMini + (move.toMini - move.fromMini) * miniWeight;
    setMiniAlpha(CardSpring::fade(p, move.fromMiniAlpha, move.toMini));
    applyPresence();
    if (p >= 1)
        finishCardAnimation();
}

void ModernRootView::finishCardAnimation()
{
    if (!cardAnimation_)
        return;
    // Taking the move out first makes isMoving() false and leaves cardAnimation_ free, so a
    // completion that starts a new move neither destroys the one running here nor gets
    // overwritten.
    std::unique_ptr<CardAnimation> move = std::move(cardAnimation_);
    // Writes the exact targets instead of relying on the interpolated values, since
    // hideClosedCards() compares against 0 and 1.
    presence_ = move->to;
    mininess_ = move->toMini;
    for (Card card : allCases<Card>)
        ViewAlpha::set(contentOf(card), cardValue(move->toAlpha, card));
    setMiniAlpha(move->toMini);
    applyPresence();
    hideClosedCards();
    // Has to happen before the completion: a new move started there unpauses the clock, and
    // pausing afterwards would stall it.
    if (cardLink_)
        cardLink_->setPaused(true);
    if (move->completion)
        move->completion();
}

void ModernRootView::stopAnimations()
{
    if (cardAnimation_) {
        // The cards still land on their end state, but a window shrink waiting in the completion
        // is not requested.
        cardAnimation_->completion = nullptr;
        finishCardAnimation();
    }
    // The next animated move creates a new clock.
    cardLink_.reset();
}

// Derives all geometry from presence_ and mininess_, so it must follow any change to them. The
// shadows and the shape come last because they read the frames and card positions set here.
void ModernRootView::applyPresence()
{
    frames_ = ModernGeometry::frames(presence_, mininess_);
    for (Card card : allCases<Card>) {
        GlassCard& view = cardView(card);
        if (view.isHidden())
            continue;
        const QRect geometry = cardPixelRect(frames_.at(card));
        if (view.geometry() != geometry)
            view.setGeometry(geometry);
        // A fully open card has offset 0; at presence 0.25 the page sits 0.75 of the slide up, at
        // -7.5.
        view.setPageOffset((1 - cardValue(presence_, card, 1)) * pageSlide);
    }
    if (mininess_ > 0)
        nowPlaying_->setLightHeight(frames_.at(Card::nowPlaying).height());
    else
        nowPlaying_->setLightHeight(std::nullopt);
    updateShadows();
    updateShownShape();
}

// Called only when a move has ended. Hiding earlier would make a card or page vanish in the middle
// of its fade.
void ModernRootView::hideClosedCards()
{
    for (Card card : allCases<Card>) {
        if (!(cardValue(presence_, card) > 0))
            cardView(card).hide();
    }
    contentOf(Card::nowPlaying).setHidden(mininess_ >= 1);
    if (QWidget* mini = nowPlaying_->builtMini())
        mini->setHidden(mininess_ <= 0);
    // Hidden cards drop out of the region, so the shape is computed again to stop them taking
    // clicks.
    updateShownShape();
}

void ModernRootView::updateShadows()
{
    std::vector<CardShadowView::Card> cards;
    for (Card card : allCases<Card>) {
        GlassCard& view = cardView(card);
        if (view.isHidden())
            continue;
        const auto frame = frames_.find(card);
        // The shadow gets the exact frame, not the rounded one; the card's pixel geometry is the
        // fallback when no frame is known.
        cards.push_back({&view, frame == frames_.end() ? QRectF(view.geometry()) : frame->second,
                         static_cast<float>(cardValue(presence_, card, 1)), &view});
    }
    shadows_->update(cards);
}

void ModernRootView::updateShownShape()
{
    QWidget* top = window();
    QWindow* handle = top ? top->windowHandle() : nullptr;
    // There is nothing to shape until the native window exists; showEvent() calls this again.
    if (!handle || !top->testAttribute(Qt::WA_WState_Created))
        return;
    // The flag is set before registering, so the watch is set up a single time. A change only
    // clears the cached answer, and the nested call asks for it anew.
    if (!watchesCompositor_) {
        watchesCompositor_ = true;
        shape_->watchCompositingManager(*handle, [this] {
            composited_.reset();
            updateShownShape();
        });
    }
    if (!composited_)
        composited_ = shape_->hasCompositingManager(*handle);
    const double scale = top->devicePixelRatioF();
    // Card positions are relative to this view but the shape belongs to the top-level window, so
    // the view's own position in it is added.
    const QPoint offset = mapTo(top, QPoint(0, 0));
    QRegion region;
    for (Card card : allCases<Card>) {
        const GlassCard& view = cardView(card);
        if (view.isHidden() || view.height() <= 0 || !view.parentWidget())
            continue;
        const QRect frame(view.parentWidget()->mapTo(this, view.pos()) + offset, view.size());
        region += WindowShape::roundedRegion(QRectF(frame), view.drawnRadius(), scale);
    }
    // An empty optional differs from any region, even an empty one, so resetting shownShape_
    // forces the shape to be sent. Otherwise unchanged regions cost no call during a move.
    if (shownShape_ != region) {
        shownShape_ = region;
        // Larger than any window; the server clips the shape to the window.
        static constexpr int wholeWindowExtent = 16384;
        shape_->setInputShape(*handle,
                              takesClicksEverywhere_ ? QRegion(0, 0, wholeWindowExtent, wholeWindowExtent) : region);
    }
    // With a compositing manager the margin blends away and the card shadows show in it;
    // without one only the cards are drawn, their corners cut round.
    const std::optional<QRegion> bounding = *composited_ ? std::nullopt : std::optional<QRegion>(region);
    // The extra flag is needed because an empty drawnShape_ already means that the shape was
    // cleared and cannot also mean that none was set yet.
    if (drawnShapeKnown_ && drawnShape_ == bounding)
        return;
    drawnShapeKnown_ = true;
    drawnShape_ = bounding;
    if (bounding)
        shape_->setBoundingShape(*handle, *bounding);
    else
        shape_->clearBoundingShape(*handle);
}

// --- Queries.

std::vector<QRectF> ModernRootView::shownCardFrames() const
{
    std::vector<QRectF> shown;
    for (Card card : allCases<Card>) {
        const GlassCard& view = cardView(card);
        const auto frame = frames_.find(card);
        // Frames are the exact ones of the current step, so during a move this reports cards
        // partway open.
        if (view.isHidden() || frame == frames_.end() || !(frame->second.height() > 0))
            continue;
        shown.push_back(frame->second);
    }
    return shown;
}

GlassCard* ModernRootView::card(QPointF point) const
{
    for (Card card : allCases<Card>) {
        GlassCard& view = cardView(card);
        if (view.isHidden() || !view.parentWidget())
            continue;
        // geometry() is in the parent's coordinates, so the point is mapped there first. The test
        // uses the whole rectangle and does not cut the rounded corners.
        if (halfOpenContains(QRectF(view.geometry()), view.parentWidget()->mapFrom(this, point)))
            return &view;
    }
    return nullptr;
}

QWidget* ModernRootView::hitTest(QPointF point) const
{
    // With the view at (10, 20) in its parent, the point (15, 25) becomes (5, 5). Without a parent
    // the point is taken as already local.
    const QPointF local = parentWidget() ? point - QPointF(pos()) : point;
    if (!halfOpenContains(QRectF(rect()), local))
        return nullptr;
    for (Card card : allCases<Card>) {
        const GlassCard& view = cardView(card);
        if (!view.parentWidget())
            continue;
        if (QWidget* hit = view.routedHit(view.parentWidget()->mapFrom(this, local)))
            return hit;
    }
    return nullptr;
}

std::vector<std::filesystem::path> ModernRootView::skinFiles(const QMimeData& data)
{
    std::vector<std::filesystem::path> files;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        // Only the text after the last dot counts, in lower case, so "a.b.ZIP" passes. The file
        // itself is not opened or checked.
        const QString suffix = QFileInfo(path).suffix().toLower();
        if (suffix == QLatin1String("wsz") || suffix == QLatin1String("zip"))
            files.emplace_back(QFile::encodeName(path).toStdString());
    }
    return files;
}

// --- Events.

void ModernRootView::resizeEvent(QResizeEvent* event)
{
    FlippedView::resizeEvent(event);
    for (QWidget* view :
         {static_cast<QWidget*>(shadows_), static_cast<QWidget*>(container_), static_cast<QWidget*>(stack_)})
        view->setGeometry(rect());
    // During a move the next step refreshes the shadows anyway.
    if (!isMoving())
        updateShadows();
}

void ModernRootView::showEvent(QShowEvent* event)
{
    FlippedView::showEvent(event);
    AppearanceProvider::shared().watch(window());
    // A new native window has no shape yet, and the compositor may have changed while hidden.
    shownShape_.reset();
    // All three cached values are dropped together; keeping one would let updateShownShape() skip
    // a call the new native window needs.
    drawnShapeKnown_ = false;
    composited_.reset();
    updateShownShape();
}

void ModernRootView::keyPressEvent(QKeyEvent* event)
{
    constexpr Qt::KeyboardModifiers held =
        Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::KeypadModifier;
    // Space with a modifier or Caps Lock on goes to the base class like any other key, so it does
    // not toggle playback.
    const bool plainSpace =
        event->key() == Qt::Key_Space && !(event->modifiers() & held) && !(event->nativeModifiers() & x11LockMask);
    if (!plainSpace)
        return FlippedView::keyPressEvent(event);
    event->accept();
    if (onEvent)
        onEvent(ModernEvent::PlayPause{});
}

void ModernRootView::mousePressEvent(QMouseEvent* event)
{
    // Only presses that a card let through arrive here; the margin belongs to nobody.
    if (event->button() != Qt::RightButton || !card(event->position())) {
        // Ignoring the event lets Qt offer it to the parent widget.
        event->ignore();
        return;
    }
    event->accept();
    if (onEvent)
        onEvent(ModernEvent::ContextMenu{screenPointYUp(event->globalPosition())});
}

void ModernRootView::hover(QPointF local, QPointF global)
{
    // Also guards the call from enterEvent(), which arrives even when mouse tracking is off.
    if (!onHoverOverCard_ || !card(local))
        return;
    // The handler may clear itself.
    const std::function<void(QPointF)> handler = onHoverOverCard_;
    handler(screenPointYUp(global));
}

void ModernRootView::mouseMoveEvent(QMouseEvent* event)
{
    hover(event->position(), event->globalPosition());
    event->ignore();
}

void ModernRootView::enterEvent(QEnterEvent* event)
{
    FlippedView::enterEvent(event);
    // Reports a pointer that enters directly over a card without waiting for its first move.
    hover(event->position(), event->globalPosition());
}

void ModernRootView::dragEnterEvent(QDragEnterEvent* event)
{
    // Accepts only if at least one skin file is present and someone will take it. Other files in
    // the same drag do not prevent this; skinFiles() leaves them out.
    if (onFilesDropped && event->mimeData() && !skinFiles(*event->mimeData()).empty()) {
        // Copy tells the drag source to keep its files.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

void ModernRootView::dragMoveEvent(QDragMoveEvent* event)
{
    // Qt asks again as the drag moves, so the same test is repeated to keep the answer consistent
    // with the enter event.
    if (onFilesDropped && event->mimeData() && !skinFiles(*event->mimeData()).empty()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

void ModernRootView::dropEvent(QDropEvent* event)
{
    const std::vector<std::filesystem::path> files =
        event->mimeData() ? skinFiles(*event->mimeData()) : std::vector<std::filesystem::path>{};
    if (!onFilesDropped || files.empty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    // The owner decides: the drop counts as accepted only if the callback returns true.
    if (onFilesDropped(files))
        event->accept();
    else
        event->ignore();
}

} // namespace modernui
