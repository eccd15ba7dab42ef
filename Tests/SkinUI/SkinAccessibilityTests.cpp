// What assistive clients see of the skin controls: the actions Qt's AT-SPI bridge lists and
// performs for each element, its value interface and its checked state.
#include "SkinUI/SkinAccessibility.hpp"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SkinKit/Generator/VardleDark.hpp"
#include "SkinUI/SkinView.hpp"

// The bridge's own rule for listing and performing actions. QtGui exports it; its declaration
// sits in a private header that Debian does not ship.
namespace QAccessibleBridgeUtils {
// Redeclared by hand, so the namespace, function names and parameter types must match the exported
// symbols exactly. A mismatch shows up when linking, not when compiling.
QStringList effectiveActionNames(QAccessibleInterface* iface);
bool performEffectiveAction(QAccessibleInterface* iface, const QString& actionName);
} // namespace QAccessibleBridgeUtils

using namespace skinui;
using skinkit::Control;

namespace {

// A shown view in a plain top-level window, with the events it hands to the host.
struct AccessibleSkinWindow {
    // The output callback captures this, so the struct has to stay where it was built: moving it
    // would leave the view writing into the old object's events. Waiting for exposure at the end
    // means the tests start with a native window that exists.
    explicit AccessibleSkinWindow(SkinWindowRole role)
    {
        host = std::make_unique<QWidget>();
        view = new SkinView(role, skinkit::VardleDark::skin(), 1.0, false, host.get());
        view->onOutput = [this](const SkinInteractionOutput& output, SkinView&) { events.push_back(output); };
        host->resize(view->size());
        host->show();
        // An ASSERT macro cannot be used here, since it returns from the function and a
        // constructor does not allow that. A failed wait is recorded and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    }

    // Searches the view's direct accessible children for the one that stands for the control. The
    // static_cast has no run-time check, so it relies on each child of the root being a
    // SkinAccessibilityElement.
    QAccessibleInterface* element(Control control) const
    {
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(view);
        for (int i = 0; root && i < root->childCount(); ++i) {
            auto* child = static_cast<SkinAccessibilityElement*>(root->child(i));
            if (child->control() == control)
                return child;
        }
        // Records the failure without stopping the test, because this function must still return
        // something. Callers that use the result straight away need their own ASSERT on null.
        ADD_FAILURE() << "no element for " << skinkit::toString(control);
        return nullptr;
    }

    std::unique_ptr<QWidget> host;
    SkinView* view = nullptr;
    std::vector<SkinInteractionOutput> events;
};

QStringList bridgeActions(QAccessibleInterface* element)
{
    return QAccessibleBridgeUtils::effectiveActionNames(element);
}

// Taken from Qt's own functions instead of spelled out, so the comparisons use the same strings
// the bridge works with.
const QString pressName = QAccessibleActionInterface::pressAction();
const QString increaseName = QAccessibleActionInterface::increaseAction();
const QString decreaseName = QAccessibleActionInterface::decreaseAction();
const QString showMenuName = QAccessibleActionInterface::showMenuAction();

} // namespace

TEST(SkinAccessibility, BridgeListsOnlyTheActionsOfEachControl)
{
    AccessibleSkinWindow main(SkinWindowRole::main);
    // QStringList equality is sensitive to order, so each row fixes the sequence as well as the
    // set: options must list press before the menu action, and volume must list increase before
    // decrease. The two sliders have no press action at all.
    const std::vector<std::pair<Control, QStringList>> cases{
        {Control::play, {pressName}},
        {Control::close, {pressName}},
        {Control::clutterO, {pressName}},
        {Control::clutterA, {pressName}},
        {Control::clutterD, {pressName}},
        {Control::shuffle, {pressName}},
        {Control::time, {pressName}},
        {Control::options, {pressName, showMenuName}},
        {Control::marquee, {pressName, showMenuName}},
        {Control::volume, {increaseName, decreaseName}},
        {Control::position, {increaseName, decreaseName}},
    };
    for (const auto& [control, actions] : cases) {
        QAccessibleInterface* element = main.element(control);
        // Stops the test here, since the next line would hand a null element to the bridge.
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(bridgeActions(element), actions) << skinkit::toString(control);
    }
    EXPECT_EQ(main.element(Control::play)->valueInterface(), nullptr);
    EXPECT_EQ(main.element(Control::clutterA)->valueInterface(), nullptr);
    EXPECT_EQ(main.element(Control::time)->valueInterface(), nullptr);
    ASSERT_NE(main.element(Control::volume)->valueInterface(), nullptr);
    // The view was given no state, so this is its starting volume, reported as a fraction (0.75)
    // and not as a percentage.
    EXPECT_DOUBLE_EQ(main.element(Control::volume)->valueInterface()->currentValue().toDouble(), 0.75);

    // The values that are not numbers on a slider stay readable as text.
    EXPECT_EQ(main.element(Control::time)->text(QAccessible::Value), "0:00");
    EXPECT_EQ(main.element(Control::play)->text(QAccessible::Value), "");
}

// Checks a rule instead of a table: the expected actions follow from the accessible role, so a
// control added to any window is covered without touching this test. Each pass builds and destroys
// its own window.
TEST(SkinAccessibility, EveryElementOfEveryWindowFollowsItsRole)
{
    for (SkinWindowRole role : allSkinWindowRoles) {
        AccessibleSkinWindow window(role);
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window.view);
        // Without this check a root that exposes no children would skip the inner loop and pass.
        ASSERT_GT(root->childCount(), 0);
        for (int i = 0; i < root->childCount(); ++i) {
            QAccessibleInterface* element = root->child(i);
            const std::string what =
                std::string(toString(role)) + " "
                + std::string(skinkit::toString(static_cast<SkinAccessibilityElement*>(element)->control()));
            QStringList expected;
            // Roles that are not named here count as plain buttons. The always-on-top check box
            // takes that default branch and must offer press alone, while graphics and elements
            // without a role must offer nothing.
            switch (element->role()) {
            case QAccessible::Slider:
                expected = {increaseName, decreaseName};
                break;
            case QAccessible::ButtonMenu:
                expected = {pressName, showMenuName};
                break;
            case QAccessible::Graphic:
            case QAccessible::NoRole:
                break;
            default:
                expected = {pressName};
            }
            EXPECT_EQ(bridgeActions(element), expected) << what;
            // Compares two booleans, so it fails both when a slider lacks a value interface and
            // when another role has one.
            EXPECT_EQ(element->valueInterface() != nullptr, element->role() == QAccessible::Slider) << what;
        }
    }
}

TEST(SkinAccessibility, AlwaysOnTopIsACheckBoxThatFollowsTheWindow)
{
    AccessibleSkinWindow main(SkinWindowRole::main);
    QAccessibleInterface* onTop = main.element(Control::clutterA);
    ASSERT_NE(onTop, nullptr);
    EXPECT_EQ(onTop->text(QAccessible::Name), "Always on top");
    EXPECT_EQ(onTop->role(), QAccessible::CheckBox);
    EXPECT_TRUE(onTop->state().checkable);

    QWindow* handle = main.host->windowHandle();
    ASSERT_NE(handle, nullptr);
    // The flag is set on the native window and not through the host widget, so the element has to
    // follow the window handle. Going on, off and on again catches a state that is read once or
    // can change in one direction only.
    for (bool floating : {true, false, true}) {
        handle->setFlag(Qt::WindowStaysOnTopHint, floating);
        EXPECT_EQ(bool(onTop->state().checked), floating);
        EXPECT_EQ(onTop->text(QAccessible::Value), floating ? "1" : "0");
        EXPECT_EQ(bridgeActions(onTop), QStringList{pressName});
    }

    // Before its native window exists, a window floats by its widget flags.
    QWidget unshown;
    unshown.setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* early = new SkinView(SkinWindowRole::main, skinkit::VardleDark::skin(), 1.0, false, &unshown);
    // Building the view must not have created the native window; if it had, the next check would
    // no longer exercise the fallback to the widget flags.
    ASSERT_EQ(unshown.windowHandle(), nullptr);
    EXPECT_EQ(early->accessibilityValue(Control::clutterA), std::optional<SkinView::AccessibilityValue>(1.0));

    // Follows an action the whole way: from the bridge to the element, through the view's output
    // callback and into events.
    EXPECT_TRUE(QAccessibleBridgeUtils::performEffectiveAction(onTop, pressName));
    ASSERT_EQ(main.events.size(), 1u);
    EXPECT_EQ(main.events[0].event.kind, SkinControlEvent::Kind::clutter);
    EXPECT_EQ(main.events[0].event.clutterButton, ClutterButton::alwaysOnTop);

    // Stepping belongs to sliders: the bridge refuses it on a button and nothing reaches the host.
    main.events.clear();
    // The events were cleared just before, so the single entry counted below must come from the
    // press. Had the refused step leaked through, there would be two.
    EXPECT_FALSE(QAccessibleBridgeUtils::performEffectiveAction(main.element(Control::play), increaseName));
    EXPECT_TRUE(QAccessibleBridgeUtils::performEffectiveAction(main.element(Control::play), pressName));
    ASSERT_EQ(main.events.size(), 1u);
    EXPECT_EQ(main.events[0].description(), "event(play)");
}
