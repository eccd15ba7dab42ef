// Accessibility of the modern controls: every control carries an AccessibleElement (its role,
// label, value and help, and what a press, increment or decrement does), and one factory makes an
// AccessibleControl interface for any widget that carries one.
//
// A slider also gives its number (value, bounds, step) through Qt's value interface, which is
// what AT-SPI publishes; its value text ("+3.0 dB", a clock) stays the Value text, and
// AtSpiValueText publishes that for screen readers.
//
// Roles: check box -> CheckBox, radio button -> RadioButton, button -> Button, pop-up button ->
// ButtonMenu, slider -> Slider, static text -> StaticText, group -> Grouping. A check box or radio
// button is checked while its value is "1". A control may also be expandable (a disclosure, which
// Qt has no role for) and may report itself disabled while its widget stays enabled.
// Thread: main thread only.
#pragma once

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace modernui {

enum class AccessibleRole {
    checkBox,
    radioButton,
    button,
    popUpButton,
    slider,
    staticText,
    group,
};

QAccessible::Role accessibleQtRole(AccessibleRole role);

// Mixed into a control (after its QWidget base); the control keeps it current.
class AccessibleElement {
public:
    virtual ~AccessibleElement() = default;

    AccessibleRole accessibleRole() const { return role_; }
    const QString& accessibleLabel() const { return label_; }
    const QString& accessibleValue() const { return value_; }
    const QString& accessibleHelp() const { return help_; }

    void setAccessibleRole(AccessibleRole role);
    void setAccessibleLabel(const QString& label);
    // Numbers as the platform gives them: 1, 0, 0.5.
    void setAccessibleValue(const QString& value);
    void setAccessibleValue(double value);
    void setAccessibleHelp(const QString& help);
    // None: not expandable; else whether it is expanded.
    const std::optional<bool>& accessibleExpanded() const { return expanded_; }
    void setAccessibleExpanded(std::optional<bool> expanded);
    bool isAccessibleEnabled() const { return enabled_; }
    void setAccessibleEnabled(bool enabled);

    // Each answers whether it did something; an unset action is not offered.
    void setAccessiblePress(std::function<bool()> press) { press_ = std::move(press); }
    void setAccessibleIncrement(std::function<bool()> increment) { increment_ = std::move(increment); }
    void setAccessibleDecrement(std::function<bool()> decrement) { decrement_ = std::move(decrement); }
    const std::function<bool()>& accessiblePress() const { return press_; }
    const std::function<bool()>& accessibleIncrement() const { return increment_; }
    const std::function<bool()>& accessibleDecrement() const { return decrement_; }

    // A slider's number for assistive clients. `set` moves it as the user would.
    struct AccessibleNumber {
        double value = 0;
        double minimum = 0;
        double maximum = 1;
        double step = 0;
    };
    void setAccessibleNumber(std::function<AccessibleNumber()> read, std::function<void(double)> set);
    const std::function<AccessibleNumber()>& accessibleNumber() const { return readNumber_; }
    const std::function<void(double)>& accessibleSetNumber() const { return setNumber_; }

protected:
    // `self` is the control; installs the factory on first use.
    AccessibleElement(QWidget* self, AccessibleRole role, const QString& label = QString());

private:
    void announce(QAccessible::Event event);

    QWidget* self_;
    AccessibleRole role_;
    QString label_;
    QString value_;
    QString help_;
    std::optional<bool> expanded_;
    bool enabled_ = true;
    std::function<bool()> press_;
    std::function<bool()> increment_;
    std::function<bool()> decrement_;
    std::function<AccessibleNumber()> readNumber_;
    std::function<void(double)> setNumber_;
};

// Only slider-role controls with a number offer the value interface.
class AccessibleControl final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    AccessibleControl(QWidget* widget, AccessibleElement& element);

    // Installs the one factory (idempotent).
    static void installFactory();

    QAccessible::Role role() const override;
    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleValueInterface
    QVariant currentValue() const override;
    // A finite number moves the control as a user change; anything else is ignored.
    void setCurrentValue(const QVariant& value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

    const AccessibleElement& element() const { return element_; }

private:
    bool hasNumber() const;

    AccessibleElement& element_;
};

} // namespace modernui
