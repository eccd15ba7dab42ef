// The modern window's three window buttons in place of a title bar: close (red), minimise (yellow)
// and mini player (green), 12-point discs at x 0, 20 and 40. They are faded out until the host card
// shows them (setShown), and pass clicks through while faded out. With the pointer over them
// (their bounds enlarged by 4 points, seen through an event filter on the parent, which gets hover
// events for it) small dark glyphs fade in. A release presses the light whose centre is nearest in
// x, wherever it happens; the callbacks are the host's. The colours are fixed.
//
// Assistive technology sees one button per light (LightElement): "Close", "Minimize" and "Mini
// Player", each with the press action.
// Never takes focus. Thread: main thread only.
#pragma once

#include "ModernUI/Components/Layers/LayerHost.hpp"
#include "ModernUI/Components/Layers/StillLayer.hpp"

#include <QAccessibleInterface>
#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <array>
#include <functional>
#include <memory>

namespace modernui {

class WindowLights final : public LayerHost {
    Q_OBJECT
public:
    enum class Light {
        close,
        minimize,
        mini,
    };
    static constexpr std::array<Light, 3> allLights{Light::close, Light::minimize, Light::mini};

    // The disc's fill, and its 0.5-point stroke (the fill at 0.78 of its brightness, alpha 0.6).
    static QColor fillColor(Light light);
    static QColor strokeColor(Light light);
    // "Close", "Minimize", "Mini Player".
    static QString title(Light light);
    // The light's 12 x 12 square in the view.
    static QRectF frame(Light light);
    // The light whose centre is nearest to x; ties go to the earlier light.
    static Light nearest(double x);

    explicit WindowLights(QWidget* parent = nullptr);
    ~WindowLights() override;

    void setOnClose(std::function<void()> handler) { onClose_ = std::move(handler); }
    void setOnMinimize(std::function<void()> handler) { onMinimize_ = std::move(handler); }
    void setOnMini(std::function<void()> handler) { onMini_ = std::move(handler); }

    // Fades the lights in over 0.18 s or out over 0.3 s; nothing when already so. (Not
    // QWidget::setVisible, which Qt calls itself when the parent is shown.)
    void setShown(bool visible);
    bool isShown() const { return isShown_; }

    // Calls the light's callback, if one is set.
    void press(Light light);

    // Whether the pointer is over the lights (the glyphs fade to 1).
    bool glyphsShown() const { return glyphsShown_; }

    const StillShapeLayer& disc(Light light) const;
    const StillShapeLayer& glyph(Light light) const;

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void watchParent();
    void setGlyphs(bool visible);
    void trackPointer(QPointF point);

    std::function<void()> onClose_;
    std::function<void()> onMinimize_;
    std::function<void()> onMini_;
    std::array<std::shared_ptr<StillShapeLayer>, 3> discs_;
    std::array<std::shared_ptr<StillShapeLayer>, 3> glyphs_;
    QPointer<QWidget> watched_;
    bool isShown_ = false;
    bool glyphsShown_ = false;
};

// One light for assistive technology: a button with the light's title. It holds the lights weakly.
class LightElement final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    LightElement(WindowLights::Light light, WindowLights* lights);

    WindowLights::Light light() const { return light_; }
    // Presses the light; false once the lights are gone.
    bool press();

    bool isValid() const override;
    QObject* object() const override;
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString& text) override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

private:
    WindowLights::Light light_;
    QPointer<WindowLights> lights_;
};

} // namespace modernui
