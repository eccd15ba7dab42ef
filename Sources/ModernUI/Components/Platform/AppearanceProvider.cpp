/*
 * Works out light or dark for each watched window and signals it when the result differs from the
 * one last recorded. A portal change checks all entries, while a palette event or a new choice
 * checks one. All three paths end in reconsider, whose comparison with the recorded value keeps
 * repeated triggers silent.
 */
#include "ModernUI/Components/Platform/AppearanceProvider.hpp"

#include "ModernUI/Motion/PortalSettings.hpp"

#include <QApplication>
#include <QEvent>
#include <QPalette>

#include <algorithm>

namespace modernui {

namespace {

const QString appearanceNameSpace = QString::fromLatin1(PortalSettings::colorScheme.nameSpace);
const QString appearanceKey = QString::fromLatin1(PortalSettings::colorScheme.key);

std::optional<SystemAppearance> portalColorScheme()
{
    const auto value = PortalSettings::shared().value(appearanceNameSpace, appearanceKey);
    if (!value)
        return std::nullopt;
    // A value that does not convert to a number counts as no answer, so desktopAppearance goes on
    // to the palette.
    bool ok = false;
    const uint scheme = value->toUInt(&ok);
    if (!ok)
        return std::nullopt;
    if (scheme == 1)
        return SystemAppearance::dark;
    if (scheme == 2)
        return SystemAppearance::light;
    return std::nullopt; // 0: no preference
}

} // namespace

AppearanceProvider& AppearanceProvider::shared()
{
    // Never deleted, so its destructor cannot run at exit after the application object has gone.
    static AppearanceProvider* provider = new AppearanceProvider();
    return *provider;
}

AppearanceProvider::AppearanceProvider()
{
    PortalSettings& portal = PortalSettings::shared();
    // Connected before the wait below, so a change signalled from here on is heard.
    connect(&portal, &PortalSettings::changed, this, [this](const QString& nameSpace, const QString& key) {
        if (nameSpace == appearanceNameSpace && key == appearanceKey)
            reconsiderAll();
    });
    portal.watch(appearanceNameSpace, appearanceKey);
    // The first answer is wanted before any window is drawn.
    portal.settle();
}

void AppearanceProvider::setAppearance(QWidget* window, ModernAppearance appearance)
{
    if (!window)
        return;
    // A first watch records the appearance without the new choice. On a light desktop, choosing
    // dark therefore signals at once, while choosing light changes nothing and stays silent.
    watch(window);
    Watched* entry = find(window);
    entry->choice = nsAppearance(appearance);
    reconsider(*entry);
}

void AppearanceProvider::watch(QWidget* window)
{
    // One entry per window: find stops at the first match, so a second entry would never get the
    // choice.
    if (!window || find(window))
        return;
    std::erase_if(watched_, [](const Watched& w) { return !w.window; });
    window->installEventFilter(this);
    // Light is only a placeholder. The next line records the real appearance without a signal, so
    // a watcher that needs the current state must ask for it.
    watched_.push_back({window, std::nullopt, SystemAppearance::light});
    watched_.back().last = effectiveAppearance(window);
}

SystemAppearance AppearanceProvider::effectiveAppearance(const QWidget* window) const
{
    if (const Watched* entry = find(window); entry && entry->choice)
        return *entry->choice;
    return desktopAppearance(window);
}

SystemAppearance AppearanceProvider::desktopAppearance(const QWidget* window) const
{
    if (const auto scheme = portalColorScheme())
        return *scheme;
    const QPalette palette = window ? window->palette() : QApplication::palette();
    // A window colour of lightness 0.2 gives dark; exactly 0.5 gives light.
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? SystemAppearance::dark : SystemAppearance::light;
}

bool AppearanceProvider::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
        if (Watched* entry = find(qobject_cast<QWidget*>(watched)))
            reconsider(*entry);
    }
    return QObject::eventFilter(watched, event);
}

// The null test keeps a search for a null window from matching an entry whose window is gone. The
// pointer returned leads into the vector, so it holds only until entries are added or erased.
AppearanceProvider::Watched* AppearanceProvider::find(const QWidget* window)
{
    auto found = std::find_if(watched_.begin(), watched_.end(),
                              [&](const Watched& w) { return w.window && w.window.data() == window; });
    return found == watched_.end() ? nullptr : &*found;
}

const AppearanceProvider::Watched* AppearanceProvider::find(const QWidget* window) const
{
    return const_cast<AppearanceProvider*>(this)->find(window);
}

void AppearanceProvider::reconsider(Watched& entry)
{
    if (!entry.window)
        return;
    const SystemAppearance now = effectiveAppearance(entry.window);
    if (now == entry.last)
        return;
    // Recorded before the signal, so a handler that leads back here finds no difference. The entry
    // must not be used after the signal, since a handler that watches another window can move the
    // vector's storage.
    entry.last = now;
    Q_EMIT appearanceChanged(entry.window, now);
}

void AppearanceProvider::reconsiderAll()
{
    // A handler may watch another window: walk by index over what is there now.
    std::erase_if(watched_, [](const Watched& w) { return !w.window; });
    for (std::size_t i = 0; i < watched_.size(); ++i)
        reconsider(watched_[i]);
}

} // namespace modernui
