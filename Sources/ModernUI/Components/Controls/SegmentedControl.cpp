/*
 * Lays out, paints and hit-tests a row of exclusive segments in one widget. No geometry is stored:
 * widths computes it from the current size, font and content, segmentRect sums it up, and
 * painting, tool tips and clicks all read it from there, so they agree. A press remembers its
 * segment and the release selects it if the pointer is still on the same one. Setters that change
 * the look only store the value and ask for a repaint.
 */
#include "ModernUI/Components/Controls/SegmentedControl.hpp"

#include "ModernUI/Components/Layers/SymbolImages.hpp"
#include "ModernUI/Components/Platform/AppearanceProvider.hpp"
#include "ModernUI/Theme/SystemColors.hpp"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <numeric>

namespace modernui {

namespace {

constexpr double segmentPadding = 10;
constexpr double segmentInset = 2;

} // namespace

SegmentedControl::SegmentedControl(std::vector<Segment> segments, QWidget* parent)
    : QWidget(parent)
    , segments_(std::move(segments))
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void SegmentedControl::setImage(int index, const QImage& image, bool isTemplate)
{
    // An index outside the row is ignored, whereas segment() throws for one because it uses at().
    if (index < 0 || index >= count())
        return;
    Segment& segment = segments_[static_cast<std::size_t>(index)];
    if (segment.image == image && segment.isTemplate == isTemplate)
        return;
    segment.image = image;
    segment.isTemplate = isTemplate;
    update();
}

void SegmentedControl::setToolTip(int index, const QString& toolTip)
{
    if (index >= 0 && index < count())
        segments_[static_cast<std::size_t>(index)].toolTip = toolTip;
}

// Any index outside the row becomes -1 first, so clearing an already empty selection returns
// without a repaint. No signal is sent from here, so an owner can mirror its state without a loop.
void SegmentedControl::setSelectedIndex(int index)
{
    const int selected = index >= 0 && index < count() ? index : -1;
    if (selected == selected_)
        return;
    selected_ = selected;
    update();
}

void SegmentedControl::setDistribution(Distribution distribution)
{
    distribution_ = distribution;
    update();
}

void SegmentedControl::setSmall(bool small)
{
    small_ = small;
    update();
}

QFont SegmentedControl::segmentFont() const
{
    QFont font = this->font();
    font.setPixelSize(small_ ? 11 : 13);
    font.setWeight(QFont::Medium);
    return font;
}

// Returns one width per segment, adding up to the control's width. The equal split is computed
// first and is the answer for fillEqually; the empty check keeps it from dividing by zero.
std::vector<double> SegmentedControl::widths() const
{
    const double total = std::max(0, width());
    std::vector<double> result(segments_.size(), segments_.empty() ? 0 : total / static_cast<double>(count()));
    if (distribution_ == Distribution::fillEqually || segments_.empty())
        return result;
    const QFontMetricsF metrics(segmentFont());
    std::vector<double> natural;
    for (const Segment& segment : segments_) {
        const double image = segment.image.isNull() ? 0 : segment.image.deviceIndependentSize().width();
        const double gap = image > 0 && !segment.title.isEmpty() ? 4 : 0;
        // An image and a title both count here, as paintEvent draws both. A 30 wide title with a
        // 16 wide image needs 30 + 16 + 4 + 20 = 70.
        natural.push_back(metrics.horizontalAdvance(segment.title) + image + gap + 2 * segmentPadding);
    }
    const double sum = std::accumulate(natural.begin(), natural.end(), 0.0);
    // Natural widths are scaled both up and down to fill the control: 40 and 60 in a control 200
    // wide become 80 and 120.
    for (std::size_t i = 0; i < natural.size(); ++i)
        result[i] = sum > 0 ? total * natural[i] / sum : result[i];
    return result;
}

QRectF SegmentedControl::segmentRect(int index) const
{
    const std::vector<double> w = widths();
    double x = 0;
    for (int i = 0; i < index && i < count(); ++i)
        x += w[static_cast<std::size_t>(i)];
    if (index < 0 || index >= count())
        return QRectF();
    return QRectF(x, 0, w[static_cast<std::size_t>(index)], height());
}

// A point on the border of two segments belongs to the left one, because QRectF::contains includes
// the edges and the scan runs from the left. With no segments the last line gives -1, the same
// answer as for a point outside.
int SegmentedControl::segmentAt(QPointF point) const
{
    if (!rect().contains(point.toPoint()))
        return -1;
    for (int i = 0; i < count(); ++i) {
        if (segmentRect(i).contains(point))
            return i;
    }
    return count() - 1;
}

bool SegmentedControl::isDark() const
{
    return AppearanceProvider::shared().effectiveAppearance(window()) == SystemAppearance::dark;
}

bool SegmentedControl::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int index = segmentAt(help->pos());
        // The segment's rectangle goes along with the text, so Qt hides the tip once the pointer
        // leaves that segment. A segment without a tip hides the one still showing from its
        // neighbour.
        if (index >= 0 && !segment(index).toolTip.isEmpty())
            QToolTip::showText(help->globalPos(), segment(index).toolTip, this, segmentRect(index).toRect());
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void SegmentedControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDark();
    const SystemAppearance look = dark ? SystemAppearance::dark : SystemAppearance::light;
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = std::min(7.0, bounds.height() / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 15));
    painter.drawRoundedRect(bounds, radius, radius);
    const QColor text = SystemColors::resolve(SystemColor::label, look);
    painter.setFont(segmentFont());
    for (int i = 0; i < count(); ++i) {
        const QRectF area = segmentRect(i);
        if (i == selected_) {
            const QRectF plate = area.adjusted(segmentInset, segmentInset, -segmentInset, -segmentInset);
            // The pen must be cleared again, since the previous segment may have left the divider
            // or text pen set, which would outline the plate.
            painter.setPen(Qt::NoPen);
            painter.setBrush(dark ? QColor(255, 255, 255, 56) : QColor(255, 255, 255));
            // Taking the inset off the outer radius keeps the two curves parallel: 7 outside gives
            // 5 for the plate.
            const double r = std::max(0.0, radius - segmentInset);
            // A divider stands at a segment's left edge only when neither neighbour is selected.
            // With four segments and index 1 selected, only the one between 2 and 3 is drawn.
            painter.drawRoundedRect(plate, r, r);
        } else if (i > 0 && i - 1 != selected_) {
            painter.setPen(QPen(dark ? QColor(255, 255, 255, 36) : QColor(0, 0, 0, 30), 1));
            painter.drawLine(QPointF(area.left(), area.top() + 5), QPointF(area.left(), area.bottom() - 5));
        }
        const Segment& segment = segments_[static_cast<std::size_t>(i)];
        // An image leads the title; with no title it is centred.
        const QFontMetricsF metrics(painter.font());
        const QSizeF imageSize = segment.image.isNull() ? QSizeF() : segment.image.deviceIndependentSize();
        const double gap = imageSize.isEmpty() || segment.title.isEmpty() ? 0 : 4;
        // The title gives way, never the image: in a segment 100 wide with a 16 wide image it is
        // elided to 100 - 4 - 16 - 4 = 76.
        const QString title = metrics.elidedText(segment.title, Qt::ElideRight,
                                                 std::max(0.0, area.width() - 4 - imageSize.width() - gap));
        const double contentWidth = imageSize.width() + gap + (title.isEmpty() ? 0 : metrics.horizontalAdvance(title));
        // Image, gap and title are centred as one block. In a segment from 0 to 100, a 16 wide
        // image and a 30 wide title make 50, so the image starts at 25 and the title at 45.
        double x = area.center().x() - contentWidth / 2;
        if (!imageSize.isEmpty()) {
            // Tinting happens at paint time, so a template follows the appearance without being
            // set again.
            const QImage shown = segment.isTemplate ? SymbolImages::tinted(segment.image, text) : segment.image;
            painter.drawImage(QRectF(QPointF(x, area.center().y() - imageSize.height() / 2), imageSize), shown);
            x += imageSize.width() + gap;
        }
        if (!title.isEmpty()) {
            painter.setPen(text);
            painter.drawText(QRectF(x, area.top(), area.right() - x, area.height()), Qt::AlignLeft | Qt::AlignVCenter,
                             title);
        }
    }
}

void SegmentedControl::mousePressEvent(QMouseEvent* event)
{
    // Ignoring other buttons lets Qt pass those presses on to the parent widget.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressed_ = segmentAt(event->position());
    event->accept();
}

void SegmentedControl::mouseReleaseEvent(QMouseEvent* event)
{
    // The remembered press is cleared before any return, so it cannot pair with a later release.
    const int pressed = std::exchange(pressed_, -1);
    event->accept();
    if (pressed < 0 || segmentAt(event->position()) != pressed || pressed == selected_)
        return;
    // The selection is stored before the signal, so a slot that reads selectedIndex() gets the new
    // value.
    selected_ = pressed;
    update();
    Q_EMIT selectionChanged(pressed);
}

} // namespace modernui
