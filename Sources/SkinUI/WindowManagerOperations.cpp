// What hosts and the windows' own buttons do to the group: open and close, shade, scale, always
// on top, skin, window shapes, playlist scrolling, the title-menu anchor, minimising and restoring,
// and the routing of control events to the host.
#include "SkinUI/WindowManager.hpp"

#include "Core/Windowing/WindowLevel.hpp"
#include "SkinKit/Render/Layout.hpp"
#include "SkinUI/SkinScale.hpp"
#include "SkinUI/WindowManager_p.hpp"

#include <algorithm>

namespace skinui {

namespace {

// The title strip of the shaded main window, in skin pixels.
constexpr skinkit::IntRect shadedMainMarquee{6, 0, 160, 14};

} // namespace

// The whole chrome value is rebuilt from openWindows, scale and regionEnabled, so a caller has to
// change those fields first; called earlier, it would hand the views the old state.
void WindowManager::Private::updateChrome()
{
    // Double size means a scale of 2 or more: 1.5 gives false, 2 gives true.
    const SkinChrome chrome{openWindows.contains(SkinWindowRole::equalizer),
                            openWindows.contains(SkinWindowRole::playlist), scale >= 2, regionEnabled};
    for (const auto& [role, window] : windows) {
        // A view that already has this chrome is left alone, so a call without a real change costs
        // only the comparisons.
        if (window->skinView().chrome() != chrome)
            window->skinView().setChrome(chrome);
    }
}

void WindowManager::Private::setFloating(SkinWindow& window, bool on)
{
    core::WindowLevel::forPlatform().setFloating(window, on);
}

bool WindowManager::isOpen(SkinWindowRole role) const
{
    return d_->openWindows.contains(role);
}

void WindowManager::setOpen(bool open, SkinWindowRole role)
{
    // The main window can't be opened or closed here. A request for the current state also returns
    // early, so it causes no save and no notification.
    if (role == SkinWindowRole::main || isOpen(role) == open)
        return;
    if (open) {
        d_->openWindows.insert(role);
        // While the group is not yet shown or is minimised, opening only records the role. After a
        // minimise, mainDeminiaturized() reads openWindows and brings the window up then.
        if (d_->shown && d_->configuration.ordersWindows && !d_->openBeforeMinimize)
            d_->orderFront(role);
    } else {
        d_->openWindows.erase(role);
        if (d_->configuration.ordersWindows)
            d_->windows.at(role)->hide();
    }
    // Must follow the change to openWindows, from which the chrome takes its equalizer and
    // playlist flags.
    d_->updateChrome();
    d_->saveAndNotify();
}

void WindowManager::toggleOpen(SkinWindowRole role)
{
    setOpen(!isOpen(role), role);
}

bool WindowManager::isShaded(SkinWindowRole role) const
{
    return d_->shadedWindows.contains(role);
}

void WindowManager::setShaded(bool shaded, SkinWindowRole role)
{
    // Roles that can't be shaded are ignored, and a request for the current state ends here
    // without a save.
    if (!supportsShade(role) || isShaded(role) == shaded)
        return;
    if (shaded)
        d_->shadedWindows.insert(role);
    else
        d_->shadedWindows.erase(role);
    const skinkit::WindowKind newKind = kind(role, shaded);
    // The new frames are worked out from the current ones before the view changes its kind, and
    // applied only once it has.
    const DockingGeometry::Frames resized =
        DockingGeometry::resize(role, SkinScale::intSize(newKind, d_->scale), frames());
    // Only the kind is given; scale and skin are passed as nullopt because shading changes
    // neither.
    d_->windows.at(role)->skinView().configure(newKind, std::nullopt, std::nullopt);
    apply(resized);
    d_->saveAndNotify();
}

void WindowManager::toggleShade(SkinWindowRole role)
{
    setShaded(!isShaded(role), role);
}

void WindowManager::setScale(double value)
{
    // Clamping comes before the comparison, so an out-of-range request that clamps to the current
    // scale does nothing.
    const double newScale = SkinScale::clamp(value);
    if (newScale == d_->scale)
        return;
    const double oldScale = d_->scale;
    // Keep this order: the old frames are taken while the old scale is in force, and sizes() is
    // called once the new one is stored. rescale() needs both sides.
    const DockingGeometry::Frames before = frames();
    d_->scale = newScale;
    const DockingGeometry::Frames rescaled =
        DockingGeometry::rescale(before, sizes(), SkinWindowRole::main, oldScale, newScale);
    for (const auto& [role, window] : d_->windows)
        window->skinView().configure(std::nullopt, newScale, std::nullopt);
    apply(rescaled);
    d_->updateChrome();
    // A larger group may reach past a screen edge, so it is clamped after the new frames are in
    // place and before the layout is saved.
    clampToScreens(false);
    d_->saveAndNotify();
}

void WindowManager::toggleScale()
{
    // Any scale of 2 or more goes back to 1 and anything below goes to 2, so 1.5 becomes 2.
    setScale(d_->scale >= 2 ? 1.0 : 2.0);
}

void WindowManager::cycleScale()
{
    // Takes the first allowed scale above the current one, which is the next step as long as the
    // list ascends. When none is larger, it wraps to the first entry, so the list must not be
    // empty.
    const auto next = std::find_if(SkinScale::allowed.begin(), SkinScale::allowed.end(),
                                   [this](double allowed) { return allowed > d_->scale; });
    setScale(next == SkinScale::allowed.end() ? SkinScale::allowed.front() : *next);
}

// There is no early return for an unchanged value: the level is set on the windows again, and the
// state is saved and notified.
void WindowManager::setAlwaysOnTop(bool on)
{
    d_->alwaysOnTop = on;
    for (const auto& [role, window] : d_->windows)
        d_->setFloating(*window, on);
    d_->saveAndNotify();
}

void WindowManager::setSkin(const skinkit::Skin& skin)
{
    // The skin is kept as well as handed to the views. Unlike scale or shade, a skin change does
    // not call saveAndNotify().
    d_->skin = skin;
    for (const auto& [role, window] : d_->windows)
        window->skinView().configure(std::nullopt, std::nullopt, skin);
}

void WindowManager::setRegionEnabled(bool enabled)
{
    d_->regionEnabled = enabled;
    d_->updateChrome();
}

void WindowManager::scrollPlaylist(std::int64_t row)
{
    if (SkinWindow* playlist = window(SkinWindowRole::playlist))
        playlist->skinView().scrollPlaylist(row);
}

Point WindowManager::marqueeMenuAnchor() const
{
    const SkinWindow* main = window(SkinWindowRole::main);
    // Without a main window the anchor is a default Point. Otherwise the view's own kind, not
    // shadedWindows, decides which title strip is used.
    if (!main)
        return {};
    const SkinView& view = main->skinView();
    const Rect rect =
        view.screenRect(view.kind() == skinkit::WindowKind::shade ? shadedMainMarquee : skinkit::MainLayout::marquee);
    return {rect.minX(), rect.minY()};
}

void WindowManager::minimize()
{
    SkinWindow* main = window(SkinWindowRole::main);
    if (!d_->configuration.ordersWindows || !main)
        return;
    // Set before the windows change, because its presence marks the group as minimised. Restoring
    // reads openWindows rather than this copy, so a playlist closed in the meantime stays closed.
    d_->openBeforeMinimize = d_->openWindows;
    d_->windows.at(SkinWindowRole::equalizer)->hide();
    d_->windows.at(SkinWindowRole::playlist)->hide();
    main->showMinimized();
}

void WindowManager::Private::mainStateChanged(Qt::WindowState state)
{
    const bool minimized = state == Qt::WindowMinimized;
    // Only the step from minimised to not minimised counts as a restore; a change from normal to
    // maximised does not.
    const bool restored = mainMinimized && !minimized;
    mainMinimized = minimized;
    if (restored)
        mainDeminiaturized();
}

void WindowManager::Private::mainDeminiaturized()
{
    // Empty when the main window was minimised without minimize(). The other windows were not
    // hidden by it then, so there is nothing to bring back.
    if (!openBeforeMinimize)
        return;
    // Cleared so that setOpen() orders windows to the front again.
    openBeforeMinimize.reset();
    if (openWindows.contains(SkinWindowRole::playlist))
        orderFront(SkinWindowRole::playlist);
    if (openWindows.contains(SkinWindowRole::equalizer))
        orderFront(SkinWindowRole::equalizer);
}

void WindowManager::handle(const SkinControlEvent& event, SkinWindowRole from)
{
    using Kind = SkinControlEvent::Kind;
    // The manager acts first and the host is told afterwards, so onEvent sees the new state. With
    // handlesWindowEvents off, the event still reaches the host but changes nothing here.
    if (d_->configuration.handlesWindowEvents) {
        switch (event.kind) {
        case Kind::clutter:
            if (event.clutterButton == ClutterButton::alwaysOnTop)
                setAlwaysOnTop(!d_->alwaysOnTop);
            else if (event.clutterButton == ClutterButton::doubleSize)
                toggleScale();
            break;
        case Kind::shade:
            toggleShade(event.role);
            break;
        case Kind::close:
            // Closing the main window is left to the host, which receives the event below.
            if (event.role != SkinWindowRole::main)
                setOpen(false, event.role);
            break;
        case Kind::plToggle:
            toggleOpen(SkinWindowRole::playlist);
            break;
        case Kind::eqWindowToggle:
            toggleOpen(SkinWindowRole::equalizer);
            break;
        case Kind::minimize:
            minimize();
            break;
        default:
            break;
        }
    }
    if (onEvent)
        onEvent(event, from);
}

} // namespace skinui
