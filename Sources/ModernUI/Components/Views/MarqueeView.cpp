/*
 * Measures a line of text, draws it into an image and lets layer animations slide that image, so
 * movement needs no new text drawing. Setters, resizes, shows, screen changes and appearance
 * changes lead to build(), which picks scrolling, ellipsis or plain text and then calls
 * updateAnimation() for the mask and both animations. While drawing can wait, build() only marks
 * the strip as due and paintEvent() draws it. paintEvent() also records the offset it showed,
 * which tickArea() compares to skip frames in which nothing moved.
 */
#include "ModernUI/Components/Views/MarqueeView.hpp"

#include "Core/Graphemes.hpp"
#include "ModernUI/Components/Platform/AppearanceProvider.hpp"
#include "ModernUI/Components/Chrome/DragSurface.hpp"
#include "ModernUI/Motion/Animation.hpp"
#include "ModernUI/Motion/MediaClock.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"
#include "ModernUI/Theme/SystemColors.hpp"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace modernui {

namespace {

// Adding, removing and reading the presented offset must all use this same key; otherwise
// tickArea() and paintEvent() would miss the running slide.
constexpr const char* marqueeScrollKey = "position.x";

QFont marqueeDefaultFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(16);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

MarqueeView::MarqueeView(QWidget* parent)
    : LayerHost(parent)
    , AccessibleElement(this, AccessibleRole::staticText)
    , font_(marqueeDefaultFont())
    , strip_(StillLayer::make())
    , fade_(StillGradientLayer::make())
    , dragSurface_(new DragSurface(this))
{
    layer().setMasksToBounds(true);
    // With the anchor at the top left, the layer's position is its left edge, so an x of 0 is the
    // resting place and negative values slide the text left.
    strip_->setAnchorPoint(QPointF(0, 0));
    strip_->setContentsGravity(ContentsGravity::topLeft);
    layer().addSublayer(strip_);
    fade_->setStartPoint(QPointF(0, 0.5));
    fade_->setEndPoint(QPointF(1, 0.5));
    // The signal names the widget whose appearance changed, so changes of other windows are
    // ignored here.
    connect(&AppearanceProvider::shared(), &AppearanceProvider::appearanceChanged, this,
            [this](QWidget* changed, SystemAppearance) {
                if (changed == window())
                    rebuild();
            });
}

MarqueeView::~MarqueeView() = default;

void MarqueeView::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    rebuild();
}

// The font is not part of Key, so rebuildIfNeeded() could not notice this change; hence the direct
// rebuild. The same holds for the text colour.
void MarqueeView::setFont(const QFont& font)
{
    font_ = font;
    rebuild();
}

void MarqueeView::setTextColor(std::optional<QColor> color)
{
    textColor_ = std::move(color);
    rebuild();
}

void MarqueeView::setScrolling(bool scrolling)
{
    if (scrolling == isScrolling_)
        return;
    // The image stays as it is; only the animations are added or removed. Switched off, the strip
    // falls back to its position of 0, the start of the text.
    isScrolling_ = scrolling;
    updateAnimation();
}

double MarqueeView::backingScale() const
{
    if (const QWindow* handle = window()->windowHandle())
        return handle->devicePixelRatio();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return screen->devicePixelRatio();
    return 2;
}

SystemAppearance MarqueeView::appearance() const
{
    return AppearanceProvider::shared().effectiveAppearance(window());
}

QColor MarqueeView::resolvedColor() const
{
    return textColor_ ? *textColor_ : SystemColors::resolve(SystemColor::label, appearance());
}

MarqueeView::Key MarqueeView::currentKey() const
{
    return Key{static_cast<double>(contentRect().width()), backingScale(), appearance(), text_};
}

void MarqueeView::rebuildIfNeeded()
{
    // An empty builtFor_ means nothing is drawn yet or a drawing was put off, and it counts as out
    // of date.
    if (builtFor_ && *builtFor_ == currentKey())
        return;
    rebuild();
}

// The longest run of whole grapheme clusters from the start that is at most `maxWidth` wide.
QString MarqueeView::fittingText(double maxWidth) const
{
    // Binary search over the number of clusters: low always fits, starting from the empty prefix,
    // and high is the largest count still possible. If not even the first cluster fits, the result
    // is empty.
    const QFontMetricsF metrics(font_);
    const std::string utf8 = text_.toStdString();
    const std::vector<std::string_view> clusters = core::Graphemes::split(utf8);
    const auto prefix = [&](std::size_t count) {
        // The clusters are views into utf8, so the distance from its start plus the last cluster's
        // size gives the prefix length in bytes. utf8 must therefore outlive them.
        const std::size_t bytes = count == 0 ? 0
                                             : static_cast<std::size_t>(clusters[count - 1].data() - utf8.data())
                                                   + clusters[count - 1].size();
        return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(bytes));
    };
    std::size_t low = 0;
    std::size_t high = clusters.size();
    while (low < high) {
        // Rounding up is needed for the loop to end: with low 3 and high 4 the middle is 4, while
        // rounding down would give 3 and leave low unchanged.
        const std::size_t middle = low + (high - low + 1) / 2;
        if (std::ceil(metrics.horizontalAdvance(prefix(middle))) <= maxWidth)
            low = middle;
        else
            high = middle - 1;
    }
    return prefix(low);
}

void MarqueeView::rebuild()
{
    build(false);
}

void MarqueeView::build(bool evenHidden)
{
    setAccessibleValue(text_);
    setToolTip(QString());
    const QRect bounds = contentRect();
    dragSurface_->setGeometry(bounds);
    const double width = bounds.width();
    // Without a width there is nothing to lay out, so the strip and its key stay as they were.
    if (!(width > 0))
        return;
    // Clearing the key makes the next rebuildIfNeeded() try again, and stripWaits_ makes
    // paintEvent() draw if a paint comes first. evenHidden skips this delay.
    if (!evenHidden && drawingCanWait()) {
        builtFor_.reset();
        stripWaits_ = true;
        return;
    }
    stripWaits_ = false;
    const double height = bounds.height();
    const double s = backingScale();
    builtFor_ = Key{width, s, appearance(), text_};
    ++rebuildCount_;

    const QFontMetricsF metrics(font_);
    drawnText_ = text_;
    // The tolerance is measured against the text's own width: a text 0.3 points too wide is cut
    // with an ellipsis instead of scrolling.
    const double measured = metrics.horizontalAdvance(drawnText_);
    textWidth_ = std::ceil(measured);
    scrolls_ = !MotionPreference::reduceMotion() && width + tolerance < measured;
    // Two copies and the gap must fit the strip's pixels.
    const double widest = (std::floor(maxStripPixels / s) - gap) / 2;
    // At scale 2 the strip may be 8192 points wide, so widest is (8192 - 44) / 2 = 4074, and two
    // copies of 4074 plus the gap give exactly 16384 pixels.
    if (scrolls_ && textWidth_ > widest) {
        drawnText_ = fittingText(widest);
        textWidth_ = std::ceil(metrics.horizontalAdvance(drawnText_));
    }
    double stripWidth = 0;
    QString shown = drawnText_;
    if (scrolls_) {
        stripWidth = 2 * textWidth_ + gap;
    } else if (textWidth_ > width) {
        shown = metrics.elidedText(text_, Qt::ElideRight, width);
        stripWidth = width;
        setToolTip(text_);
    } else {
        // At least one point, so that an empty text still gives a valid image.
        stripWidth = std::max(textWidth_, 1.0);
    }

    // The limits are checked in doubles before the casts to int. The height limit keeps 4 bytes
    // per pixel within an int: at 16384 pixels wide, up to 32767 rows pass. If a check fails the
    // image stays null and the strip is given no picture.
    const double pixelWidth = std::ceil(s * stripWidth);
    const double pixelHeight = std::ceil(s * height);
    QImage image;
    if (pixelWidth >= 1 && pixelHeight >= 1 && pixelWidth <= maxStripPixels
        && pixelHeight <= std::numeric_limits<int>::max() / 4 / pixelWidth)
        image =
            QImage(static_cast<int>(pixelWidth), static_cast<int>(pixelHeight), QImage::Format_ARGB32_Premultiplied);
    if (!image.isNull()) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // From here on the painter works in points, and the image holds s pixels for each.
        painter.scale(s, s);
        painter.setFont(font_);
        painter.setPen(resolvedColor());
        const double textHeight = std::ceil(metrics.height());
        // Rounded down to a whole point: a height of 24 and a text height of 19 give 2, not 2.5.
        const double y = std::floor((height - textHeight) / 2);
        const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
        if (scrolls_) {
            painter.drawText(QRectF(0, y, textWidth_ + 1, textHeight), flags, drawnText_);
            // The second copy starts one full travel to the right of the first. When the strip has
            // moved by that travel, this copy stands where the first began, and the jump back to 0
            // can't be seen.
            painter.drawText(QRectF(textWidth_ + gap, y, textWidth_ + 1, textHeight), flags, drawnText_);
        } else {
            painter.drawText(QRectF(0, y, stripWidth, textHeight), flags, shown);
        }
    }
    strip_->setContents(image);
    strip_->setContentsScale(s);
    strip_->setBounds(QRectF(0, 0, stripWidth, height));
    strip_->setPosition(QPointF(0, 0));
    // Must come after the measuring above, as it reads scrolls_ and textWidth_.
    updateAnimation();
}

void MarqueeView::updateAnimation()
{
    // Under the keys "scroll" (the strip's x) and "edges" (the mask's locations).
    strip_->removeAnimation(marqueeScrollKey);
    fade_->removeAnimation("locations");
    const double width = contentRect().width();
    // textWidth_ comes from the last build but the width is read now, and a text cut to the strip
    // limit may be narrower than a very wide view, so the overflow is tested again.
    if (!scrolls_ || MotionPreference::reduceMotion() || !(width > 0) || textWidth_ <= width + tolerance) {
        layer().setMask(nullptr);
        return;
    }
    fade_->setFrame(QRectF(0, 0, width, contentRect().height()));
    // The fade as a fraction of the width: 16 / 400 = 0.04 at 400 points, while 16 / 100 = 0.16 is
    // capped at 0.1, or 10 points.
    const double f = width <= 1 ? 0.1 : std::min(edgeFade / width, 0.1);
    const QColor clear(0, 0, 0, 0);
    const QColor black(0, 0, 0);
    fade_->setColors({clear, black, black, clear});
    // At rest the first two stops coincide at 0, so there is no fade on the left and the first
    // letters are fully visible; only the right edge fades.
    const std::vector<double> rest{0, 0, 1 - f, 1};
    fade_->setLocations(rest);
    layer().setMask(fade_);
    if (!isScrolling_)
        return;

    // For a text of 300 points the travel is 344, the cycle 344 / 30 + 2.4 = 13.87 s and p about
    // 0.173. The offset stays 0 until p, then runs evenly to -344.
    const double travel = textWidth_ + gap;
    const double cycle = travel / speed + pause;
    const double p = pause / cycle;
    KeyframeAnimation scroll;
    const double offsets[] = {0, 0, -travel};
    scroll.setKeyframes(offsets);
    scroll.keyTimes = {0, p, 1};
    scroll.duration = cycle;
    scroll.repeatCount = std::numeric_limits<double>::infinity();
    strip_->addAnimation(marqueeScrollKey, std::move(scroll));

    const std::vector<double> moving{0, f, 1 - f, 1};
    // The left fade opens and closes in 0.35 s, about 0.025 of a 13.87 s cycle. The cap at a
    // quarter of the moving part keeps p + u below 1 - u, so the key times stay in order.
    const double u = std::min((1 - p) * 0.25, 0.35 / cycle);
    KeyframeAnimation edges;
    edges.setKeyframes(std::vector<AnimatedValue>{numberArray(rest), numberArray(rest), numberArray(moving),
                                                  numberArray(moving), numberArray(rest)});
    // Uses the same p and duration as the slide: the left fade appears just after the text starts
    // to move and is gone again when the cycle ends at the resting look.
    edges.keyTimes = {0, p, p + u, 1 - u, 1};
    edges.duration = cycle;
    edges.repeatCount = std::numeric_limits<double>::infinity();
    fade_->addAnimation("locations", std::move(edges));
}

QRegion MarqueeView::tickArea() const
{
    // While the strip rests (the pause of each cycle) the edges rest too: nothing to repaint.
    const double offset = strip_->presented(marqueeScrollKey, strip_->position().x(), MediaClock::shared().now());
    return paintedOffset_ == offset ? QRegion() : animationFrameArea();
}

void MarqueeView::paintEvent(QPaintEvent* event)
{
    // A grab of a view that was never shown.
    if (stripWaits_)
        build(true);
    LayerHost::paintEvent(event);
    // A paint of a part leaves the rest as an earlier offset drew it.
    const double offset = strip_->presented(marqueeScrollKey, strip_->position().x(), MediaClock::shared().now());
    // An empty paintedOffset_ equals no offset, so after a partial paint at a new offset the next
    // tickArea() asks for the full animation area.
    if ((QRegion(rect()) - event->region()).isEmpty())
        paintedOffset_ = offset;
    else if (paintedOffset_ != offset)
        paintedOffset_.reset();
}

void MarqueeView::resizeEvent(QResizeEvent* event)
{
    LayerHost::resizeEvent(event);
    // Set here as well because rebuildIfNeeded() doesn't reach build() when the key is unchanged.
    dragSurface_->setGeometry(contentRect());
    rebuildIfNeeded();
}

void MarqueeView::showEvent(QShowEvent* event)
{
    LayerHost::showEvent(event);
    QWindow* handle = window()->windowHandle();
    if (handle != watchedWindow_) {
        // The view may have moved to another window, so the old connection is dropped before the
        // new one is made. Another screen can bring another scale, which needs a new image.
        disconnect(screenWatch_);
        watchedWindow_ = handle;
        if (handle)
            screenWatch_ = connect(handle, &QWindow::screenChanged, this, [this] { rebuild(); });
    }
    // A strip drawn before the window existed is kept when the window has its scale and look.
    rebuildIfNeeded();
}

} // namespace modernui
