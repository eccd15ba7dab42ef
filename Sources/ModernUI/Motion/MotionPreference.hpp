// The desktop's Reduce Motion setting. Read when each animation starts: with it on, decorative
// motion is left out (springs jump, scene changes cut). It comes from the desktop portal's
// org.gnome.desktop.interface enable-animations (false means reduce), followed as it changes; with
// no bus or portal it is off. The first use waits briefly for the portal's answer
// (PortalSettings::settle). Tests override it.
//
// Thread: main thread only.
#pragma once

#include <QObject>

#include <functional>
#include <optional>

namespace modernui {

class MotionPreference final : public QObject {
    Q_OBJECT
public:
    static MotionPreference& shared();

    static bool reduceMotion();
    // Fixes the answer (none: follow the desktop again); notifies when the answer changes.
    static void setOverride(std::optional<bool> reduce);
    // Calls `handler` whenever the answer changes, until `context` is destroyed. The counterpart
    // of the accessibility display options notification.
    static QMetaObject::Connection onChange(QObject* context, std::function<void()> handler);

Q_SIGNALS:
    void changed();

private:
    MotionPreference();
    bool evaluate() const;
    void reconsider();

    std::optional<bool> override_;
    bool last_ = false;
};

} // namespace modernui
