/*
 * Gives custom-drawn controls their accessibility interface. A control's element stores what it
 * wants to say and notifies Qt of changes to label, value, help, expansion and enabled state; the
 * interface made by the factory keeps no copy and reads the element whenever a client asks.
 * Requests go the other way, from the interface into the callbacks the control has set.
 * Constructing an element installs the factory, so it is in place before the control can be
 * queried.
 */
#include "ModernUI/Components/Controls/AccessibleControl.hpp"

#include "Core/Numbers.hpp"
#include "ModernUI/Components/Controls/AtSpiValueText.hpp"

#include <QAccessibleValueChangeEvent>

#include <cmath>

namespace modernui {

namespace {

QAccessibleInterface* modernControlAccessibleFactory(const QString&, QObject* object)
{
    // Null leaves the object to other factories and to Qt's own handling. The dynamic_cast goes
    // sideways from the widget base to the element mixed in beside it, so controls need no
    // registration by class name. Qt's accessibility cache takes ownership of the returned
    // interface.
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (auto* element = dynamic_cast<AccessibleElement*>(widget))
        return new AccessibleControl(widget, *element);
    return nullptr;
}

} // namespace

QAccessible::Role accessibleQtRole(AccessibleRole role)
{
    switch (role) {
    case AccessibleRole::checkBox:
        return QAccessible::CheckBox;
    case AccessibleRole::radioButton:
        return QAccessible::RadioButton;
    case AccessibleRole::button:
        return QAccessible::Button;
    case AccessibleRole::popUpButton:
        return QAccessible::ButtonMenu;
    case AccessibleRole::slider:
        return QAccessible::Slider;
    case AccessibleRole::staticText:
        return QAccessible::StaticText;
    case AccessibleRole::group:
        return QAccessible::Grouping;
    }
    // Reached only with a value outside the enumeration. The switch has no default, so compilers
    // can warn when a new role is not mapped.
    return QAccessible::Button;
}

AccessibleElement::AccessibleElement(QWidget* self, AccessibleRole role, const QString& label)
    : self_(self)
    , role_(role)
    , label_(label)
{
    AccessibleControl::installFactory();
}

void AccessibleElement::setAccessibleRole(AccessibleRole role)
{
    // No event is sent, but an existing interface reports the new role, since role() reads it on
    // each call.
    role_ = role;
}

void AccessibleElement::setAccessibleLabel(const QString& label)
{
    if (label == label_)
        return;
    label_ = label;
    announce(QAccessible::NameChanged);
}

void AccessibleElement::setAccessibleValue(const QString& value)
{
    if (value == value_)
        return;
    // Stored before the event goes out, so a client that reacts by reading the value gets the new
    // one. It is stored even while no client is active, so that one connecting later finds it.
    value_ = value;
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(self_, value_);
        QAccessible::updateAccessibility(&event);
    }
}

void AccessibleElement::setAccessibleValue(double value)
{
    // Ends in the text overload, so a number that formats to the same text causes no event.
    setAccessibleValue(QString::fromStdString(core::Numbers::format(value)));
}

void AccessibleElement::setAccessibleHelp(const QString& help)
{
    if (help == help_)
        return;
    help_ = help;
    announce(QAccessible::HelpChanged);
}

void AccessibleElement::setAccessibleExpanded(std::optional<bool> expanded)
{
    if (expanded == expanded_)
        return;
    expanded_ = expanded;
    if (QAccessible::isActive()) {
        // The flags say which states have changed, not what they are now; the client reads the new
        // values from state(). Both are set because expanded and collapsed change together.
        QAccessible::State changed;
        changed.expanded = true;
        changed.collapsed = true;
        QAccessibleStateChangeEvent event(self_, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void AccessibleElement::setAccessibleEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.disabled = true;
        QAccessibleStateChangeEvent event(self_, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void AccessibleElement::setAccessibleNumber(std::function<AccessibleNumber()> read, std::function<void(double)> set)
{
    // Both functions are called only when a client asks, so whatever they capture must stay valid
    // as long as the control does.
    readNumber_ = std::move(read);
    setNumber_ = std::move(set);
}

void AccessibleElement::announce(QAccessible::Event type)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(self_, type);
    QAccessible::updateAccessibility(&event);
}

AccessibleControl::AccessibleControl(QWidget* widget, AccessibleElement& element)
    : QAccessibleWidget(widget, accessibleQtRole(element.accessibleRole()))
    , element_(element)
{
}

void AccessibleControl::installFactory()
{
    // The static's initialiser runs once however many controls are built. It also installs the
    // publishing of slider texts, which depends on the interfaces this factory makes.
    static const bool installed = [] {
        QAccessible::installFactory(modernControlAccessibleFactory);
        AtSpiValueText::install();
        return true;
    }();
    (void)installed;
}

QAccessible::Role AccessibleControl::role() const
{
    return accessibleQtRole(element_.accessibleRole());
}

QString AccessibleControl::text(QAccessible::Text t) const
{
    switch (t) {
    case QAccessible::Name:
        return element_.accessibleLabel();
    case QAccessible::Value:
        return element_.accessibleValue();
    // Help and description share one text. Kinds not listed here fall back to what the widget
    // itself provides.
    case QAccessible::Help:
    case QAccessible::Description:
        return element_.accessibleHelp();
    default:
        return QAccessibleWidget::text(t);
    }
}

QAccessible::State AccessibleControl::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    // Cleared whatever the widget's focus policy is, so clients are not told the control can take
    // keyboard focus.
    state.focusable = false;
    if (element_.accessibleRole() == AccessibleRole::checkBox
        || element_.accessibleRole() == AccessibleRole::radioButton) {
        state.checkable = true;
        // The comparison is on text: "1" is checked, while "0", "0.5" and an empty value are not.
        state.checked = element_.accessibleValue() == QLatin1String("1");
    }
    if (const auto& expanded = element_.accessibleExpanded()) {
        state.expandable = true;
        state.expanded = *expanded;
        state.collapsed = !*expanded;
    }
    // Can only add the disabled state. A widget that is itself disabled is already reported so by
    // the base class, even if the element says enabled.
    if (!element_.isAccessibleEnabled())
        state.disabled = true;
    return state;
}

QStringList AccessibleControl::actionNames() const
{
    QStringList names;
    // Only actions with a callback are listed. A check box offers its one press callback under two
    // names, press and toggle; a radio button offers press alone.
    if (element_.accessiblePress()) {
        names << pressAction();
        if (element_.accessibleRole() == AccessibleRole::checkBox)
            names << toggleAction();
    }
    if (element_.accessibleIncrement())
        names << increaseAction();
    if (element_.accessibleDecrement())
        names << decreaseAction();
    return names;
}

void AccessibleControl::doAction(const QString& actionName)
{
    const std::function<bool()>* action = nullptr;
    if (actionName == pressAction() || actionName == toggleAction())
        action = &element_.accessiblePress();
    else if (actionName == increaseAction())
        action = &element_.accessibleIncrement();
    else if (actionName == decreaseAction())
        action = &element_.accessibleDecrement();
    // An unknown name leaves the pointer null and an unset callback is empty; both requests do
    // nothing. The callback's result is dropped, as this interface has no way to return it.
    if (action && *action)
        (*action)();
}

bool AccessibleControl::hasNumber() const
{
    return element_.accessibleRole() == AccessibleRole::slider && element_.accessibleNumber();
}

void* AccessibleControl::interface_cast(QAccessible::InterfaceType type)
{
    // The cast matters: the caller turns the void pointer back into a value interface, and with
    // two base classes that part lies at another address than the object itself. Null tells the
    // client there is no number.
    if (type == QAccessible::ValueInterface)
        return hasNumber() ? static_cast<QAccessibleValueInterface*>(this) : nullptr;
    return QAccessibleWidget::interface_cast(type);
}

QVariant AccessibleControl::currentValue() const
{
    // The reader runs on each query, so value, bounds and step are always those of the moment.
    return hasNumber() ? QVariant(element_.accessibleNumber()().value) : QVariant();
}

void AccessibleControl::setCurrentValue(const QVariant& value)
{
    bool isNumber = false;
    const double number = value.toDouble(&isNumber);
    if (hasNumber() && isNumber && std::isfinite(number) && element_.accessibleSetNumber())
        element_.accessibleSetNumber()(number);
}

QVariant AccessibleControl::maximumValue() const
{
    return hasNumber() ? QVariant(element_.accessibleNumber()().maximum) : QVariant();
}

QVariant AccessibleControl::minimumValue() const
{
    return hasNumber() ? QVariant(element_.accessibleNumber()().minimum) : QVariant();
}

QVariant AccessibleControl::minimumStepSize() const
{
    return hasNumber() ? QVariant(element_.accessibleNumber()().step) : QVariant();
}

} // namespace modernui
