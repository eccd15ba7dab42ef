/*
 * Publishes a slider's value text on the accessibility bus by taking the place of the object tree
 * that Qt's bridge registers there. Installation registers the reply type and watches for
 * accessibility becoming active; a later turn of the event loop then swaps the bridge for a
 * wrapper. The wrapper answers two kinds of request for sliders itself and passes everything else
 * to the bridge. One flag records whether the wrapper is in place, and it is cleared when the
 * wrapper is destroyed.
 */
#include "ModernUI/Components/Controls/AtSpiValueText.hpp"

#include "Core/Log.hpp"
#include "ModernUI/Components/Controls/AccessibleControl.hpp"

#include <QAccessible>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMap>
#include <QString>
#include <QTimer>

namespace modernui {

namespace {

// The names Qt's bridge uses: its connection to the accessibility bus and the subtree of its objects
// ("<path>/root", "<path>/<QAccessible::Id>").
const QString atSpiBridgeConnection = QStringLiteral("a11y");
const QString atSpiObjectsPath = QStringLiteral("/org/a11y/atspi/accessible");
const QString atSpiPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString atSpiAccessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString atSpiValueInterface = QStringLiteral("org.a11y.atspi.Value");

using AtSpiAttributes = QMap<QString, QString>;

// The slider made by AccessibleControl at that object path, if there is one.
const AccessibleControl* atSpiModernSlider(const QString& path)
{
    // The added slash keeps out a path that merely begins with the same letters. From
    // "/org/a11y/atspi/accessible/42" the id is 42; "root" is not a number, so that object is left
    // to the bridge.
    if (!path.startsWith(atSpiObjectsPath + QLatin1Char('/')))
        return nullptr;
    bool isId = false;
    const QAccessible::Id id = QStringView(path).mid(atSpiObjectsPath.size() + 1).toUInt(&isId);
    if (!isId)
        return nullptr;
    // An id that no longer has an interface gives null, which the cast passes on. Widgets with
    // another kind of interface fail the cast.
    const auto* control = dynamic_cast<const AccessibleControl*>(QAccessible::accessibleInterface(id));
    if (!control || control->element().accessibleRole() != AccessibleRole::slider)
        return nullptr;
    return control;
}

class AtSpiValueTextObject final : public QDBusVirtualObject {
public:
    // A child of the bridge's object: it goes when the bridge goes.
    explicit AtSpiValueTextObject(QDBusVirtualObject* bridge)
        : QDBusVirtualObject(bridge)
        , bridge_(bridge)
    {
    }

    QString introspect(const QString& path) const override { return bridge_->introspect(path); }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // False from answer means the message is not for us or the reply could not be sent; the
        // bridge then gets it unchanged.
        return answer(message, connection) || bridge_->handleMessage(message, connection);
    }

private:
    static bool answer(const QDBusMessage& message, const QDBusConnection& connection)
    {
        const bool attributes =
            message.interface() == atSpiAccessibleInterface && message.member() == QLatin1String("GetAttributes");
        const QList<QVariant> arguments = message.arguments();
        // Matches only a Get of the property Text on the value interface. Other properties, such
        // as the number itself, stay with the bridge.
        const bool valueText = message.interface() == atSpiPropertiesInterface
                               && message.member() == QLatin1String("Get") && arguments.size() == 2
                               && arguments[0].toString() == atSpiValueInterface
                               && arguments[1].toString() == QLatin1String("Text");
        if (!attributes && !valueText)
            return false;
        const AccessibleControl* slider = atSpiModernSlider(message.path());
        if (!slider)
            return false;
        const QString text = slider->text(QAccessible::Value);
        // A property Get must reply with a D-Bus variant, so the string is wrapped; a bare string
        // would have the wrong signature.
        if (valueText)
            return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(text))));
        // Qt's bridge has no attributes of its own to give.
        AtSpiAttributes set;
        // A slider without a value text still gets a reply, with an empty map.
        if (!text.isEmpty())
            set.insert(QStringLiteral("valuetext"), text);
        return connection.send(message.createReply(QVariant::fromValue(set)));
    }

    // Not owned: the bridge is this object's parent and deletes it.
    QDBusVirtualObject* bridge_;
};

bool atSpiWrapped = false;

// Qt's bridge registers its tree when it becomes active; put this object in its place.
void atSpiStandInFront()
{
    // Looks up an existing connection by name and opens none. If the bridge has not made it, the
    // object is simply not connected.
    QDBusConnection connection(atSpiBridgeConnection);
    if (!connection.isConnected())
        return;
    QObject* registered = connection.objectRegisteredAt(atSpiObjectsPath);
    // Two activations can each queue a call. The second finds the wrapper already there and must
    // not wrap it again, or requests would pass through two of them.
    if (dynamic_cast<AtSpiValueTextObject*>(registered)) {
        atSpiWrapped = true;
        return;
    }
    auto* bridge = qobject_cast<QDBusVirtualObject*>(registered);
    if (!bridge)
        return;
    auto* object = new AtSpiValueTextObject(bridge);
    // The path has to be freed first, because registering on an occupied path fails. Nothing
    // answers there until the next call succeeds.
    connection.unregisterObject(atSpiObjectsPath, QDBusConnection::UnregisterTree);
    if (connection.registerVirtualObject(atSpiObjectsPath, object, QDBusConnection::SubPath)) {
        atSpiWrapped = true;
        QObject::connect(object, &QObject::destroyed, [] { atSpiWrapped = false; });
        return;
    }
    // Puts the bridge back at its path, so that accessibility keeps working without the value
    // texts.
    delete object;
    connection.registerVirtualObject(atSpiObjectsPath, bridge, QDBusConnection::SubPath);
    core::Log::logger("modernui").notice("AT-SPI: slider value texts are not published");
}

void atSpiStandInFrontSoon()
{
    // Qt's bridge says it is active before it registers its tree.
    if (auto* application = QCoreApplication::instance())
        QTimer::singleShot(0, application, [] { atSpiStandInFront(); });
}

class AtSpiActivationObserver final : public QAccessible::ActivationObserver {
public:
    void accessibilityActiveChanged(bool active) override
    {
        // Nothing is undone on deactivation; the flag follows the wrapper's lifetime instead.
        if (active)
            atSpiStandInFrontSoon();
    }
};

} // namespace

void AtSpiValueText::install()
{
    static const bool installed = [] {
        // Needed before a map can be sent: QtDBus can only marshal custom types registered with
        // it.
        qDBusRegisterMetaType<AtSpiAttributes>();
        // Static because Qt keeps the pointer and calls it later.
        static AtSpiActivationObserver observer;
        QAccessible::installActivationObserver(&observer);
        return true;
    }();
    (void)installed;
    // The observer hears only of later changes, so accessibility that is already active has to be
    // handled here.
    if (QAccessible::isActive() && !atSpiWrapped)
        atSpiStandInFrontSoon();
}

bool AtSpiValueText::isActive()
{
    return atSpiWrapped;
}

} // namespace modernui
