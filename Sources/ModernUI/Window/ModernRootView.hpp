// The modern window's content: the card shadows behind a plain container whose stack holds the
// three cards (stations, equalizer, now playing, back to front). It lays the cards out from
// ModernGeometry, moves them on a critically damped spring when panels open and close or the
// window shrinks to the mini player (stepped by its own FrameClock on MediaClock::shared(),
// paused while nothing moves), and turns Space, right clicks, hovering and dropped skin files into
// callbacks.
//
// Mouse: only the cards' pages take clicks; hitTest() and card() say where a point goes, and
// delivery matches them (the view, the stack and the shadows take no mouse event). On X11 the
// window's input shape is the union of the shown cards, each a rounded rectangle at its corner
// radius, so clicks in the transparent margin and past the corners reach the windows below.
// Without a compositing manager the drawn shape is that union too, so neither the margin nor the
// corners show black; with one the whole window is drawn and the shadows show. The shape follows a
// manager that starts or stops while the window is open.
// Thread: main thread only.
#pragma once

#include "ModernUI/Components/Chrome/WindowShape.hpp"
#include "ModernUI/Components/Layers/FlippedView.hpp"
#include "ModernUI/Model/ModernEvent.hpp"
#include "ModernUI/Model/ModernGeometry.hpp"
#include "ModernUI/Model/ModernPanel.hpp"
#include "ModernUI/Theme/ModernPalette.hpp"

#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QSizeF>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QMimeData;

namespace modernui {

class CardShadowView;
class EqualizerCard;
class FrameClock;
class GlassCard;
class NowPlayingCard;
class StationsCard;

class ModernRootView final : public FlippedView {
    Q_OBJECT
public:
    using Card = ModernGeometry::Card;

    // `size` from ModernGeometry::windowSize(); `shape` none: the platform's (xcb or null).
    explicit ModernRootView(QSizeF size, QWidget* parent = nullptr, std::unique_ptr<WindowShape> shape = nullptr);
    ~ModernRootView() override;

    // --- Callbacks set by the owner.
    std::function<void(const ModernEvent&)> onEvent;
    // Asks the owner for a new content size (keeping the window's left and top edges).
    std::function<void(QSizeF)> onResize;
    std::function<void()> onAppearanceChange;
    // Skin archives dropped on the window, in order; answers whether they were taken.
    std::function<bool(const std::vector<std::filesystem::path>&)> onFilesDropped;
    // The pointer moved over a card, at this y-up screen point. Mouse tracking is on while set.
    void setOnHoverOverCard(std::function<void(QPointF)> handler);
    const std::function<void(QPointF)>& onHoverOverCard() const { return onHoverOverCard_; }
    // From now on the whole window takes clicks, its transparent margin too: the input shape is
    // no longer narrowed to the cards.
    void takeClicksEverywhere();
    bool takesClicksEverywhere() const { return takesClicksEverywhere_; }

    // --- Operations.
    void setLayout(const std::set<ModernPanel>& panels, bool mini, bool animated);
    // Finishes a running move at once without its completion and drops the display link.
    void stopAnimations();
    // Stores the palette and applies it to the shadows and the three cards.
    void apply(const ModernPalette& palette);

    // --- Queries.
    // Frames of the cards that are not hidden and have a height, in the order of the cards.
    std::vector<QRectF> shownCardFrames() const;
    // The first shown card whose frame holds `point` (in this view's coordinates).
    GlassCard* card(QPointF point) const;
    // `point` in the parent's coordinates: the view a mouse event there belongs to, or nullptr.
    QWidget* hitTest(QPointF point) const;
    // The local skin archives ("wsz" or "zip" in any case) of a drag, in order.
    static std::vector<std::filesystem::path> skinFiles(const QMimeData& data);

    // --- State, for the owner and tests.
    const std::set<ModernPanel>& openPanels() const { return openPanels_; }
    bool isMini() const { return isMini_; }
    const ModernGeometry::Presence& presence() const { return presence_; }
    double mininess() const { return mininess_; }
    const std::optional<ModernPalette>& palette() const { return palette_; }
    bool isMoving() const;
    // One step of the move at media time `now` (the display link's handler).
    void stepCards(double now);
    const FrameClock* cardLink() const { return cardLink_.get(); }

    GlassCard& cardView(Card card) const;
    // The alpha of a card's content page; of the now-playing card's mini player view.
    double contentAlpha(Card card) const;
    double miniAlpha() const;
    // The input (and, without compositing, bounding) shape last set, in device pixels.
    const std::optional<QRegion>& shownShape() const { return shownShape_; }
    // Whether the window was last found composited; none before it is first shaped.
    const std::optional<bool>& isComposited() const { return composited_; }

    CardShadowView& shadows() const { return *shadows_; }
    NowPlayingCard& nowPlaying() const { return *nowPlaying_; }
    EqualizerCard& equalizer() const { return *equalizer_; }
    StationsCard& stations() const { return *stations_; }
    FlippedView& container() const { return *container_; }
    FlippedView& stack() const { return *stack_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct CardAnimation;

    void moveCards(bool animated, std::function<void()> completion);
    void startCardLink();
    void finishCardAnimation();
    void applyPresence();
    void hideClosedCards();
    void updateShadows();
    void updateShownShape();
    void hover(QPointF local, QPointF global);
    QWidget& contentOf(Card card) const;
    QWidget& miniView() const;
    void setMiniAlpha(double alpha);

    CardShadowView* shadows_ = nullptr;
    FlippedView* container_ = nullptr;
    FlippedView* stack_ = nullptr;
    StationsCard* stations_ = nullptr;
    EqualizerCard* equalizer_ = nullptr;
    NowPlayingCard* nowPlaying_ = nullptr;

    std::set<ModernPanel> openPanels_;
    bool isMini_ = false;
    ModernGeometry::Presence presence_;
    double mininess_ = 0;
    ModernGeometry::Frames frames_;
    std::optional<ModernPalette> palette_;
    std::function<void(QPointF)> onHoverOverCard_;
    std::unique_ptr<CardAnimation> cardAnimation_;
    std::unique_ptr<FrameClock> cardLink_;
    std::unique_ptr<WindowShape> shape_;
    std::optional<QRegion> shownShape_;
    // The bounding shape last set (none: cleared, the whole window), once one was.
    std::optional<QRegion> drawnShape_;
    bool drawnShapeKnown_ = false;
    std::optional<bool> composited_;
    bool watchesCompositor_ = false;
    bool takesClicksEverywhere_ = false;
};

} // namespace modernui
