/*
 * Shows three round window buttons in a strip that fades in and out, with glyphs that appear while
 * the pointer is near. Clicks and accessibility presses both end in WindowLights::press, which
 * calls the owner's handler for that light. Pointer movement comes from the view's own events and
 * from an event filter on its parent, and both lead to setGlyphs. For assistive technology a
 * factory wraps the view in a grouping interface with one button interface per light. frame is the
 * shared geometry for drawing, hit-testing and the accessible rectangles.
 */
#include "ModernUI/Components/Controls/WindowLights.hpp"

#include "ModernUI/Model/ModernTheme.hpp"
#include "ModernUI/Motion/Animation.hpp"
#include "ModernUI/Motion/MediaClock.hpp"
#include "ModernUI/Motion/Motion.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCursor>
#include <QEvent>
#include <QHoverEvent>
#include <QMouseEvent>

#include <cmath>
#include <cstdint>

namespace modernui {

namespace {

constexpr double lightSize = 12;
// Measured from left edge to left edge, so discs 12 wide leave gaps of 8 and the frames start at
// 0, 20 and 40.
constexpr double lightSpacing = 20;
constexpr double lightStrokeWidth = 0.5;
constexpr double lightStrokeBrightness = 0.78;
constexpr double lightStrokeAlpha = 0.6;
constexpr double lightGlyphAlpha = 0.55;
constexpr double lightGlyphWidth = 1.2;
constexpr double lightHoverReach = 4;
constexpr double lightsShowSeconds = 0.18;
constexpr double lightsHideSeconds = 0.3;
constexpr double lightGlyphSeconds = 0.12;

// The enumerator's value serves both as array slot and as column in frame, so the values must stay
// 0 to 2 in step with the three-element arrays.
std::size_t lightIndex(WindowLights::Light light)
{
    return static_cast<std::size_t>(light);
}

std::uint32_t lightHex(WindowLights::Light light)
{
    switch (light) {
    case WindowLights::Light::close:
        return 0xFF5F57;
    case WindowLights::Light::minimize:
        return 0xFEBC2E;
    case WindowLights::Light::mini:
        break;
    }
    return 0x28C840;
}

// Points are in the coordinates of the whole strip, not of one light, so the glyph layers need no
// offset. The numbers are tied to the disc centres (6, 6), (26, 6) and (46, 6) and must be changed
// along with lightSize, lightSpacing or the order of the lights.
ScenePath lightGlyphPath(WindowLights::Light light)
{
    ScenePath path;
    switch (light) {
    case WindowLights::Light::close:
        path.moveTo(QPointF(2.6, 2.6));
        path.addLineTo(QPointF(9.4, 9.4));
        path.moveTo(QPointF(9.4, 2.6));
        path.addLineTo(QPointF(2.6, 9.4));
        break;
    case WindowLights::Light::minimize:
        path.moveTo(QPointF(22.2, 6));
        path.addLineTo(QPointF(29.8, 6));
        break;
    case WindowLights::Light::mini: {
        // Two triangles that mirror each other through the disc centre (46, 6): 45.3 and 46.7 both
        // lie 0.7 from 46, which leaves a diagonal gap between them.
        const QPointF topLeft[] = {{45.3, 5.3}, {41.1, 5.3}, {45.3, 1.1}};
        const QPointF bottomRight[] = {{46.7, 6.7}, {50.9, 6.7}, {46.7, 10.9}};
        path.addLines(topLeft);
        path.closeSubpath();
        path.addLines(bottomRight);
        path.closeSubpath();
        break;
    }
    }
    return path;
}

// eventFilter treats each type accepted here that it has no case for as the pointer leaving, so a
// type added here needs its own case there.
bool isLightsPointerEvent(QEvent::Type type)
{
    return type == QEvent::HoverEnter || type == QEvent::HoverMove || type == QEvent::MouseMove
           || type == QEvent::HoverLeave || type == QEvent::Leave;
}

// The lights view for assistive technology: not an element itself, only the parent of the three
// light buttons (made once per interface, which Qt keeps while the view lives).
class WindowLightsAccessible final : public QAccessibleWidget {
public:
    explicit WindowLightsAccessible(WindowLights* lights)
        : QAccessibleWidget(lights, QAccessible::Grouping)
    {
        // The lights are not widgets, so Qt would not create interfaces for them by itself.
        // Registering hands each one to Qt's cache, and only the id is kept here.
        for (WindowLights::Light light : WindowLights::allLights)
            ids_[lightIndex(light)] = QAccessible::registerAccessibleInterface(new LightElement(light, lights));
    }
    ~WindowLightsAccessible() override
    {
        // The cache would otherwise keep the registered buttons after their parent interface is
        // gone.
        for (QAccessible::Id id : ids_)
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return static_cast<int>(ids_.size()); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        return QAccessible::accessibleInterface(ids_[static_cast<std::size_t>(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (std::size_t i = 0; i < ids_.size(); ++i) {
            if (QAccessible::accessibleInterface(ids_[i]) == child)
                return static_cast<int>(i);
        }
        return -1;
    }
    // Takes screen coordinates, which is what LightElement::rect returns. The gaps between the
    // discs belong to no child, unlike mouse clicks, which go to the nearest light.
    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface* face = child(i);
            if (face && face->rect().contains(x, y))
                return face;
        }
        return nullptr;
    }

private:
    std::array<QAccessible::Id, 3> ids_{};
};

QAccessibleInterface* windowLightsAccessibleFactory(const QString&, QObject* object)
{
    if (auto* lights = qobject_cast<WindowLights*>(object))
        return new WindowLightsAccessible(lights);
    // Null tells Qt to go on to the other factories, so other widgets keep their usual interfaces.
    return nullptr;
}

void installWindowLightsAccessibleFactory()
{
    // A function-local static is initialised once, so creating more views does not install the
    // factory again.
    static const bool installed = [] {
        QAccessible::installFactory(windowLightsAccessibleFactory);
        return true;
    }();
    (void)installed;
}

} // namespace

QColor WindowLights::fillColor(Light light)
{
    return RGB::fromHex(lightHex(light)).cgColor();
}

// Derived from the same hex value as the fill, so a changed light colour carries over to its rim.
QColor WindowLights::strokeColor(Light light)
{
    return RGB::fromHex(lightHex(light)).adjusted(0, 1, lightStrokeBrightness).cgColor(lightStrokeAlpha);
}

QString WindowLights::title(Light light)
{
    switch (light) {
    case Light::close:
        return QStringLiteral("Close");
    case Light::minimize:
        return QStringLiteral("Minimize");
    case Light::mini:
        break;
    }
    return QStringLiteral("Mini Player");
}

QRectF WindowLights::frame(Light light)
{
    return QRectF(lightSpacing * static_cast<double>(lightIndex(light)), 0, lightSize, lightSize);
}

// Only x counts, and a gap is split halfway between two centres, so a click between discs still
// reaches a light. With centres at 6 and 26, x = 15 gives close and x = 17 gives minimize; at 16
// the strict comparison keeps the earlier light.
WindowLights::Light WindowLights::nearest(double x)
{
    Light best = Light::close;
    double distance = std::abs(x - frame(best).center().x());
    for (Light light : allLights) {
        const double d = std::abs(x - frame(light).center().x());
        if (d < distance) {
            best = light;
            distance = d;
        }
    }
    return best;
}

WindowLights::WindowLights(QWidget* parent)
    : LayerHost(parent)
{
    installWindowLightsAccessibleFactory();
    for (Light light : allLights) {
        auto disc = StillShapeLayer::make();
        ScenePath path;
        // The stroke straddles the path, half of 0.5 on each side. Insetting by 0.25 makes the
        // ellipse 11.5 wide, and with the stroke the disc fills its 12 wide frame exactly.
        path.addEllipse(frame(light).adjusted(0.25, 0.25, -0.25, -0.25));
        disc->setPath(path);
        disc->setFillColor(fillColor(light));
        disc->setStrokeColor(strokeColor(light));
        disc->setLineWidth(lightStrokeWidth);
        layer().addSublayer(disc);
        discs_[lightIndex(light)] = disc;
    }
    // A second loop, so that all glyph layers are added after the discs and lie above them.
    for (Light light : allLights) {
        auto glyph = StillShapeLayer::make();
        glyph->setPath(lightGlyphPath(light));
        const QColor ink = QColor::fromRgbF(0, 0, 0, static_cast<float>(lightGlyphAlpha));
        glyph->setStrokeColor(ink);
        glyph->setLineCap(LineCap::round);
        // The triangles are filled shapes without a stroke; the cross and the bar are open lines
        // that have only a stroke.
        if (light == Light::mini) {
            glyph->setFillColor(ink);
            glyph->setLineWidth(0);
        } else {
            glyph->setFillColor(QColor());
            glyph->setLineWidth(lightGlyphWidth);
        }
        glyph->setOpacity(0);
        layer().addSublayer(glyph);
        glyphs_[lightIndex(light)] = glyph;
    }
    // The lights start out invisible and let clicks through, the same pair of settings that
    // setShown switches together.
    layer().setOpacity(0);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(sizeHint());
    // Events sent while the base class was being constructed could not reach this class's event(),
    // so the first parent is picked up here.
    watchParent();
}

// The parent can outlive the lights, so the filter that watchParent installed on it is taken off.
WindowLights::~WindowLights()
{
    if (watched_)
        watched_->removeEventFilter(this);
}

QSize WindowLights::sizeHint() const
{
    // The right edge of the last light is 40 + 12 = 52, giving 52 by 12.
    return QSize(static_cast<int>(frame(Light::mini).right()), static_cast<int>(lightSize));
}

const StillShapeLayer& WindowLights::disc(Light light) const
{
    return *discs_[lightIndex(light)];
}

const StillShapeLayer& WindowLights::glyph(Light light) const
{
    return *glyphs_[lightIndex(light)];
}

void WindowLights::setShown(bool visible)
{
    if (visible == isShown_)
        return;
    isShown_ = visible;
    // Takes effect at once, not when the fade ends: lights that are fading out already let clicks
    // through to what lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents, !visible);
    const double now = MediaClock::shared().now();
    // The opacity on screen is read before the new value is set, so reversing a running fade
    // continues from the visible level without a jump. The layer then holds the end value, which
    // remains once the animation is over.
    const double from = layer().presented("opacity", layer().opacity(), now);
    const double to = visible ? 1 : 0;
    layer().setOpacity(to);
    layer().addAnimation("opacity", BasicAnimation(from, to, visible ? lightsShowSeconds : lightsHideSeconds));
}

void WindowLights::press(Light light)
{
    const std::function<void()>* handler = nullptr;
    switch (light) {
    case Light::close:
        handler = &onClose_;
        break;
    case Light::minimize:
        handler = &onMinimize_;
        break;
    case Light::mini:
        handler = &onMini_;
        break;
    }
    // A light whose handler was not set does nothing when pressed.
    if (handler && *handler)
        (*handler)();
}

void WindowLights::setGlyphs(bool visible)
{
    if (visible == glyphsShown_)
        return;
    glyphsShown_ = visible;
    const double now = MediaClock::shared().now();
    const double to = visible ? 1 : 0;
    // All three glyphs change together, whichever light the pointer is near. As in setShown, each
    // starts from its visible opacity.
    for (const auto& glyph : glyphs_) {
        const double from = glyph->presented("opacity", glyph->opacity(), now);
        glyph->setOpacity(to);
        glyph->addAnimation("opacity", BasicAnimation(from, to, lightGlyphSeconds, Motion::easeOut()));
    }
}

// Expects a point in the view's own coordinates, which may be negative. At 52 by 12 the glyphs
// show for x from -4 to 56 and y from -4 to 16.
void WindowLights::trackPointer(QPointF point)
{
    const QRectF reach = QRectF(rect()).adjusted(-lightHoverReach, -lightHoverReach, lightHoverReach, lightHoverReach);
    setGlyphs(reach.contains(point));
}

// Moves the event filter from the old parent to the current one. The constructor and each
// ParentChange event call it; if the parent is the same, nothing is done, and a null parent only
// drops the old filter.
void WindowLights::watchParent()
{
    QWidget* parent = parentWidget();
    if (parent == watched_)
        return;
    if (watched_)
        watched_->removeEventFilter(this);
    watched_ = parent;
    if (parent) {
        // The parent reports the pointer around the lights, where they see nothing themselves.
        parent->setAttribute(Qt::WA_Hover);
        parent->installEventFilter(this);
    }
}

bool WindowLights::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
        watchParent();
        break;
    case QEvent::Enter:
        setGlyphs(true);
        break;
    case QEvent::Leave:
        // Leaving the view does not yet mean leaving the margin around it, so the cursor's
        // position decides whether the glyphs stay.
        trackPointer(mapFromGlobal(QCursor::pos()));
        break;
    default:
        break;
    }
    return LayerHost::event(event);
}

bool WindowLights::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == watched_ && isLightsPointerEvent(event->type())) {
        switch (event->type()) {
        case QEvent::HoverEnter:
        case QEvent::HoverMove:
            // Positions arrive in the parent's coordinates and must be mapped into the view before
            // they are compared with its rectangle.
            trackPointer(mapFrom(watched_, static_cast<QHoverEvent*>(event)->position()));
            break;
        case QEvent::MouseMove:
            trackPointer(mapFrom(watched_, static_cast<QMouseEvent*>(event)->position()));
            break;
        default: // the pointer left the parent
            setGlyphs(false);
            break;
        }
    }
    // The parent's events are only observed here and are passed on to the base class, so the
    // parent still handles them.
    return LayerHost::eventFilter(watched, event);
}

void WindowLights::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void WindowLights::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}

void WindowLights::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::LeftButton)
        press(nearest(event->position().x()));
}

LightElement::LightElement(WindowLights::Light light, WindowLights* lights)
    : light_(light)
    , lights_(lights)
{
}

bool LightElement::press()
{
    // An accessibility client may still hold this interface when the view is gone. Methods that
    // need the view test it first; without it press fails, isValid is false and rect is empty.
    if (!lights_)
        return false;
    lights_->press(light_);
    return true;
}

bool LightElement::isValid() const
{
    return !lights_.isNull();
}

QObject* LightElement::object() const
{
    // A light has no QObject of its own; clients reach the view through parent().
    return nullptr;
}

QWindow* LightElement::window() const
{
    return lights_ && lights_->window() ? lights_->window()->windowHandle() : nullptr;
}

QAccessibleInterface* LightElement::parent() const
{
    return lights_ ? QAccessible::queryAccessibleInterface(lights_.data()) : nullptr;
}

QAccessibleInterface* LightElement::child(int) const
{
    return nullptr;
}

int LightElement::childCount() const
{
    return 0;
}

int LightElement::indexOfChild(const QAccessibleInterface*) const
{
    return -1;
}

QAccessibleInterface* LightElement::childAt(int, int) const
{
    return nullptr;
}

QString LightElement::text(QAccessible::Text t) const
{
    return t == QAccessible::Name ? WindowLights::title(light_) : QString();
}

// Names come from WindowLights::title and cannot be changed by a client.
void LightElement::setText(QAccessible::Text, const QString&) { }

QRect LightElement::rect() const
{
    if (!lights_)
        return QRect();
    // The strip's frame is shifted to the screen: with the view at (100, 50), minimize at (20, 0)
    // is reported at (120, 50), 12 by 12.
    const QRect local = WindowLights::frame(light_).toAlignedRect();
    return QRect(lights_->mapToGlobal(local.topLeft()), local.size());
}

QAccessible::Role LightElement::role() const
{
    return QAccessible::Button;
}

QAccessible::State LightElement::state() const
{
    return QAccessible::State();
}

void* LightElement::interface_cast(QAccessible::InterfaceType type)
{
    // Qt finds the press action through this call. The cast to the exact interface type matters
    // because the result travels as void*, and with several base classes the address of that base
    // can differ from this.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
}

QStringList LightElement::actionNames() const
{
    return {QAccessibleActionInterface::pressAction()};
}

void LightElement::doAction(const QString& actionName)
{
    // Action names other than the one listed in actionNames are ignored.
    if (actionName == QAccessibleActionInterface::pressAction())
        press();
}

QStringList LightElement::keyBindingsForAction(const QString&) const
{
    return {};
}

} // namespace modernui
