/*
 * Turns a text, a style, a play state and an optional palette into a small row: bars or a symbol
 * at the left and a picture of the text beside them. show() is the main entry; it stores the new
 * state and then runs the update helpers, with layoutParts() last. Hovering, a new palette and
 * appearance changes go through updateColors() instead. drawText() renders into label_ and needs
 * labelColor_ and the label's bounds to be set already. takesClicks() is the shared test behind
 * the cursor and the mouse handling.
 */
#include "ModernUI/Components/Views/SongLine.hpp"

#include "ModernUI/Components/Controls/MenuAnchor.hpp"
#include "ModernUI/Components/Layers/LayerPainter.hpp"
#include "ModernUI/Components/Layers/PassiveImageView.hpp"
#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "ModernUI/Components/Layers/SymbolImages.hpp"
#include "ModernUI/Components/Platform/AppearanceProvider.hpp"
#include "ModernUI/Components/Views/DancingBars.hpp"
#include "ModernUI/Motion/Animation.hpp"
#include "ModernUI/Motion/Motion.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"
#include "ModernUI/Theme/SystemColors.hpp"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace modernui {

namespace {

constexpr double songTurnSeconds = 0.42;
constexpr double songShimmerSeconds = 1.5;
constexpr double songTextSize = 11.5;
constexpr double songIconSize = 10.5;
// The text is drawn at this many pixels per point, enough for every screen the window meets.
constexpr double songTextScale = 2;

QColor opaque(const RGB& rgb)
{
    return rgb.cgColor(1);
}

} // namespace

SongLine::SongLine(QWidget* parent)
    : LayerHost(parent)
    , AccessibleElement(this, AccessibleRole::button)
    , bars_(new DancingBars(this))
    , icon_(new PassiveImageView(this))
    , label_(StillLayer::make())
    , shimmer_(StillGradientLayer::make())
{
    icon_->setScaling(PassiveImageView::Scaling::none);
    label_->setContentsGravity(ContentsGravity::left);
    label_->setContentsScale(songTextScale);
    // The pushed texts stay in the line.
    label_->setMasksToBounds(true);
    layer().addSublayer(label_);
    shimmer_->setStartPoint(QPointF(0, 0.5));
    shimmer_->setEndPoint(QPointF(1, 0.5));
    // As a mask the gradient matters only by its alpha: the text is dimmed to 0.45 at the outer
    // stops and shown in full at the middle one.
    shimmer_->setColors(
        {QColor::fromRgbF(1, 1, 1, 0.45F), QColor::fromRgbF(1, 1, 1, 1), QColor::fromRgbF(1, 1, 1, 0.45F)});
    shimmer_->setLocations({0, 0.5, 1});
    // The accessible press takes the same path as a click, but reports false outside the song
    // style, where there is no menu to open.
    setAccessiblePress([this] {
        if (style_ != Style::song)
            return false;
        if (onClick_)
            onClick_(menuAnchorBelow(*this));
        return true;
    });
    connect(&AppearanceProvider::shared(), &AppearanceProvider::appearanceChanged, this,
            [this](QWidget* window, SystemAppearance) {
                // The signal names the window that changed, so other windows' changes are skipped.
                // A palette brings its own appearance, so once one is set the system's no longer
                // matters here.
                if (window == this->window() && !palette_)
                    updateColors();
            });
    bars_->setVisible(true);
    // Colours come before the layout, because layoutParts() gives the label its first real size
    // and draws with labelColor_.
    updateIcon();
    updateColors();
    updateCursor();
    layoutParts();
}

void SongLine::setOnClick(std::function<void(QPointF)> onClick)
{
    // An empty function turns clicks off, so the cursor has to be worked out again.
    onClick_ = std::move(onClick);
    updateCursor();
}

void SongLine::show(const QString& text, Style style, bool animated)
{
    if (text == text_ && style == style_)
        return;
    // The transition is added before any state changes, while the label still holds the old
    // picture. A window that is not visible gets none. Going from listening to song fades; going
    // from one song to another pushes, unless Reduce Motion is on.
    if (animated && window()->isVisible()) {
        if (MotionPreference::reduceMotion() || style != style_) {
            FadeTransition fade;
            fade.duration = songTurnSeconds;
            fade.curve = Motion::easeOut();
            label_->addAnimation("turn", std::move(fade));
        } else {
            PushTransition push;
            push.duration = songTurnSeconds;
            push.curve = Motion::easeOut();
            label_->addAnimation("turn", std::move(push));
        }
    }
    text_ = text;
    style_ = style;
    setToolTip(style == Style::song ? text + QStringLiteral("\nClick for more") : QString());
    setAccessibleLabel(text);
    updateIcon();
    updateColors();
    bars_->setVisible(style == Style::song);
    // The play state is remembered in every style, but the bars move only for a song; returning to
    // the song style while playing starts them again.
    bars_->setAnimating(isPlaying_ && style == Style::song);
    icon_->setVisible(style != Style::song);
    updateShimmer();
    updateCursor();
    layoutParts();
}

void SongLine::setPlaying(bool playing)
{
    if (playing == isPlaying_)
        return;
    isPlaying_ = playing;
    bars_->setAnimating(playing && style_ == Style::song);
}

void SongLine::setPalette(const ModernPalette& palette)
{
    palette_ = palette;
    bars_->setColor(opaque(palette.accent));
    updateColors();
}

SystemAppearance SongLine::appearance() const
{
    // Without a palette the look follows the window the line is in at the time of the call, so it
    // is asked for afresh and not stored.
    return palette_ ? palette_->appearance : AppearanceProvider::shared().effectiveAppearance(window());
}

const QColor& SongLine::iconTint() const
{
    return icon_->contentTint();
}

void SongLine::updateColors()
{
    const SystemAppearance look = appearance();
    // The palette's accent wins over the system's; the label colours are resolved from the system
    // set in either case, for the chosen appearance.
    const QColor accent = palette_ ? opaque(palette_->accent) : SystemColors::resolve(SystemColor::controlAccent, look);
    QColor color;
    switch (style_) {
    case Style::song:
        // Hovering changes the text's colour in the song style only, the one that can be clicked.
        color = SystemColors::resolve(hovering_ ? SystemColor::label : SystemColor::secondaryLabel, look);
        break;
    case Style::listening:
        color = accent;
        break;
    case Style::message:
        color = SystemColors::resolve(SystemColor::secondaryLabel, look);
        break;
    }
    icon_->setContentTint(style_ == Style::listening ? accent
                                                     : SystemColors::resolve(SystemColor::tertiaryLabel, look));
    // The colour is part of the drawn picture, so a new one means drawing again, while an
    // unchanged one saves the work.
    if (color != labelColor_) {
        labelColor_ = color;
        drawText();
    }
}

void SongLine::updateIcon()
{
    const char* name = style_ == Style::listening ? "waveform" : "questionmark.circle.fill";
    // Effects are removed first, so that a pulse from the listening style does not carry over to
    // the next symbol.
    icon_->removeAllSymbolEffects();
    const auto image = SymbolImages::image(name, songIconSize, QFont::DemiBold, songTextScale);
    // A symbol that cannot be found leaves an empty image, not the previous symbol.
    icon_->setImage(image.value_or(QImage()), true);
    if (style_ == Style::listening && !MotionPreference::reduceMotion())
        icon_->addPulse(); // the variable-colour effect
}

void SongLine::updateShimmer()
{
    if (style_ == Style::listening && !MotionPreference::reduceMotion()) {
        // The mask takes the label's present size; layoutParts() sets it again whenever the label
        // may have been resized.
        shimmer_->setFrame(QRectF(QPointF(0, 0), label_->bounds().size()));
        label_->setMask(shimmer_);
        // The three stops keep their spacing and move by 1.6 widths together. At the start the
        // last stop is at 0, so the band lies just left of the text; at the end the first is at 1,
        // just right of it. The jump back on each repeat therefore happens out of sight.
        BasicAnimation sweep(AnimatedValue(std::vector<double>{-0.6, -0.3, 0}),
                             AnimatedValue(std::vector<double>{1.0, 1.3, 1.6}), songShimmerSeconds,
                             Motion::easeInOut());
        sweep.repeatCount = std::numeric_limits<double>::infinity();
        // "sweep", kept under the property it animates.
        shimmer_->addAnimation("locations", std::move(sweep));
    } else {
        // Both have to go: the mask would keep dimming the text, and the endless sweep would never
        // stop by itself.
        label_->setMask(nullptr);
        shimmer_->removeAllAnimations();
    }
}

void SongLine::drawText()
{
    const QSizeF size = label_->bounds().size();
    // Rounded up so that a fraction of a pixel at the edge is not lost: a width of 100.3 points
    // gives 200.6, so 201 pixels.
    const QSize pixels(static_cast<int>(std::ceil(size.width() * songTextScale)),
                       static_cast<int>(std::ceil(size.height() * songTextScale)));
    // Before the first layout the label has no size; clearing the contents also makes
    // layoutParts() draw on its next run.
    if (pixels.isEmpty() || text_.isEmpty()) {
        label_->setContents(QImage());
        return;
    }
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before the text is painted over it.
    image.fill(Qt::transparent);
    // With the ratio set the painter works in points: 368 x 30 pixels are 184 x 15 points to it.
    image.setDevicePixelRatio(songTextScale);
    auto text = StillTextLayer::make();
    QFont font;
    font.setWeight(QFont::Medium);
    text->setFont(font);
    text->setFontSize(songTextSize);
    text->setForegroundColor(labelColor_);
    text->setTruncation(TextTruncation::end);
    text->setString(text_.toStdString());
    // Text layers draw from the top; a line of 11.5 points sits in the 15-point label.
    text->setFrame(QRectF(QPointF(0, 0.5), size));
    QPainter painter(&image);
    LayerPainter::paint(painter, *text, 0);
    // The painter must let go of the image before the label takes it.
    painter.end();
    label_->setContents(image);
}

void SongLine::layoutParts()
{
    const QRect content = contentRect();
    const double w = content.width();
    const double h = content.height();
    bars_->setGeometry(QRectF(content.x(), content.y() + (h - 10) / 2, 11, 10).toRect());
    icon_->setGeometry(QRectF(content.x() - 1, content.y(), 14, h).toRect());
    // The text starts 16 points in, clear of the bars and the symbol, and is centred in height. A
    // content of 200 x 20 gives a label at (16, 2.5) of 184 x 15; below 16 points of width the
    // label is 0 wide, never negative.
    const QRectF labelFrame(16, (h - 15) / 2, std::max(w - 16, 0.0), 15);
    // Drawing is costly next to moving, so a layout with the same frame keeps the picture it has.
    if (labelFrame != label_->frame() || label_->contents().isNull()) {
        label_->setFrame(labelFrame);
        label_->setBounds(QRectF(QPointF(0, 0), labelFrame.size()));
        drawText();
    }
    shimmer_->setFrame(QRectF(QPointF(0, 0), labelFrame.size()));
}

bool SongLine::takesClicks() const
{
    return !isHidden() && style_ == Style::song && onClick_;
}

void SongLine::updateCursor()
{
    if (takesClicks())
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void SongLine::mousePressEvent(QMouseEvent* event)
{
    // An ignored press goes on to the parent widget, and pressed_ stays false so that the release
    // is passed on too.
    if (!takesClicks() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressed_ = true;
    event->accept();
}

void SongLine::mouseReleaseEvent(QMouseEvent* event)
{
    if (!pressed_) {
        event->ignore();
        return;
    }
    // Cleared before the callback runs, so that a menu opened from it finds the press finished.
    pressed_ = false;
    event->accept();
    // Asked again because the style or the callback may have changed between press and release.
    if (takesClicks() && onClick_)
        onClick_(menuAnchorBelow(*this));
}

void SongLine::enterEvent(QEnterEvent* event)
{
    LayerHost::enterEvent(event);
    hovering_ = true;
    updateColors();
}

void SongLine::leaveEvent(QEvent* event)
{
    LayerHost::leaveEvent(event);
    hovering_ = false;
    updateColors();
}

void SongLine::resizeEvent(QResizeEvent* event)
{
    LayerHost::resizeEvent(event);
    layoutParts();
}

} // namespace modernui
