// An AT-SPI accessibility bus of the test's own, and a reader of what applications publish on it,
// as a screen reader sees it: at-spi-bus-launcher on a PrivateBus starts the accessibility bus
// (and, on demand, the registry), and its address comes from org.a11y.Bus GetAddress.
//
//   testsupport::PrivateBus session;
//   testsupport::AccessibilityBus a11y(session, x.display(), temp / "run");
//   if (!a11y.ok()) GTEST_SKIP() << a11y.skipReason().toStdString();
//   player.start(..., a11y.environment(env), ...);
//   const auto app = a11y.waitForApplication(player.pid(), 30000);
//   const auto volume = a11y.find(*app, AccessibilityBus::sliderRole, "Volume");
//   a11y.value(*volume);
//
// Qt publishes its tree only with the xcb platform (a display). The reader's calls block, so the
// published application must be another process. Everything here runs on the test's main thread.
#pragma once

#include "Support/Bus/PrivateBus.hpp"

#include <QDBusConnection>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <filesystem>
#include <optional>
#include <vector>

namespace testsupport {

class AccessibilityBus {
public:
    // AT-SPI roles (AtspiRole).
    static constexpr unsigned checkBoxRole = 7;
    static constexpr unsigned pushButtonRole = 43;
    static constexpr unsigned sliderRole = 51;
    static constexpr unsigned anyRole = ~0U;

    // Starts the launcher on `session` with DISPLAY `display`; its socket goes in `runtime`
    // (made), which stands for XDG_RUNTIME_DIR. ok() is false, with skipReason(), when at-spi2-core
    // is not installed or the bus does not come up.
    AccessibilityBus(PrivateBus& session, const QString& display, const std::filesystem::path& runtime);
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    bool ok() const { return skipReason_.isEmpty(); }
    const QString& skipReason() const { return skipReason_; }
    const QString& address() const { return address_; }

    // `base` with this session bus, the runtime folder and Qt's AT-SPI bridge always on.
    QProcessEnvironment environment(QProcessEnvironment base) const;

    // An accessible object: the bus name of its application and its object path.
    struct Object {
        QString service;
        QString path;
        bool operator==(const Object&) const = default;
    };

    // The root of the tree that the process publishes, once it does; none after the limit.
    std::optional<Object> waitForApplication(qint64 pid, int timeoutMs) const;
    // Depth first below `root`, the first object of that role (anyRole: any) and name.
    std::optional<Object> find(const Object& root, unsigned role, const QString& name) const;
    // Every object below `root`, depth first.
    std::vector<Object> descendants(const Object& root) const;

    std::vector<Object> children(const Object& object) const;
    QString name(const Object& object) const;
    QString description(const Object& object) const;
    unsigned role(const Object& object) const;
    QStringList interfaces(const Object& object) const;
    // GetAttributes: the object's attributes (a screen reader takes "valuetext" as a value's text).
    QMap<QString, QString> attributes(const Object& object) const;

    // The Value interface: CurrentValue, MinimumValue, MaximumValue, MinimumIncrement and Text.
    std::optional<double> value(const Object& object) const;
    std::optional<double> valueProperty(const Object& object, const QString& property) const;
    std::optional<QString> valueText(const Object& object) const;
    // Sets CurrentValue; false when the call fails.
    bool setValue(const Object& object, double value) const;

    // The Action interface: its action names, and doing the one of that name.
    QStringList actions(const Object& object) const;
    bool doAction(const Object& object, const QString& action) const;

private:
    std::optional<QVariant> property(const Object& object, const QString& interface, const QString& name) const;

    QProcess launcher_;
    QString address_;
    QString skipReason_;
    QString connectionName_;
    QString sessionAddress_;
    std::filesystem::path runtime_;
};

} // namespace testsupport
