/*
 * Presents the controls painted inside one skin view to assistive technology as if they were
 * separate widgets. The view's accessible object lists the elements the view holds, and each
 * element answers for one control. Fixed facts such as role, label and value range come from the
 * control itself, while live values and actions are passed to the view. The role drives much of
 * the rest: it selects the states, actions and value interface offered. The factory has to be
 * installed before Qt first asks for a view's interface.
 */
#include "SkinUI/SkinAccessibility.hpp"

#include <algorithm>

#include "Core/Numbers.hpp"
#include "SkinUI/SkinView.hpp"

namespace skinui {

using skinkit::Control;

// Without a view the identifier stays empty, because its middle part is the view's window role.
SkinAccessibilityElement::SkinAccessibilityElement(Control control, skinkit::IntRect rect, SkinView* view)
    : control_(control)
    , rect_(rect)
    , view_(view)
{
    if (view)
        identifier_ = "skin." + std::string(toString(view->role())) + "." + std::string(skinkit::toString(control));
}

// Changing a control's role here also changes its actions, its checked or popup state and whether
// it has a value interface. Controls not listed count as push buttons.
QAccessible::Role SkinAccessibilityElement::role(Control control)
{
    switch (control) {
    case Control::volume:
    case Control::balance:
    case Control::position:
    case Control::preamp:
    case Control::playlistScrollbar:
    case Control::band0:
    case Control::band1:
    case Control::band2:
    case Control::band3:
    case Control::band4:
    case Control::band5:
    case Control::band6:
    case Control::band7:
    case Control::band8:
    case Control::band9:
        return QAccessible::Slider;
    case Control::options:
    case Control::marquee:
    case Control::eqPresets:
    case Control::playlistAdd:
    case Control::playlistRemove:
    case Control::playlistSelect:
    case Control::playlistMisc:
    case Control::playlistListMenu:
        return QAccessible::ButtonMenu;
    case Control::clutterA:
    case Control::clutterD:
    case Control::eqToggle:
    case Control::playlistToggle:
    case Control::shuffle:
    case Control::repeat:
    case Control::eqOn:
    case Control::eqAuto:
        return QAccessible::CheckBox;
    case Control::eqGraph:
        return QAccessible::Graphic;
    case Control::playlistList:
        return QAccessible::List;
    case Control::playlistResize:
        // With no role, the resize corner also offers no actions.
        return QAccessible::NoRole;
    default:
        return QAccessible::PushButton;
    }
}

std::string SkinAccessibilityElement::label(Control control)
{
    const auto band = std::find(skinkit::bandControls.begin(), skinkit::bandControls.end(), control);
    // The position in bandControls indexes bandNames, so both must keep the same order and length.
    if (band != skinkit::bandControls.end())
        return "Equalizer " + std::string(bandNames[static_cast<std::size_t>(band - skinkit::bandControls.begin())]);
    switch (control) {
    case Control::titleBar:
        return "Title bar";
    case Control::options:
        return "Options menu";
    case Control::minimize:
        return "Minimize";
    case Control::shade:
        return "Window shade";
    case Control::close:
        return "Close";
    case Control::clutterO:
        return "Options";
    case Control::clutterA:
        return "Always on top";
    case Control::clutterI:
        return "Stream info";
    case Control::clutterD:
        return "Double size";
    case Control::clutterV:
        return "Visualization menu";
    case Control::time:
    // Controls with the same function in different windows share a label; the identifier tells
    // them apart.
    case Control::playlistMiniTime:
        return "Time display";
    case Control::visualizer:
        return "Visualizer";
    case Control::marquee:
        return "Title and genre menu";
    case Control::volume:
        return "Volume";
    case Control::balance:
        return "Balance";
    case Control::position:
        return "Seek";
    case Control::eqToggle:
        return "Equalizer window";
    case Control::playlistToggle:
        return "Playlist window";
    case Control::previous:
    case Control::playlistPrevious:
        return "Previous";
    case Control::play:
    case Control::playlistPlay:
        return "Play";
    case Control::pause:
    case Control::playlistPause:
        return "Pause";
    case Control::stop:
    case Control::playlistStop:
        return "Stop";
    case Control::next:
    case Control::playlistNext:
        return "Next";
    case Control::eject:
    case Control::playlistEject:
        return "Open stream URL";
    case Control::shuffle:
        return "Shuffle";
    case Control::repeat:
        return "Repeat";
    case Control::about:
        return "About Quillbox";
    case Control::eqOn:
        return "Equalizer on";
    case Control::eqAuto:
        return "Equalizer auto";
    case Control::eqPresets:
        return "Equalizer presets";
    case Control::eqGraph:
        return "Equalizer curve";
    case Control::preamp:
        return "Preamp";
    case Control::eqMax:
        return "All bands +12 dB";
    case Control::eqZero:
        return "All bands 0 dB";
    case Control::eqMin:
        return "All bands -12 dB";
    case Control::playlistList:
        return "Stations";
    case Control::playlistScrollbar:
        return "Station list scroll";
    case Control::playlistAdd:
        return "Add menu";
    case Control::playlistRemove:
        return "Remove menu";
    case Control::playlistSelect:
        return "Select menu";
    case Control::playlistMisc:
        return "Miscellaneous menu";
    case Control::playlistListMenu:
        return "List menu";
    case Control::playlistRunningTime:
        return "Running time";
    case Control::playlistResize:
        return "Resize";
    case Control::playlistScrollUp:
        return "Scroll up";
    case Control::playlistScrollDown:
        return "Scroll down";
    default:
        // A control without a label of its own is announced by its internal name.
        return std::string(skinkit::toString(control));
    }
}

// Reports whether the view acted on the press, and false when there is no view.
bool SkinAccessibilityElement::performPress()
{
    return view_ && view_->accessibilityActivate(control_);
}

// Passes only a direction of +1; how far the value moves is up to the view.
bool SkinAccessibilityElement::performIncrement()
{
    return view_ && view_->accessibilityAdjust(control_, 1);
}

bool SkinAccessibilityElement::performDecrement()
{
    return view_ && view_->accessibilityAdjust(control_, -1);
}

// A menu opens through the same activation as a press. Other roles are refused, so this request
// cannot trigger an ordinary button.
bool SkinAccessibilityElement::performShowMenu()
{
    if (role(control_) != QAccessible::ButtonMenu)
        return false;
    return view_ && view_->accessibilityActivate(control_);
}

// Stays true even without a view. The other methods check view_ themselves and answer with empty
// values, and state reports the element as invisible.
bool SkinAccessibilityElement::isValid() const
{
    return true;
}

// The element is no QObject, so Qt reaches its surroundings through window and parent.
QObject* SkinAccessibilityElement::object() const
{
    return nullptr;
}

QWindow* SkinAccessibilityElement::window() const
{
    // The handle is also null while the top-level widget has no native window yet.
    return view_ && view_->window() ? view_->window()->windowHandle() : nullptr;
}

// Elements are leaves of the tree, so the child queries here and below find nothing.
QAccessibleInterface* SkinAccessibilityElement::childAt(int, int) const
{
    return nullptr;
}

QAccessibleInterface* SkinAccessibilityElement::parent() const
{
    return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr;
}

QAccessibleInterface* SkinAccessibilityElement::child(int) const
{
    return nullptr;
}

int SkinAccessibilityElement::childCount() const
{
    return 0;
}

int SkinAccessibilityElement::indexOfChild(const QAccessibleInterface*) const
{
    return -1;
}

// Answers for name and value only. The name works without a view, as it depends on the control
// alone.
QString SkinAccessibilityElement::text(QAccessible::Text t) const
{
    switch (t) {
    case QAccessible::Name:
        return QString::fromStdString(label(control_));
    case QAccessible::Value: {
        if (!view_)
            return {};
        const auto value = view_->accessibilityValue(control_);
        if (!value)
            return {};
        // The value is either ready-made text or a number; numbers are formatted here.
        if (const auto* text = std::get_if<std::string>(&*value))
            return QString::fromStdString(*text);
        return QString::fromStdString(core::Numbers::format(std::get<double>(*value)));
    }
    default:
        return {};
    }
}

// Names are fixed by the control, so attempts to change them are ignored.
void SkinAccessibilityElement::setText(QAccessible::Text, const QString&) { }

QRect SkinAccessibilityElement::rect() const
{
    if (!view_)
        return {};
    // Converted on each request, so the answer follows the view when it moves or scales. The
    // aligned rectangle is the smallest whole one that covers the fractional result.
    return view_->globalRect(rect_).toAlignedRect();
}

QAccessible::Role SkinAccessibilityElement::role() const
{
    return role(control_);
}

QAccessible::State SkinAccessibilityElement::state() const
{
    QAccessible::State state;
    if (!view_) {
        // No other flag is set in this case, since the view is needed to know them.
        state.invisible = true;
        return state;
    }
    if (role(control_) == QAccessible::CheckBox) {
        state.checkable = true;
        const auto value = view_->accessibilityValue(control_);
        // Any number other than 0 counts as checked; a missing value or a text counts as
        // unchecked.
        state.checked = value && std::holds_alternative<double>(*value) && std::get<double>(*value) != 0;
    }
    if (role(control_) == QAccessible::ButtonMenu)
        state.hasPopup = true;
    return state;
}

void* SkinAccessibilityElement::interface_cast(QAccessible::InterfaceType type)
{
    // The cast matters because the result is a void pointer: each base class can sit at its own
    // address within the object, and Qt reads the pointer as exactly the requested interface.
    if (type == QAccessible::ActionInterface)
        return static_cast<QAccessibleActionInterface*>(this);
    // Only sliders: assistive bridges offer Increase and Decrease on anything with a value
    // interface. The other values are the checked state and the Value text.
    if (type == QAccessible::ValueInterface && role(control_) == QAccessible::Slider)
        return static_cast<QAccessibleValueInterface*>(this);
    return nullptr;
}

// Lists what doAction can carry out for this role. Sliders get no press action, and a menu button
// offers both press and show menu, which lead to the same activation.
QStringList SkinAccessibilityElement::actionNames() const
{
    switch (role(control_)) {
    case QAccessible::Slider:
        return {increaseAction(), decreaseAction()};
    case QAccessible::ButtonMenu:
        return {pressAction(), showMenuAction()};
    case QAccessible::Graphic:
    case QAccessible::NoRole:
        return {};
    default:
        return {pressAction()};
    }
}

void SkinAccessibilityElement::doAction(const QString& actionName)
{
    // Toggle is accepted as a press although actionNames does not list it. Unknown names do
    // nothing, and the result of the action is dropped because the interface returns none.
    if (actionName == pressAction() || actionName == toggleAction())
        performPress();
    else if (actionName == increaseAction())
        performIncrement();
    else if (actionName == decreaseAction())
        performDecrement();
    else if (actionName == showMenuAction())
        performShowMenu();
}

QStringList SkinAccessibilityElement::keyBindingsForAction(const QString&) const
{
    return {};
}

QVariant SkinAccessibilityElement::currentValue() const
{
    if (!view_)
        return {};
    const auto value = view_->accessibilityValue(control_);
    // A text value gives an invalid variant here; it is read through text instead.
    if (!value || !std::holds_alternative<double>(*value))
        return {};
    return std::get<double>(*value);
}

// Ignores values written directly; a slider is moved through the increase and decrease actions.
void SkinAccessibilityElement::setCurrentValue(const QVariant&) { }

// Must use the same scale as currentValue and agree with minimumValue. The default case covers the
// preamp and the ten bands, which run from -12 to 12; controls that are not sliders get an invalid
// variant.
QVariant SkinAccessibilityElement::maximumValue() const
{
    switch (control_) {
    case Control::volume:
    case Control::balance:
    case Control::position:
    case Control::playlistScrollbar:
        return 1.0;
    default:
        return role(control_) == QAccessible::Slider ? QVariant(12.0) : QVariant();
    }
}

QVariant SkinAccessibilityElement::minimumValue() const
{
    switch (control_) {
    case Control::volume:
    case Control::position:
    case Control::playlistScrollbar:
        return 0.0;
    // Balance is centred on 0, so it runs from -1 to 1, unlike the other fractions.
    case Control::balance:
        return -1.0;
    default:
        return role(control_) == QAccessible::Slider ? QVariant(-12.0) : QVariant();
    }
}

// The reported steps divide the volume range into 1 / 0.05 = 20 steps and the balance range into 2
// / 0.25 = 8.
QVariant SkinAccessibilityElement::minimumStepSize() const
{
    switch (control_) {
    case Control::volume:
    case Control::position:
        return 0.05;
    case Control::balance:
        return 0.25;
    case Control::playlistScrollbar:
        // The scrollbar reports no step size.
        return {};
    default:
        return role(control_) == QAccessible::Slider ? QVariant(1.0) : QVariant();
    }
}

SkinViewAccessible::SkinViewAccessible(SkinView* view)
    : QAccessibleWidget(view, QAccessible::Grouping)
{
}

SkinView* SkinViewAccessible::skinView() const
{
    // The unchecked cast holds because the constructor accepts nothing but a SkinView.
    return static_cast<SkinView*>(widget());
}

// Hands out the view's own elements and creates none, so the same index gives the same object
// while the list is unchanged. An index out of range, negative ones included, gives null.
QAccessibleInterface* SkinViewAccessible::child(int index) const
{
    const auto& items = skinView()->accessibilityElementsForTesting();
    if (index < 0 || static_cast<std::size_t>(index) >= items.size())
        return nullptr;
    return items[static_cast<std::size_t>(index)];
}

int SkinViewAccessible::childCount() const
{
    return static_cast<int>(skinView()->accessibilityElementsForTesting().size());
}

int SkinViewAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    const auto& items = skinView()->accessibilityElementsForTesting();
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Compares addresses, so only an element from this view's list is found.
        if (items[i] == child)
            return static_cast<int>(i);
    }
    return -1;
}

// Expects screen coordinates, like those rect returns. Where elements overlap, the first in the
// view's list wins.
QAccessibleInterface* SkinViewAccessible::childAt(int x, int y) const
{
    for (SkinAccessibilityElement* item : skinView()->accessibilityElementsForTesting()) {
        if (item->rect().contains(x, y))
            return item;
    }
    return nullptr;
}

QString SkinViewAccessible::text(QAccessible::Text t) const
{
    // Only the name is replaced; other texts keep the widget's usual answers.
    if (t != QAccessible::Name)
        return QAccessibleWidget::text(t);
    switch (skinView()->role()) {
    case SkinWindowRole::main:
        return QStringLiteral("Quillbox");
    case SkinWindowRole::equalizer:
        return QStringLiteral("Equalizer");
    case SkinWindowRole::playlist:
        return QStringLiteral("Playlist");
    }
    return {};
}

void SkinViewAccessible::install()
{
    // The static initializer runs once however often install is called, so the factory is not
    // registered twice.
    static const bool installed = [] {
        QAccessible::installFactory([](const QString&, QObject* object) -> QAccessibleInterface* {
            if (auto* view = dynamic_cast<SkinView*>(object))
                return new SkinViewAccessible(view);
            // Null tells Qt to go on to its other factories, so ordinary widgets keep their own
            // interfaces.
            return nullptr;
        });
        return true;
    }();
    (void)installed;
}

} // namespace skinui
