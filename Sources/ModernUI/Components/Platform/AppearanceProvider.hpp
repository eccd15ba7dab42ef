// A window's effective appearance: its own choice (ModernAppearance light or dark), else the
// desktop's colour scheme from the portal (org.freedesktop.appearance color-scheme: 1 dark,
// 2 light), else the lightness of the window palette's window colour. Windows given a choice, or
// watched, get appearanceChanged whenever their effective appearance changes. The first use waits
// briefly for the portal's answer (PortalSettings::settle), so a first frame is already right.
//
// Windows are held weakly (a destroyed one drops out). Thread: main thread only.
#pragma once

#include "ModernUI/Model/ModernTheme.hpp"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

namespace modernui {

class AppearanceProvider final : public QObject {
    Q_OBJECT
public:
    static AppearanceProvider& shared();

    // The window's own choice; `automatic` follows the desktop. Watches the window.
    void setAppearance(QWidget* window, ModernAppearance appearance);
    // Signals changes of the window's effective appearance from now on.
    void watch(QWidget* window);

    SystemAppearance effectiveAppearance(const QWidget* window) const;
    // The desktop's appearance as the window (its palette) would see it without a choice.
    SystemAppearance desktopAppearance(const QWidget* window) const;

Q_SIGNALS:
    void appearanceChanged(QWidget* window, SystemAppearance appearance);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppearanceProvider();
    struct Watched {
        QPointer<QWidget> window;
        std::optional<SystemAppearance> choice;
        SystemAppearance last = SystemAppearance::light;
    };
    Watched* find(const QWidget* window);
    const Watched* find(const QWidget* window) const;
    void reconsider(Watched& entry);
    void reconsiderAll();

    std::vector<Watched> watched_;
};

} // namespace modernui
