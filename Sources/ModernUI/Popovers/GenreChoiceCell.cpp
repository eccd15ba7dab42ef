/*
 * Implements the cells that a popover lays out: a base that handles pointer input, accessibility
 * presses, tint, highlight and dimming, and three kinds of cell built on it. The owner places a
 * cell with setFrame(), which runs the subclass's layoutParts(), and hears back through onHover
 * and onActivate. A new item, tint, highlight or window appearance ends in updateColors(), which
 * calls the subclass's recolor(). Subclass constructors create their layers and labels first and
 * run itemChanged() or refresh() last, because those need the parts to exist. Label text is cut to
 * the width of the moment, so it is fitted again after each layout.
 */
#include "ModernUI/Popovers/GenreChoiceCell.hpp"

#include "ModernUI/Components/Layers/PassiveImageView.hpp"
#include "ModernUI/Components/Layers/PassiveLabel.hpp"
#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "ModernUI/Components/Layers/SymbolImages.hpp"
#include "ModernUI/Components/Platform/AppearanceProvider.hpp"
#include "ModernUI/Components/Views/BadgeView.hpp"
#include "ModernUI/Theme/ModernPalette.hpp"
#include "ModernUI/Theme/SystemColors.hpp"
#include "ModernUI/Theme/TintColors.hpp"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace modernui {

namespace {

constexpr double cellDisabledAlpha = 0.4;
// Symbols are drawn at this many pixels per point.
constexpr double cellSymbolScale = 2;

// Sizes are in pixels, not points, so the text keeps its proportion to the fixed pixel layout
// whatever the screen's logical DPI.
QFont cellFont(int size, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(size);
    font.setWeight(weight);
    return font;
}

// Draws the label's text in `color` under `role`. A label that switches between two colours keeps
// both in its palette and only changes role: a new palette costs far more than a repaint.
void setLabelColor(PassiveLabel& label, const QColor& color, QPalette::ColorRole role = QPalette::WindowText)
{
    if (label.palette().color(role) != color) {
        QPalette palette = label.palette();
        palette.setColor(role, color);
        label.setPalette(palette);
    }
    if (label.foregroundRole() != role) {
        label.setForegroundRole(role);
        label.update();
    }
}

// Titles come from data, so the label is forced to plain text; with automatic detection a title
// that contains markup would be rendered as rich text.
PassiveLabel* cellLabel(QWidget* parent, const QString& text, int size, QFont::Weight weight)
{
    auto* label = new PassiveLabel(text, parent);
    label->setFont(cellFont(size, weight));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    return label;
}

// One line, cut at the tail to the label's width.
void setLabelText(PassiveLabel& label, const QString& text)
{
    // The cut depends on the label's current font and width, so both must be set before this runs.
    // The uncut text is kept as a property because the shown text may already have lost its tail.
    const QFontMetricsF metrics(label.font());
    label.setText(metrics.elidedText(text, Qt::ElideRight, std::max(0, label.width())));
    label.setProperty("fullText", text);
}

// Call after a label's geometry changes. It starts from the stored full text, so a label that
// grows gets its lost characters back.
void refitLabel(PassiveLabel& label)
{
    setLabelText(label, label.property("fullText").toString());
}

// Rounds outwards to the smallest whole-pixel rectangle that contains the exact one: x 134.67 with
// width 114.67 ends at 249.33 and becomes 134 to 250, 116 pixels wide.
QRect cellPixels(const QRectF& rect)
{
    return rect.toAlignedRect();
}

double whiteContrast(const RGB& color)
{
    return color.contrast(RGB::white);
}

} // namespace

// MARK: GenreChoiceCell

GenreChoiceCell::GenreChoiceCell(AccessibleRole role, QWidget* parent)
    : LayerHost(parent)
    , AccessibleElement(this, role)
{
    // Assistive technology gets false for a disabled cell, and onActivate is not called. The state
    // is asked at press time through the virtual isChoiceEnabled(), so it follows later item
    // changes.
    setAccessiblePress([this] {
        if (!isChoiceEnabled())
            return false;
        if (onActivate)
            onActivate(*this);
        return true;
    });
    // The provider announces changes for any window, hence the comparison with this cell's own.
    // With the cell as context object, the connection ends when the cell is destroyed.
    connect(&AppearanceProvider::shared(), &AppearanceProvider::appearanceChanged, this,
            [this](QWidget* window, SystemAppearance) {
                if (window == this->window())
                    updateColors();
            });
}

void GenreChoiceCell::setTint(ModernTint tint)
{
    if (tint == tint_)
        return;
    tint_ = tint;
    updateColors();
}

void GenreChoiceCell::setHighlighted(bool highlighted)
{
    if (highlighted == isHighlighted_)
        return;
    isHighlighted_ = highlighted;
    updateColors();
}

// The base holds no item, so a cell without one, such as RecentHeader, ignores the call. That lets
// the popover hand items to cells through the base type.
void GenreChoiceCell::setItem(const GenreChoices::Item&) { }

void GenreChoiceCell::setFrame(const QRectF& frame)
{
    // The exact frame is stored before the rounded geometry is applied, as neighbour searches
    // compare these unrounded values. The layout may run twice for one call, here and from the
    // resize event, so layoutParts() must give the same result when repeated.
    frame_ = frame;
    setGeometry(cellPixels(frame));
    // A widget not yet shown gets its resize event only when it is.
    layoutParts();
}

void GenreChoiceCell::updateColors()
{
    // recolor() is virtual. The constructors of the final classes reach it through itemChanged()
    // or refresh(), when their own override is already in force.
    ++restyles_;
    recolor();
}

QColor GenreChoiceCell::highlightFill(bool dark)
{
    return dark ? QColor::fromRgbF(1, 1, 1, 0.16F) : QColor::fromRgbF(0, 0, 0, 0.10F);
}

// The extra unit and the rounding up keep descenders from being clipped: ascent 11.2 and descent
// 2.9 give 15.1, so the line is 16 high.
double GenreChoiceCell::lineHeight(const QFont& font)
{
    const QFontMetricsF metrics(font);
    return std::ceil(metrics.ascent() + metrics.descent() + 1);
}

bool GenreChoiceCell::isDark() const
{
    return AppearanceProvider::shared().effectiveAppearance(window()) == SystemAppearance::dark;
}

// Called on each recolour of a tile or row, so an unchanged value returns before an effect is
// allocated. At full opacity the effect is removed altogether, because a graphics effect makes Qt
// render the widget through an offscreen pixmap. setGraphicsEffect() takes ownership and deletes
// the effect it replaces.
void GenreChoiceCell::setAlpha(double alpha)
{
    if (alpha == alpha_)
        return;
    alpha_ = alpha;
    if (alpha >= 1) {
        setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(alpha);
    setGraphicsEffect(effect);
}

void GenreChoiceCell::resizeEvent(QResizeEvent* event)
{
    LayerHost::resizeEvent(event);
    layoutParts();
}

void GenreChoiceCell::mousePressEvent(QMouseEvent* event)
{
    // A cell that is practically invisible, or a button other than the left one, passes the press
    // on to the parent. A disabled cell at alpha 0.4 still takes it.
    if (alpha_ <= 0.01 || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Taken, so that a click on a cell never drags the window.
    pressed_ = true;
    event->accept();
}

void GenreChoiceCell::mouseReleaseEvent(QMouseEvent* event)
{
    if (!pressed_) {
        event->ignore();
        return;
    }
    // The flag is cleared before the callback, so code run from onActivate finds the cell at rest.
    // Unlike the accessibility press, this path does not ask isChoiceEnabled(); the receiver has
    // to, as GenrePopover::activate() does. Nothing of the cell is touched after the callback,
    // which may lead to a rebuild of the popover.
    pressed_ = false;
    event->accept();
    // Released outside: the click is cancelled.
    if (rect().contains(event->position().toPoint()) && onActivate)
        onActivate(*this);
}

void GenreChoiceCell::enterEvent(QEnterEvent* event)
{
    LayerHost::enterEvent(event);
    // Reported for disabled cells too: the popover uses that to show the reason a choice is not
    // available.
    if (onHover)
        onHover(*this, true);
}

void GenreChoiceCell::leaveEvent(QEvent* event)
{
    LayerHost::leaveEvent(event);
    if (onHover)
        onHover(*this, false);
}

// MARK: GenreTile

GenreTile::GenreTile(const GenreChoices::Item& item, QWidget* parent)
    : GenreChoiceCell(std::holds_alternative<GenreChoices::Item::Genre>(item.kind) ? AccessibleRole::radioButton
                                                                                   : AccessibleRole::button,
                      parent)
    , item_(item)
    , plate_(StillLayer::make())
    , badge_(StillGradientLayer::make())
    , glyph_(new PassiveImageView(this))
    , label_(cellLabel(this, QString(), 12, QFont::Medium))
{
    // The plate is added before the badge so that the badge is drawn over it. The gradient's start
    // and end share x 0.5, so its colours run vertically.
    plate_->setCornerRadius(8);
    plate_->setCornerCurve(CornerCurve::continuous);
    layer().addSublayer(plate_);
    badge_->setCornerRadius(6);
    badge_->setCornerCurve(CornerCurve::continuous);
    badge_->setMasksToBounds(true);
    badge_->setStartPoint(QPointF(0.5, 0));
    badge_->setEndPoint(QPointF(0.5, 1));
    layer().addSublayer(badge_);
    glyph_->setScaling(PassiveImageView::Scaling::proportionallyDown);
    // The label has no real width yet. The text set here is fitted again when setFrame() runs
    // layoutParts().
    itemChanged();
}

void GenreTile::setItem(const GenreChoices::Item& item)
{
    if (item == item_)
        return;
    // Splits the change by cost. A new kind or title redoes the symbol and text, a new enabled
    // flag, help or note redoes the tooltip, and anything else only recolours. When just isCurrent
    // flips, neither itemChanged() nor describe() runs and the plate simply changes colour.
    const bool sameLook = item.kind == item_.kind && item.title == item_.title;
    const bool sameTip = item.isEnabled == item_.isEnabled && item.help == item_.help && item.note == item_.note;
    item_ = item;
    if (!sameLook) {
        itemChanged();
        return;
    }
    // Only the flags or texts of the tooltip changed: the symbol and the label stay.
    if (!sameTip)
        describe();
    updateColors();
}

void GenreTile::itemChanged()
{
    // std::visit compiles only if each alternative of the kind has an overload, so a new kind of
    // item needs a style here as well.
    struct StyleOf {
        GenreBadgeStyle operator()(const GenreChoices::Item::Genre& genre) const
        {
            return GenreBadgeStyle::genre(genre.key);
        }
        GenreBadgeStyle operator()(const GenreChoices::Item::Favourites&) const
        {
            return GenreBadgeStyle::favourites();
        }
        GenreBadgeStyle operator()(const GenreChoices::Item::Surprise&) const { return GenreBadgeStyle::surprise(); }
        GenreBadgeStyle operator()(const GenreChoices::Item::Recent&) const { return GenreBadgeStyle::genre(""); }
    };
    style_ = std::visit(StyleOf{}, item_.kind);
    // A style may name a symbol that has no image. The fallback note is then drawn, and
    // symbolName_ records what is really shown; if that is missing too, the glyph gets a null
    // image.
    auto image = SymbolImages::image(style_.symbol, 11, QFont::DemiBold, cellSymbolScale);
    symbolName_ = style_.symbol;
    if (!image) {
        symbolName_ = "music.note";
        image = SymbolImages::image(symbolName_, 11, QFont::DemiBold, cellSymbolScale);
    }
    glyph_->setImage(image.value_or(QImage()), true);
    setLabelText(*label_, QString::fromStdString(item_.title));
    setAccessibleLabel(QString::fromStdString(item_.title));
    describe();
    updateColors();
}

void GenreTile::describe()
{
    // An enabled tile explains itself with its help, a disabled one with its note. When the chosen
    // text is absent the tooltip becomes empty, which also clears one left from the previous
    // state.
    const std::optional<std::string>& tip = item_.isEnabled ? item_.help : item_.note;
    const QString tooltip = tip ? QString::fromStdString(*tip) : QString();
    if (tooltip != toolTip())
        setToolTip(tooltip);
    setAccessibleHelp(tooltip);
    setAccessibleEnabled(item_.isEnabled);
}

QColor GenreTile::labelColor() const
{
    // The current tile draws its label under another palette role than the rest, so the colour
    // must be read through the role in force.
    return label_->palette().color(label_->foregroundRole());
}

void GenreTile::layoutParts()
{
    const QRectF bounds(QPointF(0, 0), QSizeF(contentRect().size()));
    plate_->setFrame(bounds);
    // In a tile 30 high the 20-pixel badge starts at y 5, and the glyph is inset by 2 on each side
    // to 16 by 16. The label begins at 31 and leaves 3 at the right, so a tile 116 wide gives it
    // 82; the lower limit of 0 covers a tile narrower than 34.
    const QRectF badge(5, std::floor((bounds.height() - 20) / 2), 20, 20);
    badge_->setFrame(badge);
    glyph_->setGeometry(cellPixels(badge.adjusted(2, 2, -2, -2)));
    const double line = lineHeight(label_->font());
    label_->setGeometry(
        cellPixels(QRectF(31, std::floor((bounds.height() - line) / 2), std::max(0.0, bounds.width() - 34), line)));
    refitLabel(*label_);
    updateColors();
}

void GenreTile::recolor()
{
    const bool dark = isDark();
    const RGB accent = modernui::accent(tint(), dark);
    // The current tile is filled with the accent and lightened by 14 percent white while
    // highlighted. The label is white if the accent has a contrast of at least 2.2 with white,
    // otherwise nearly black. That test uses the plain accent, not the lightened fill, so the text
    // colour does not flip on hover.
    if (item_.isCurrent) {
        const RGB fill = isHighlighted() ? accent.mixed(RGB::white, 0.14) : accent;
        plate_->setBackgroundColor(fill.cgColor());
        setLabelColor(*label_,
                      whiteContrast(accent) >= 2.2 ? QColor::fromRgbF(1, 1, 1, 1)
                                                   : QColor::fromRgbF(0.1F, 0.1F, 0.1F, 1),
                      QPalette::HighlightedText);
        badge_->setBorderWidth(1);
        badge_->setBorderColor(QColor::fromRgbF(1, 1, 1, 0.6F));
    } else {
        // The highlight doubles the fill: 0.08 becomes 0.16 on dark and 0.05 becomes 0.10 on
        // light, the same strengths as highlightFill().
        const double level = isHighlighted() ? 2 : 1;
        plate_->setBackgroundColor(dark ? QColor::fromRgbF(1, 1, 1, static_cast<float>(0.08 * level))
                                        : QColor::fromRgbF(0, 0, 0, static_cast<float>(0.05 * level)));
        setLabelColor(*label_, SystemColors::resolve(SystemColor::label,
                                                     dark ? SystemAppearance::dark : SystemAppearance::light));
        badge_->setBorderWidth(0.5);
        badge_->setBorderColor(QColor::fromRgbF(0, 0, 0, 0.12F));
    }
    std::vector<QColor> colors;
    for (const RGB& color : style_.colors)
        colors.push_back(color.cgColor());
    badge_->setColors(std::move(colors));
    glyph_->setContentTint(style_.glyph.cgColor());
    setAlpha(item_.isEnabled ? 1.0 : cellDisabledAlpha);
    setAccessibleValue(item_.isCurrent ? 1.0 : 0.0);
}

// MARK: RecentHeader

RecentHeader::RecentHeader(QWidget* parent)
    : GenreChoiceCell(AccessibleRole::button, parent)
    , plate_(StillLayer::make())
    , label_(cellLabel(this, QString(), 11, QFont::DemiBold))
    , empty_(cellLabel(this, QString(), 11, QFont::Medium))
    , chevron_(new PassiveImageView(this))
{
    plate_->setCornerRadius(6);
    plate_->setCornerCurve(CornerCurve::continuous);
    layer().addSublayer(plate_);
    empty_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The texts are passed as pointer and length, so they need no terminating zero.
    setLabelText(*label_, QString::fromUtf8(GenreChoices::recentTitle.data(), GenreChoices::recentTitle.size()));
    setLabelText(*empty_, QString::fromUtf8(GenreChoices::nothingRecent.data(), GenreChoices::nothingRecent.size()));
    chevron_->setScaling(PassiveImageView::Scaling::none);
    setAccessibleLabel(QString::fromUtf8(GenreChoices::recentTitle.data(), GenreChoices::recentTitle.size()));
    refresh();
}

void RecentHeader::setExpanded(bool expanded)
{
    if (expanded == isExpanded_)
        return;
    isExpanded_ = expanded;
    refresh();
}

void RecentHeader::setEmpty(bool empty)
{
    if (empty == isEmpty_)
        return;
    isEmpty_ = empty;
    refresh();
}

void RecentHeader::refresh()
{
    // The chevron and the "empty" text share the right edge, so exactly one of them shows. An
    // empty header also loses its tooltip and is reported as disabled, in line with
    // isChoiceEnabled().
    chevronSymbol_ = isExpanded_ ? "chevron.down" : "chevron.right";
    chevron_->setImage(SymbolImages::image(chevronSymbol_, 9, QFont::Bold, cellSymbolScale).value_or(QImage()), true);
    chevron_->setVisible(!isEmpty_);
    empty_->setVisible(isEmpty_);
    setToolTip(isEmpty_      ? QString()
               : isExpanded_ ? QStringLiteral("Hide the streams played lately")
                             : QStringLiteral("Show the streams played lately"));
    setAccessibleEnabled(!isEmpty_);
    setAccessibleExpanded(isExpanded_);
    setAccessibleValue(isExpanded_ ? 1.0 : 0.0);
    updateColors();
}

void RecentHeader::recolor()
{
    const bool dark = isDark();
    const SystemAppearance look = dark ? SystemAppearance::dark : SystemAppearance::light;
    // An empty header does nothing when clicked, so it gets no highlight fill either, even if it
    // is marked as highlighted.
    plate_->setBackgroundColor(isHighlighted() && !isEmpty_ ? highlightFill(dark) : QColor::fromRgbF(0, 0, 0, 0));
    setLabelColor(*label_, SystemColors::resolve(SystemColor::secondaryLabel, look));
    setLabelColor(*empty_, SystemColors::resolve(SystemColor::tertiaryLabel, look));
    chevron_->setContentTint(SystemColors::resolve(SystemColor::secondaryLabel, look));
}

void RecentHeader::layoutParts()
{
    const QRectF bounds(QPointF(0, 0), QSizeF(contentRect().size()));
    plate_->setFrame(bounds);
    const double line = lineHeight(label_->font());
    const double y = std::floor((bounds.height() - line) / 2);
    label_->setGeometry(cellPixels(QRectF(6, y, 160, line)));
    // At a width of 364 this text spans 198 to 358 and the chevron 344 to 358. They overlap, which
    // is why refresh() never shows both.
    empty_->setGeometry(cellPixels(QRectF(bounds.width() - 166, y, 160, line)));
    refitLabel(*label_);
    refitLabel(*empty_);
    chevron_->setGeometry(cellPixels(QRectF(bounds.width() - 20, 0, 14, bounds.height())));
}

// MARK: RecentRow

RecentRow::RecentRow(const GenreChoices::Item& item, QWidget* parent)
    : GenreChoiceCell(AccessibleRole::button, parent)
    , item_(item)
    , plate_(StillLayer::make())
    , badge_(new BadgeView(this))
    , label_(cellLabel(this, QString(), 12, QFont::Normal))
{
    plate_->setCornerRadius(6);
    plate_->setCornerCurve(CornerCurve::continuous);
    layer().addSublayer(plate_);
    badge_->setCompact(true);
    badge_->update();
    label_->raise();
    itemChanged();
}

void RecentRow::setItem(const GenreChoices::Item& item)
{
    if (item == item_)
        return;
    item_ = item;
    itemChanged();
}

void RecentRow::itemChanged()
{
    const auto* recent = std::get_if<GenreChoices::Item::Recent>(&item_.kind);
    // The badge needs both a recent entry and a known source; with either missing it is hidden.
    if (recent && recent->source) {
        badge_->setKind(BadgeView::Kind::source(*recent->source));
        badge_->update();
        badge_->setVisible(true);
    } else {
        badge_->setVisible(false);
    }
    setLabelText(*label_, QString::fromStdString(item_.title));
    // Without a help text the tooltip repeats the title, so a name cut short in the row can still
    // be read in full.
    setToolTip(QString::fromStdString(item_.help.value_or(item_.title)));
    setAccessibleLabel(QString::fromStdString(item_.title));
    setAccessibleEnabled(item_.isEnabled);
    updateColors();
    // Must follow the change of the badge's visibility, because the label's left edge and width
    // depend on it.
    layoutParts();
}

void RecentRow::recolor()
{
    const bool dark = isDark();
    const SystemAppearance look = dark ? SystemAppearance::dark : SystemAppearance::light;
    plate_->setBackgroundColor(isHighlighted() ? highlightFill(dark) : QColor::fromRgbF(0, 0, 0, 0));
    badge_->apply(ModernPalette(ModernTints{tint(), {}}, look));
    badge_->update();
    setLabelColor(*label_, SystemColors::resolve(SystemColor::label, look));
    setAlpha(item_.isEnabled ? 1.0 : cellDisabledAlpha);
}

void RecentRow::layoutParts()
{
    const QRectF bounds(QPointF(0, 0), QSizeF(contentRect().size()));
    plate_->setFrame(bounds);
    badge_->setGeometry(cellPixels(QRectF(6, std::floor((bounds.height() - 16) / 2), 30, 16)));
    // isHidden() asks for the badge's own state; isVisible() would also be false while the popover
    // is not on screen. With a badge the label starts at 46, that is 6 + 30 + a gap of 10. A row
    // 364 wide then gives it 312, or 352 without a badge.
    const double x = badge_->isHidden() ? 6 : 46;
    const double line = lineHeight(label_->font());
    label_->setGeometry(
        cellPixels(QRectF(x, std::floor((bounds.height() - line) / 2), std::max(0.0, bounds.width() - x - 6), line)));
    refitLabel(*label_);
}

} // namespace modernui
