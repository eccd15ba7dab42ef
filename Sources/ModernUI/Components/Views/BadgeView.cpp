/*
 * Turns a kind, a compact flag and a palette into a tinted background, a coloured label and a dot.
 * Each setter stores its value and calls update, which does nothing until a palette is there, then
 * sets the colours and ends in layoutContent. The label's text can lag behind: textWaits_ marks it
 * as due, and the show or paint event has setLabelText fill it in and lays out again.
 */
#include "ModernUI/Components/Views/BadgeView.hpp"

#include "ModernUI/Components/Layers/PassiveLabel.hpp"
#include "ModernUI/Motion/Motion.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPalette>

#include <cmath>
#include <limits>

namespace modernui {

namespace {

constexpr double badgeDotSize = 5;
constexpr double badgeKern = 0.6;
// The dot's opacity animation: its pulse.
constexpr const char* badgePulseKey = "opacity";

QFont badgeFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(10); // 9.5 points, the nearest whole pixel size
    font.setWeight(QFont::Bold);
    return font;
}

} // namespace

BadgeView::BadgeView(QWidget* parent)
    : LayerHost(parent)
    , AccessibleElement(this, AccessibleRole::staticText)
    , label_(new PassiveLabel(QString(), this))
    , background_(StillLayer::make())
    , dot_(StillLayer::make())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    background_->setCornerCurve(CornerCurve::continuous);
    // Half the side as radius makes the 5 by 5 square a circle.
    dot_->setCornerRadius(badgeDotSize / 2);
    layer().addSublayer(background_);
    layer().addSublayer(dot_);
    label_->setFont(badgeFont());
    // The letter spacing arrives as an HTML span from kernedText, which plain text would show as
    // markup.
    label_->setTextFormat(Qt::RichText);
    label_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
}

BadgeView::~BadgeView() = default;

void BadgeView::setKind(Kind kind)
{
    kind_ = kind;
    update();
}

void BadgeView::setCompact(bool compact)
{
    compact_ = compact;
    update();
}

void BadgeView::apply(const ModernPalette& palette)
{
    palette_ = palette;
    update();
}

RGB BadgeView::color(ModernPlayerState::SourceTag source, bool dark)
{
    switch (source) {
    case ModernPlayerState::SourceTag::youtube:
        return RGB::fromHex(dark ? 0xFF6B6B : 0xD92D2D);
    case ModernPlayerState::SourceTag::soundcloud:
        return RGB::fromHex(dark ? 0xFF9A4D : 0xE0620F);
    case ModernPlayerState::SourceTag::mixcloud:
        return RGB::fromHex(dark ? 0x8FA2FF : 0x4D5FD6);
    case ModernPlayerState::SourceTag::radio:
        return RGB::fromHex(dark ? 0x6FD6A8 : 0x16915C);
    }
    return RGB::white;
}

RGB BadgeView::liveColor(bool dark)
{
    return RGB::fromHex(dark ? 0xFF5A5F : 0xE5383B);
}

QString BadgeView::text(const Kind& kind, bool compact)
{
    // Live is tested first because its tag is empty and must not be dereferenced below.
    if (kind.isLive())
        return QStringLiteral("LIVE");
    if (compact)
        return QString::fromUtf8(toString(*kind.tag));
    return QString::fromUtf8(name(*kind.tag)).toUpper();
}

// "LIVE" becomes a spaced span of "LIV" followed by a bare "E". A gap after the last letter would
// count towards the width and push the centred text 0.3 pixels to the left. Both parts are escaped
// because the label reads them as HTML.
QString BadgeView::kernedText(const QString& text)
{
    if (text.size() <= 1)
        return text.toHtmlEscaped();
    // The last character, whole (a surrogate pair counts as one).
    const qsizetype last =
        text.size() >= 2 && text.at(text.size() - 1).isLowSurrogate() ? text.size() - 2 : text.size() - 1;
    return QStringLiteral("<span style=\"letter-spacing:%1px\">%2</span>%3")
        .arg(badgeKern)
        .arg(text.left(last).toHtmlEscaped(), text.mid(last).toHtmlEscaped());
}

void BadgeView::update()
{
    if (!palette_)
        return;
    const bool dark = palette_->isDark;
    RGB colour;
    if (kind_.isLive()) {
        colour = liveColor(dark);
        dot_->setHidden(false);
        dot_->setBackgroundColor(colour.cgColor());
        // A pulse already running is left alone, so a change of palette or text does not start it
        // again from full opacity.
        if (!dot_->animations().has(badgePulseKey) && !MotionPreference::reduceMotion()) {
            BasicAnimation pulse(1.0, 0.25, 0.9, Motion::easeInOut());
            pulse.autoreverses = true;
            pulse.repeatCount = std::numeric_limits<double>::infinity();
            dot_->addAnimation(badgePulseKey, pulse);
        }
    } else {
        colour = color(*kind_.tag, dark);
        dot_->setHidden(true);
        dot_->removeAllAnimations();
    }
    const QString shown = text(kind_, compact_);
    QPalette colours = label_->palette();
    colours.setColor(QPalette::WindowText, colour.cgColor());
    label_->setPalette(colours);
    background_->setBackgroundColor(colour.cgColor(dark ? 0.2 : 0.12));
    // Assistive technology gets the plain text at once, even while the drawn label still waits.
    setAccessibleLabel(shown);
    textWaits_ = drawingCanWait();
    if (!textWaits_)
        setLabelText();
    layoutContent();
}

void BadgeView::setLabelText()
{
    // Must be cleared before the layoutContent call that follows, which otherwise returns without
    // placing the label.
    textWaits_ = false;
    label_->setText(kernedText(text(kind_, compact_)));
}

void BadgeView::resizeEvent(QResizeEvent* event)
{
    LayerHost::resizeEvent(event);
    layoutContent();
}

void BadgeView::showEvent(QShowEvent* event)
{
    LayerHost::showEvent(event);
    // Asked again because a show need not end the wait; if it does not, the paint event fills the
    // text in.
    if (textWaits_ && !drawingCanWait()) {
        setLabelText();
        layoutContent();
    }
}

void BadgeView::paintEvent(QPaintEvent* event)
{
    // A grab paints a badge that was never shown.
    if (textWaits_) {
        setLabelText();
        layoutContent();
    }
    LayerHost::paintEvent(event);
}

void BadgeView::layoutContent()
{
    const QSizeF size = QSizeF(contentRect().size());
    background_->setFrame(QRectF(QPointF(0, 0), size));
    background_->setCornerRadius(5);
    double x = 0;
    if (!dot_->isHidden()) {
        dot_->setFrame(QRectF(6, (size.height() - badgeDotSize) / 2, badgeDotSize, badgeDotSize));
        // The label is centred in what lies right of 9, so its middle sits 4.5 right of the
        // badge's, making room for the dot.
        x = 9;
    }
    // The label's place needs its font's metrics, which wait with its text.
    if (textWaits_)
        return;
    // Rounded up so that no line is cut: in a badge 18 high, text 12.3 tall gets 13 and starts at
    // 2, the floor of 2.5.
    const double t = std::ceil(QFontMetricsF(label_->font()).height());
    label_->setGeometry(QRectF(x, std::floor((size.height() - t) / 2), size.width() - x, t).toRect());
}

} // namespace modernui
