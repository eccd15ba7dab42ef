/*
 * Fills, lays out and colours one station row, in two widgets with separate state. The cell takes
 * a station, a current flag and a palette in whatever order they come, and each setter recomputes
 * what depends on it; changes to text or title weight end in layoutCell(), which also runs on
 * resize. The row view keeps its own flags and palette for the wash behind the cell and passes
 * neither on, so a caller sets the current state and the palette on both. Until a palette arrives
 * the cell uses system colours and the wash stays unpainted.
 */
#include "ModernUI/Cards/StationCell.hpp"

#include "ModernUI/Components/Layers/PassiveLabel.hpp"
#include "ModernUI/Components/Platform/AppearanceProvider.hpp"
#include "ModernUI/Components/Views/BadgeView.hpp"
#include "ModernUI/Components/Views/PlayingBars.hpp"
#include "ModernUI/Theme/SystemColors.hpp"

#include <QFont>
#include <QFontMetricsF>
#include <QPalette>
#include <QResizeEvent>
#include <QStringList>

#include <cmath>

namespace modernui {

namespace {

QFont stationFont(int pixels, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

void stationTextColor(QLabel& label, const QColor& color)
{
    QPalette colours = label.palette();
    colours.setColor(QPalette::WindowText, color);
    label.setPalette(colours);
}

// One line, cut at the tail to the label's width.
void stationElide(QLabel& label, const QString& text)
{
    // Font and width are read at this moment, so both must be final before the call.
    const QString shown = QFontMetricsF(label.font()).elidedText(text, Qt::ElideRight, label.width());
    label.setText(shown);
}

QRect stationRect(double x, double y, double w, double h)
{
    // A negative size becomes 0: the title's w - 122 would go below zero in a cell narrower than
    // 122.
    return QRect(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
                 static_cast<int>(std::lround(std::max(0.0, w))), static_cast<int>(std::lround(std::max(0.0, h))));
}

} // namespace

// --- StationCell.

StationCell::StationCell(QWidget* parent)
    : QWidget(parent)
    , AccessibleElement(this, AccessibleRole::staticText)
    , badge_(new BadgeView(this))
    , bars_(new PlayingBars(this))
    , title_(new PassiveLabel(QString(), this))
    , subtitle_(new PassiveLabel(QString(), this))
    , duration_(new PassiveLabel(QString(), this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    badge_->setCompact(true);
    bars_->hide();
    title_->setFont(stationFont(13, QFont::Medium));
    subtitle_->setFont(stationFont(11, QFont::Normal));
    duration_->setFont(stationFont(11, QFont::Medium));
    duration_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const SystemAppearance appearance = AppearanceProvider::shared().effectiveAppearance(this);
    stationTextColor(*subtitle_, SystemColors::resolve(SystemColor::secondaryLabel, appearance));
    stationTextColor(*duration_, SystemColors::resolve(SystemColor::tertiaryLabel, appearance));
    recolourTitle();
}

StationCell::~StationCell() = default;

void StationCell::configure(const ModernPlayerState::Station& station)
{
    // The current flag survives a new station, so configure() and setCurrent() may come in either
    // order.
    station_ = station;
    if (station.tag) {
        badge_->setKind(BadgeView::Kind::source(*station.tag));
        badge_->update();
        // The bars take the badge's place on the current row, so a new tag must not bring the
        // badge back there.
        badge_->setHidden(isCurrent_);
    } else {
        badge_->hide();
    }
    titleText_ = QString::fromStdString(station.title);
    subtitleText_ = QString::fromStdString(station.subtitle);
    subtitle_->setHidden(subtitleText_.isEmpty());
    const QString clock =
        station.duration ? QString::fromStdString(ModernPlayerState::clock(*station.duration)) : QStringLiteral("LIVE");
    duration_->setText(clock);
    QStringList parts;
    // Empty parts are dropped so that no stray commas are read out: title "A" without subtitle,
    // tag or duration gives "A, live".
    for (const QString& part :
         {titleText_, subtitleText_,
          station.tag ? QString::fromUtf8(name(*station.tag).data(), static_cast<qsizetype>(name(*station.tag).size()))
                      : QString(),
          station.duration ? clock : QStringLiteral("live")}) {
        if (!part.isEmpty())
            parts << part;
    }
    setAccessibleLabel(parts.join(QStringLiteral(", ")));
    layoutCell();
}

void StationCell::setCurrent(bool current, bool playing)
{
    isCurrent_ = current;
    bars_->setHidden(!current);
    const bool animating = current && playing;
    if (animating != bars_->isAnimating()) {
        bars_->setAnimating(animating);
        bars_->update();
    }
    // Before the first configure() there is no station, so the badge stays hidden even on a row
    // that is not current.
    badge_->setHidden(current || !station_ || !station_->tag);
    // The weight changes here, and with it the text's width, so the layout that cuts the title has
    // to follow.
    recolourTitle();
    layoutCell();
}

void StationCell::apply(const ModernPalette& palette)
{
    palette_ = palette;
    badge_->apply(palette);
    badge_->update();
    bars_->setColor(palette.accent);
    stationTextColor(*subtitle_, palette.secondaryLabel());
    stationTextColor(*duration_, palette.tertiaryLabel());
    recolourTitle();
}

QColor StationCell::titleColor() const
{
    if (!isCurrent_) {
        if (palette_)
            return palette_->label();
        return SystemColors::resolve(SystemColor::label, AppearanceProvider::shared().effectiveAppearance(this));
    }
    if (palette_)
        return palette_->accent.cgColor();
    return SystemColors::resolve(SystemColor::controlAccent, AppearanceProvider::shared().effectiveAppearance(this));
}

void StationCell::recolourTitle()
{
    title_->setFont(stationFont(13, isCurrent_ ? QFont::DemiBold : QFont::Medium));
    stationTextColor(*title_, titleColor());
}

void StationCell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutCell();
}

void StationCell::layoutCell()
{
    const double h = height();
    const double w = width();
    badge_->setGeometry(stationRect(14, (h - 16) / 2, 30, 16));
    // The widget is larger than its drawing by the overhang; adding it keeps the 16 by 14 bars
    // centred on x = 29, like the badge.
    bars_->setGeometry(stationRect(21, (h - 14) / 2, 16, 14).marginsAdded(bars_->overhang()));
    // isHidden() reads the subtitle's own flag, so the choice also holds while the list is off
    // screen. At height 44 two lines put the title at 6 to 23 and the subtitle at 23 to 38; a lone
    // title starts at 14.
    const bool twoLines = !subtitle_->isHidden();
    title_->setGeometry(stationRect(54, twoLines ? h / 2 - 16 : (h - 17) / 2, w - 122, 17));
    subtitle_->setGeometry(stationRect(54, h / 2 + 1, w - 122, 15));
    // At width 300 the title ends at 54 + 178 = 232, just where the duration starts, and 14 remain
    // at the right edge.
    duration_->setGeometry(stationRect(w - 68, (h - 15) / 2, 54, 15));
    // Cutting starts from the stored full texts, not the labels' own, so a widened cell gets its
    // lost letters back.
    stationElide(*title_, titleText_);
    stationElide(*subtitle_, subtitleText_);
}

// --- StationRowView.

StationRowView::StationRowView(QWidget* parent)
    : LayerHost(parent)
    , wash_(StillLayer::make())
    , cell_(new StationCell(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    wash_->setCornerRadius(11);
    wash_->setCornerCurve(CornerCurve::continuous);
    layer().addSublayer(wash_);
}

void StationRowView::setCurrent(bool current)
{
    if (current == isCurrent_)
        return;
    isCurrent_ = current;
    updateWash();
}

void StationRowView::setHovered(bool hovered)
{
    if (hovered == isHovered_)
        return;
    isHovered_ = hovered;
    updateWash();
}

void StationRowView::setSelected(bool selected)
{
    isSelected_ = selected;
    updateWash();
}

void StationRowView::updateWash()
{
    // setPalette() only stores the palette, so updateWash() must be called after it for the new
    // colours to show.
    if (!palette_)
        return;
    const bool dark = palette_->isDark;
    // Current wins over selected, and selected over hovered.
    if (isCurrent_) {
        const ModernTint tint = palette_->tints[TintArea::window];
        if (tint == ModernTint::clear) {
            wash_->setBorderWidth(1);
            wash_->setBorderColor(QColor::fromRgbF(1, 1, 1, dark ? 0.18F : 0.55F));
            wash_->setBackgroundColor(QColor::fromRgbF(1, 1, 1, dark ? 0.14F : 0.4F));
        } else {
            wash_->setBorderWidth(0);
            wash_->setBorderColor(QColor());
            wash_->setBackgroundColor(palette_->accent.cgColor(dark ? 0.24 : 0.16));
        }
        return;
    }
    // The layer keeps its last values, so the border of a formerly current row has to be cleared
    // here.
    wash_->setBorderWidth(0);
    wash_->setBorderColor(QColor());
    if (isSelected_)
        wash_->setBackgroundColor(dark ? QColor::fromRgbF(1, 1, 1, 0.17F) : QColor::fromRgbF(0, 0, 0, 0.12F));
    else if (isHovered_)
        wash_->setBackgroundColor(dark ? QColor::fromRgbF(1, 1, 1, 0.1F) : QColor::fromRgbF(0, 0, 0, 0.065F));
    else
        wash_->setBackgroundColor(QColor());
}

void StationRowView::resizeEvent(QResizeEvent* event)
{
    LayerHost::resizeEvent(event);
    const QRect bounds = contentRect();
    // The wash is inset by 4 at each side while the cell fills the whole content: at width 300 it
    // spans 4 to 296.
    wash_->setFrame(QRectF(bounds).adjusted(4, 0, -4, 0));
    cell_->setGeometry(bounds);
}

} // namespace modernui
