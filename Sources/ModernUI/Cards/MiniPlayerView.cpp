/*
 * Lays out a fixed row of picture, two text lines and four buttons, and turns player state into
 * what they show. State comes in through apply, which compares it with the previous state or with
 * what the widgets already hold and writes mostly the differences. Button presses go out through
 * onEvent and onExpand, and nothing here changes the player. The uncut subtitle is kept in
 * subtitle_, and both a new state and a new width lead to showSubtitle, which cuts it again for
 * the label.
 */
#include "ModernUI/Cards/MiniPlayerView.hpp"

#include "ModernUI/Components/Artwork/ArtworkView.hpp"
#include "ModernUI/Components/Controls/GlyphButton.hpp"
#include "ModernUI/Components/Layers/PassiveLabel.hpp"
#include "ModernUI/Components/Platform/AppearanceProvider.hpp"
#include "ModernUI/Components/Views/MarqueeView.hpp"
#include "ModernUI/Theme/SystemColors.hpp"

#include <QFont>
#include <QFontMetrics>
#include <QPointer>
#include <QResizeEvent>

#include <cmath>

namespace modernui {

namespace {

// Pixel sizes are whole numbers here, and lround takes halves away from zero: 13.5 gives 14, 11
// stays 11.
QFont miniSystemFont(double pixels, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(static_cast<int>(std::lround(pixels)));
    font.setWeight(weight);
    return font;
}

// Rounds the edges, not the size, so frames that share an edge still meet after rounding. Left
// 10.4 and right 20.6 give 10 and 21, a width of 11, though 10.2 alone would round to 10.
QRect miniPixelRect(const QRectF& frame)
{
    const int left = static_cast<int>(std::lround(frame.left()));
    const int top = static_cast<int>(std::lround(frame.top()));
    return QRect(left, top, static_cast<int>(std::lround(frame.right())) - left,
                 static_cast<int>(std::lround(frame.bottom())) - top);
}

} // namespace

MiniPlayerView::MiniPlayerView(QWidget* parent)
    : DragSurface(parent)
    , AccessibleElement(this, AccessibleRole::group, QStringLiteral("Mini Player"))
    , artwork_(new ArtworkView(this))
    , titleView_(new MarqueeView(this))
    , subtitleLabel_(new PassiveLabel(QString(), this))
    , previousButton_(new GlyphButton("backward.fill", 13, QFont::DemiBold, GlyphButton::Style::plain,
                                      QStringLiteral("Previous Stream"), this))
    , playButton_(
          new GlyphButton("play.fill", 14, QFont::Bold, GlyphButton::Style::prominent, QStringLiteral("Play"), this))
    , nextButton_(new GlyphButton("forward.fill", 13, QFont::DemiBold, GlyphButton::Style::plain,
                                  QStringLiteral("Next Stream"), this))
    , expandButton_(new GlyphButton("arrow.up.left.and.arrow.down.right", 11.5, QFont::DemiBold,
                                    GlyphButton::Style::plain, QStringLiteral("Full Player"), this))
{
    artwork_->setCornerRadius(20);
    titleView_->setFont(miniSystemFont(13.5, QFont::DemiBold));
    subtitleLabel_->setFont(miniSystemFont(11, QFont::Normal));
    // Genre and subtitle are outside text: as plain text, any markup in them shows as typed and
    // matches the width showSubtitle measures.
    subtitleLabel_->setTextFormat(Qt::PlainText);
    subtitleLabel_->setWordWrap(false);
    expandButton_->setTone(GlyphButton::Tone::secondary);
    expandButton_->setToolTip(QStringLiteral("Full Player (Ctrl+Alt+W)"));
    playButton_->setToolTip(QStringLiteral("Play (X)"));

    // The guarded pointer turns null when the view is destroyed, so an action called after that
    // does nothing.
    QPointer<MiniPlayerView> self(this);
    previousButton_->action = [self] {
        if (self)
            self->emitEvent(ModernEvent::Previous{});
    };
    playButton_->action = [self] {
        if (self)
            self->emitEvent(ModernEvent::PlayPause{});
    };
    nextButton_->action = [self] {
        if (self)
            self->emitEvent(ModernEvent::Next{});
    };
    expandButton_->action = [self] {
        if (self && self->onExpand)
            self->onExpand();
    };
    // Asks for window() on each call, because the top-level window changes when the view is put
    // under another parent.
    const auto recolour = [this] {
        QPalette colours = subtitleLabel_->palette();
        colours.setColor(QPalette::WindowText,
                         SystemColors::resolve(SystemColor::secondaryLabel,
                                               AppearanceProvider::shared().effectiveAppearance(window())));
        subtitleLabel_->setPalette(colours);
    };
    // With this as the context object, Qt drops the connection when the view is destroyed, so the
    // captured pointer stays valid. Changes of other windows are ignored.
    connect(&AppearanceProvider::shared(), &AppearanceProvider::appearanceChanged, this,
            [this, recolour](QWidget* changed, SystemAppearance) {
                if (changed == window())
                    recolour();
            });
    recolour();
    resize(380, static_cast<int>(height));
    // Qt holds back the resize event of a hidden widget until it is shown, so the first layout is
    // done directly.
    layoutStrip();
}

MiniPlayerView::~MiniPlayerView() = default;

// An empty std::function throws when called, hence the check; with no handler set the event is
// dropped.
void MiniPlayerView::emitEvent(const ModernEvent& event)
{
    if (onEvent)
        onEvent(event);
}

// Never returns an empty string. Missing or empty parts are left out before joining, so no stray
// separator appears: "Jazz" and "Live" give "Jazz · Live", "Jazz" alone gives "Jazz".
QString MiniPlayerView::subtitleText(const ModernPlayerState& state)
{
    QStringList parts;
    if (state.genre && !state.genre->empty())
        parts << QString::fromStdString(*state.genre);
    if (!state.subtitle.empty())
        parts << QString::fromStdString(state.subtitle);
    if (parts.isEmpty())
        return QStringLiteral("Pick a genre from the menu");
    return parts.join(QStringLiteral(" \u00B7 "));
}

// Only the title is compared with old; the subtitle and the play button are checked against what
// is held here, so they also catch up when old does not match the display.
void MiniPlayerView::apply(const ModernPlayerState& state, const ModernPlayerState& old, bool force)
{
    if (force || state.title != old.title)
        titleView_->setText(state.title.empty() ? QStringLiteral(" ") : QString::fromStdString(state.title));
    titleView_->setScrolling(state.playback == ModernPlayerState::Playback::playing);
    const QString subtitle = subtitleText(state);
    // The second test covers a label whose text is empty although the uncut subtitle is unchanged.
    if (subtitle_ != subtitle || subtitleLabel_->text().isEmpty()) {
        subtitle_ = subtitle;
        showSubtitle();
    }

    // Working counts as busy, so the button already offers Pause before playback reaches playing.
    // The title above scrolls only for playing itself.
    const bool busy = state.playback == ModernPlayerState::Playback::playing || state.working;
    const std::string symbol = busy ? "pause.fill" : "play.fill";
    if (playButton_->symbolName() != symbol)
        playButton_->setSymbol(symbol, !force);
    playButton_->setAccessibleLabel(busy ? QStringLiteral("Pause") : QStringLiteral("Play"));
    playButton_->setToolTip(busy ? QStringLiteral("Pause (C)") : QStringLiteral("Play (X)"));
    if (playButton_->isWorking() != state.working)
        playButton_->setWorking(state.working);
}

// Also colours the title and subtitle. The subtitle uses the same palette role as the appearance
// handler in the constructor, so whichever ran last decides its colour.
void MiniPlayerView::apply(const ModernPalette& palette)
{
    for (GlyphButton* button : {previousButton_, playButton_, nextButton_, expandButton_})
        button->apply(palette);
    titleView_->setTextColor(palette.label());
    QPalette colours = subtitleLabel_->palette();
    colours.setColor(QPalette::WindowText, palette.secondaryLabel());
    subtitleLabel_->setPalette(colours);
}

// Reverses the margin step of place(): a LayerHost's geometry includes its overhang, which is
// taken off again. The result is in whole pixels, as place() rounded it.
QRectF MiniPlayerView::frame(const QWidget& view) const
{
    const QRectF geometry(view.geometry());
    if (const auto* host = qobject_cast<const LayerHost*>(&view))
        return geometry.marginsRemoved(QMarginsF(host->overhang()));
    return geometry;
}

void MiniPlayerView::resizeEvent(QResizeEvent* event)
{
    DragSurface::resizeEvent(event);
    layoutStrip();
}

void MiniPlayerView::place(QWidget& view, const QRectF& frame)
{
    QRect rect = miniPixelRect(frame);
    if (auto* host = qobject_cast<LayerHost*>(&view))
        rect = rect.marginsAdded(host->overhang());
    // Skips setGeometry when nothing moved, so repeated layouts cause no needless move or resize
    // events.
    if (view.geometry() != rect)
        view.setGeometry(rect);
}

// Buttons are placed from the right edge leftwards, each from the one before, and the text gets
// what remains. At width 380 the x positions are 340, 304, 266 and 234, leaving 234 - 6 - 58 = 170
// for text. At 210 or less the text width is held at 0 instead of going negative.
void MiniPlayerView::layoutStrip()
{
    const double w = width();
    const QRectF expand(w - 40, 15, 26, 26);
    const QRectF next(expand.x() - 36, 13, 30, 30);
    const QRectF play(next.x() - 38, 10, 36, 36);
    const QRectF previous(play.x() - 32, 13, 30, 30);
    const double textWidth = std::max(0.0, previous.x() - 6 - 58);
    place(*expandButton_, expand);
    place(*nextButton_, next);
    place(*playButton_, play);
    place(*previousButton_, previous);
    place(*artwork_, QRectF(8, 8, 40, 40));
    place(*titleView_, QRectF(58, 9, textWidth, 20));
    place(*subtitleLabel_, QRectF(58, 29, textWidth, 16));
    // Must follow the placing of the label, since the cut depends on its new width.
    showSubtitle();
}

// One line, cut at the tail to the label's width.
void MiniPlayerView::showSubtitle()
{
    const QFontMetrics metrics(subtitleLabel_->font());
    const int width = subtitleLabel_->width();
    // Cuts from the full subtitle_, not from the shown text, so widening the strip brings the lost
    // characters back. With no width yet, the whole text is set.
    const QString shown = width > 0 ? metrics.elidedText(subtitle_, Qt::ElideRight, width) : subtitle_;
    if (subtitleLabel_->text() != shown)
        subtitleLabel_->setText(shown);
    // The tooltip carries the full text only while the label shows a cut one.
    subtitleLabel_->setToolTip(shown == subtitle_ ? QString() : subtitle_);
}

} // namespace modernui
