// One accessibility child per clickable control of a skinned window, and the view's own
// interface. Roles and labels come from fixed tables; values and actions go through the view,
// which performs them exactly as a pointer would. Only sliders offer the value interface (and so
// Increase and Decrease); check boxes report through their checked state. Main thread only.
//
// The "skin.<role>.<control>" identifier is for scripts and tests, not speech: it is the element's
// identifier(), never one of its texts (Qt 6.4 has no identifier text, and screen readers speak the
// description).
#pragma once

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QPointer>

#include <array>
#include <string>
#include <string_view>

#include "SkinKit/Image/IntGeometry.hpp"
#include "SkinKit/Render/Control.hpp"

namespace skinui {

class SkinView;

class SkinAccessibilityElement final : public QAccessibleInterface,
                                       public QAccessibleActionInterface,
                                       public QAccessibleValueInterface {
public:
    static constexpr std::array<std::string_view, 10> bandNames{"60 Hz", "170 Hz", "310 Hz", "600 Hz", "1 kHz",
                                                                "3 kHz", "6 kHz",  "12 kHz", "14 kHz", "16 kHz"};

    SkinAccessibilityElement(skinkit::Control control, skinkit::IntRect rect, SkinView* view);

    skinkit::Control control() const { return control_; }
    skinkit::IntRect skinRect() const { return rect_; }
    // "skin.main.play": how automation and tests find the control.
    const std::string& identifier() const { return identifier_; }

    static QAccessible::Role role(skinkit::Control control);
    static std::string label(skinkit::Control control);

    // The element's own actions; a missing view answers false.
    bool performPress();
    bool performIncrement();
    bool performDecrement();
    bool performShowMenu();

    // QAccessibleInterface
    bool isValid() const override;
    QObject* object() const override;
    QWindow* window() const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString& text) override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleActionInterface
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

    // QAccessibleValueInterface
    QVariant currentValue() const override;
    void setCurrentValue(const QVariant& value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

private:
    skinkit::Control control_;
    skinkit::IntRect rect_;
    QPointer<SkinView> view_;
    std::string identifier_;
};

// The view: a group labelled after its window, whose children are the elements.
class SkinViewAccessible final : public QAccessibleWidget {
public:
    explicit SkinViewAccessible(SkinView* view);

    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QString text(QAccessible::Text t) const override;

    // Installs the factory that gives every SkinView this interface; idempotent.
    static void install();

private:
    SkinView* skinView() const;
};

} // namespace skinui
