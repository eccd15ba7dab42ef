/*
 * Builds the skinned windows from the configuration and the saved layout, places them, keeps them
 * on the screens and writes their arrangement back. The open, shaded, scale and floating state
 * lives in Private, but positions are read from the live windows. Geometry work therefore runs
 * from frames() through DockingGeometry and back through apply(), and sizes() supplies what the
 * current state calls for. View output enters at route(), while screen and wake notices enter at
 * scheduleClamp(), which waits before clampToScreens(). The view, wake and timer callbacks hold a
 * weak reference to alive and do nothing once the destructor has reset it.
 */
#include "SkinUI/WindowManager.hpp"

#include "Core/ScreenFlip.hpp"
#include "SkinUI/SkinScale.hpp"
#include "SkinUI/WindowManager_p.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace skinui {

using skinkit::IntRect;

namespace {

// Where the column goes when there are no screens at all.
constexpr IntRect defaultVisibleScreen{0, -900, 1440, 875};

// Halves round away from zero, so 10.5 gives 11 and -10.5 gives -11.
std::int64_t roundedPosition(double value)
{
    return static_cast<std::int64_t>(std::llround(value));
}

std::string scaleText(double scale)
{
    // The shortest round-trip form of a double fits easily in 32 characters, so the error code is
    // not looked at.
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, scale).ptr;
    std::string text(buffer, end);
    // A whole number comes out bare, so 2 becomes "2.0" while 1.5 stays as it is. The e and n keep
    // the suffix off exponents, inf and nan.
    if (text.find_first_of(".en") == std::string::npos)
        text += ".0";
    return text;
}

// A burst of screen or wake notifications ends in one clamp, `seconds` after the last.
QCoro::Task<> settleWindowsAfter(std::shared_ptr<core::Sleeper> sleeper, double seconds,
                                 std::shared_ptr<core::CancellationSource> cancellation, std::weak_ptr<int> alive,
                                 WindowManager* manager)
{
    // The parameters are taken by value because the coroutine outlives the call that starts it.
    // The shared pointers keep the sleeper and the cancellation source alive even after the
    // manager has dropped its own.
    auto sleep = sleeper->sleep(seconds, cancellation->token());
    auto slept = co_await std::move(sleep);
    // The manager is a bare pointer, so alive must be tested before it is touched. Cancellation is
    // tested again because it can arrive between the end of the sleep and this resumption.
    if (!slept || cancellation->isCancelled() || alive.expired())
        co_return;
    manager->clampToScreens(true);
}

} // namespace

// Private: coordinates.

double WindowManager::Private::mainScreenHeight()
{
    // The y axis is flipped about the primary screen's height, whichever screen a window is on.
    // Both directions must use this same height or a round trip would shift the windows.
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? static_cast<double>(screen->geometry().height()) : 0.0;
}

IntRect WindowManager::Private::dockingFrame(const QRect& geometry)
{
    // Goes from Qt's y-down geometry to a y-up rectangle, then to whole docking units.
    // qtGeometry() is the way back.
    const double height = geometry.height();
    return DockingGeometry::topLeft(
        Rect{static_cast<double>(geometry.x()),
             core::ScreenFlip::bottomYUp(static_cast<double>(geometry.y()), height, mainScreenHeight()),
             static_cast<double>(geometry.width()), height});
}

QRect WindowManager::Private::qtGeometry(const IntRect& frame)
{
    // Only the position goes through the flip and is rounded. The width and height come straight
    // from the integer frame, so a window keeps its exact size wherever it stands.
    const Rect platform = DockingGeometry::appKit(frame);
    const double top = core::ScreenFlip::topYDown(platform.y, platform.height, mainScreenHeight());
    return QRect(static_cast<int>(std::lround(platform.x)), static_cast<int>(std::lround(top)),
                 static_cast<int>(frame.width), static_cast<int>(frame.height));
}

// Construction.

WindowManager::Private::Private(WindowManager& owner, const skinkit::Skin& skin, Configuration configuration,
                                Services services)
    : q(owner)
    , skin(skin)
    , configuration(std::move(configuration))
    , services(std::move(services))
{
    // The parameter of the same name hides the member and has already been moved from, so this->
    // is needed here and below.
    if (!this->services.sleeper)
        this->services.sleeper = std::make_shared<core::TimerSleeper>();
    if (!this->services.wakeSource)
        this->services.wakeSource = std::make_shared<LogindWakeSource>();
    // A live copy: the configuration keeps the value the host started with.
    regionEnabled = this->configuration.regionEnabled;
}

WindowManager::WindowManager(const skinkit::Skin& skin, Configuration configuration, Services services)
    : d_(std::make_unique<Private>(*this, skin, std::move(configuration), std::move(services)))
{
    // This work sits here and not in Private's constructor because the helpers call back into the
    // manager, whose d_ is set only once Private is complete.
    std::optional<WindowLayout> layout;
    if (d_->configuration.layoutURL)
        layout = WindowLayout::load(*d_->configuration.layoutURL);

    // Used when there is no primary screen to ask.
    double screenDefault = 2;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        screenDefault = SkinScale::defaultScale(screen->devicePixelRatio());
    // The host's scale wins over the saved one, and that over the screen's default. The clamp
    // applies to whichever was chosen.
    d_->scale = SkinScale::clamp(d_->configuration.scale.value_or(layout ? layout->scale : screenDefault));
    d_->alwaysOnTop = layout && layout->alwaysOnTop;

    for (SkinWindowRole role : allSkinWindowRoles) {
        const std::optional<WindowLayout::Entry> entry = layout ? layout->entry(role) : std::nullopt;
        // A saved entry outranks initialOpen: a role saved as closed stays closed even if
        // initialOpen names it.
        if (entry) {
            if (entry->open)
                d_->openWindows.insert(role);
            // A saved shaded flag is dropped for a role that cannot shade.
            if (entry->shaded && supportsShade(role))
                d_->shadedWindows.insert(role);
        } else if (d_->configuration.initialOpen.contains(role)) {
            d_->openWindows.insert(role);
        }
    }

    // The order matters: the windows are built from the scale and shaded set chosen above, placing
    // needs the windows, and clamping needs their places. The clamp does not save, so merely
    // starting writes no layout file.
    d_->createWindows();
    d_->updateChrome();
    d_->placeWindows(layout);
    clampToScreens(false);
    if (d_->configuration.ordersWindows)
        d_->startObservers();
}

WindowManager::~WindowManager()
{
    // First of all, so that any callback arriving during the teardown finds the token expired and
    // returns.
    d_->alive.reset();
    d_->stopObservers();
    // The waiting coroutine holds its own references and may resume after the manager is gone, so
    // it is told to stop.
    if (d_->settleTask)
        d_->settleTask->cancel();
}

void WindowManager::Private::createWindows()
{
    // The windows map lends out plain pointers while owned keeps the windows alive. Moving the
    // unique_ptr does not move the window, so the pointer stays good.
    for (SkinWindowRole role : allSkinWindowRoles) {
        auto window = std::make_unique<SkinWindow>(role, skin, scale, shadedWindows.contains(role));
        windows.emplace(role, window.get());
        owned.emplace(role, std::move(window));
    }
    for (const auto& [role, window] : windows) {
        // The weak token is tested before this is used, because a view may still report while the
        // manager is being destroyed. The role is copied into the closure, as the loop's binding
        // is a reference into the map.
        window->skinView().onOutput = [weak = std::weak_ptr<int>(alive), this,
                                       role = role](const SkinInteractionOutput& output, SkinView&) {
            if (weak.expired())
                return;
            route(role, output);
        };
        // The desktop's close and the menu's Close Window act as the skin's close button.
        window->onCloseRequest = [weak = std::weak_ptr<int>(alive), this, role = role] {
            if (!weak.expired())
                q.handle(SkinControlEvent::close(role), role);
        };
        setFloating(*window, alwaysOnTop);
    }
}

void WindowManager::Private::route(SkinWindowRole role, const SkinInteractionOutput& output)
{
    // Only the start of a drag names a role. The later steps act on the drag that beginDrag()
    // stored, whichever view reports them.
    switch (output.kind) {
    case SkinInteractionOutput::Kind::event:
        q.handle(output.event, role);
        break;
    case SkinInteractionOutput::Kind::beginWindowDrag:
        q.beginDrag(role, output.screen);
        break;
    case SkinInteractionOutput::Kind::dragWindow:
        q.continueDrag(output.screen);
        break;
    case SkinInteractionOutput::Kind::endWindowDrag:
        q.endDrag();
        break;
    case SkinInteractionOutput::Kind::marqueeScrubBegan:
    case SkinInteractionOutput::Kind::marqueeScrubEnded:
        break;
    }
}

// State and fan-out.

const std::map<SkinWindowRole, SkinWindow*>& WindowManager::windows() const
{
    return d_->windows;
}

SkinWindow* WindowManager::window(SkinWindowRole role) const
{
    // Null for a role without a window, which apply() and the visualizer setters rely on.
    const auto found = d_->windows.find(role);
    return found == d_->windows.end() ? nullptr : found->second;
}

const skinkit::Skin& WindowManager::skin() const
{
    return d_->skin;
}

double WindowManager::scale() const
{
    return d_->scale;
}

bool WindowManager::alwaysOnTop() const
{
    return d_->alwaysOnTop;
}

bool WindowManager::regionEnabled() const
{
    return d_->regionEnabled;
}

const std::set<SkinWindowRole>& WindowManager::openWindows() const
{
    return d_->openWindows;
}

const std::set<SkinWindowRole>& WindowManager::shadedWindows() const
{
    return d_->shadedWindows;
}

const std::optional<std::string>& WindowManager::lastSaveError() const
{
    return d_->lastSaveError;
}

bool WindowManager::isShown() const
{
    return d_->shown;
}

const WindowManager::Configuration& WindowManager::configuration() const
{
    return d_->configuration;
}

const SkinPlayerState& WindowManager::playerState() const
{
    return d_->playerState;
}

void WindowManager::setPlayerState(const SkinPlayerState& state)
{
    if (state == d_->playerState)
        return;
    d_->playerState = state;
    for (const auto& [role, window] : d_->windows)
        window->skinView().setPlayerState(state);
}

const SkinView::VisualizerProvider& WindowManager::visualizerProvider() const
{
    return d_->visualizerProvider;
}

void WindowManager::setVisualizerProvider(SkinView::VisualizerProvider provider)
{
    d_->visualizerProvider = std::move(provider);
    if (SkinWindow* main = window(SkinWindowRole::main))
        main->skinView().visualizerProvider = d_->visualizerProvider;
}

void WindowManager::setVisualizerSource(SkinView::VisualizerSource source)
{
    d_->visualizerSource = std::move(source);
    if (SkinWindow* main = window(SkinWindowRole::main))
        main->skinView().visualizerSource = d_->visualizerSource;
}

bool WindowManager::pausesWhenOccluded() const
{
    return d_->pausesWhenOccluded;
}

void WindowManager::setPausesWhenOccluded(bool pauses)
{
    d_->pausesWhenOccluded = pauses;
    for (const auto& [role, window] : d_->windows)
        window->skinView().setPausesWhenOccluded(pauses);
}

const WindowManager::FilesDroppedHandler& WindowManager::onFilesDropped() const
{
    return d_->onFilesDropped;
}

void WindowManager::setOnFilesDropped(FilesDroppedHandler handler)
{
    d_->onFilesDropped = std::move(handler);
    for (const auto& [role, window] : d_->windows) {
        // An empty handler must clear the view's callback. Wrapping it would leave a callable that
        // throws std::bad_function_call on the first drop.
        if (!d_->onFilesDropped) {
            window->skinView().onFileDrop = nullptr;
            continue;
        }
        // The host's value only, so a view never keeps the manager alive.
        window->skinView().onFileDrop = [handler = d_->onFilesDropped,
                                         role = role](const std::vector<std::filesystem::path>& files) {
            return handler(files, role);
        };
    }
}

// Showing and closing.

void WindowManager::Private::orderFront(SkinWindowRole role)
{
    SkinWindow* window = windows.at(role);
    window->show();
    window->raise();
}

void WindowManager::show()
{
    // Recorded even when the host orders the windows itself and nothing is shown here.
    d_->shown = true;
    if (!d_->configuration.ordersWindows)
        return;
    // Each call raises its window above the ones before, so main goes last to end on top and take
    // the focus.
    if (isOpen(SkinWindowRole::playlist))
        d_->orderFront(SkinWindowRole::playlist);
    if (isOpen(SkinWindowRole::equalizer))
        d_->orderFront(SkinWindowRole::equalizer);
    d_->orderFront(SkinWindowRole::main);
    d_->windows.at(SkinWindowRole::main)->activateWindow();
}

void WindowManager::close()
{
    // Observers and the pending clamp go first, so no late notice moves the windows once they are
    // closed.
    d_->stopObservers();
    if (d_->settleTask) {
        d_->settleTask->cancel();
        d_->settleTask.reset();
    }
    // Saves the layout and notifies the host if a drag was still under way; otherwise it does
    // nothing.
    endDrag();
    for (const auto& [role, window] : d_->windows) {
        window->skinView().stopDisplayLink();
        if (d_->configuration.ordersWindows)
            window->hide();
    }
}

std::string WindowManager::describeFrames() const
{
    std::string text;
    for (const auto& [role, window] : d_->windows) {
        const QRect geometry = window->geometry();
        // The reported y is the bottom edge measured upwards, unlike the saved layout, which keeps
        // the top edge.
        const double bottom = core::ScreenFlip::bottomYUp(geometry.y(), geometry.height(), Private::mainScreenHeight());
        if (!text.empty())
            text += '\n';
        text += std::string(toString(role)) + " frame=(" + std::to_string(geometry.x()) + ","
                + std::to_string(static_cast<std::int64_t>(std::trunc(bottom))) + " " + std::to_string(geometry.width())
                + "x" + std::to_string(geometry.height()) + ")";
        text += std::string(" open=") + (isOpen(role) ? "true" : "false");
        text += std::string(" shaded=") + (isShaded(role) ? "true" : "false");
        // Qt counts a minimised window as visible, so that state is tested separately.
        const bool visible = window->isVisible() && !window->isMinimized();
        text += std::string(" visible=") + (visible ? "true" : "false");
        text += " scale=" + scaleText(d_->scale);
    }
    return text;
}

// Geometry.

DockingGeometry::Frames WindowManager::frames() const
{
    // Read from the windows on every call, so moves made outside apply() are included. Closed
    // windows are in the result too.
    DockingGeometry::Frames result;
    for (const auto& [role, window] : d_->windows)
        result.emplace(role, Private::dockingFrame(window->geometry()));
    return result;
}

void WindowManager::apply(const DockingGeometry::Frames& frames)
{
    for (const auto& [role, frame] : frames) {
        SkinWindow* target = window(role);
        if (!target)
            continue;
        // The frame is taken to be in docking space, as frames() and DockingGeometry produce it.
        const QRect geometry = Private::qtGeometry(frame);
        // The size hint first: the window manager is told the one size before the frame changes.
        target->setFixedFrameSize(geometry.size());
        // Read after the size change, so a window already in the right place gets no needless
        // move.
        if (target->geometry() != geometry)
            target->setGeometry(geometry);
    }
}

DockingGeometry::Sizes WindowManager::sizes() const
{
    // Computed from the current scale and shaded set, not from the windows. After either changes,
    // the windows keep their old size until apply() runs with these.
    DockingGeometry::Sizes result;
    for (SkinWindowRole role : allSkinWindowRoles)
        result.emplace(role, SkinScale::intSize(kind(role, isShaded(role)), d_->scale));
    return result;
}

std::vector<DockScreen> WindowManager::screens() const
{
    // A host's list is taken as it is, even when empty; the system's screens are not used to fill
    // it.
    if (d_->configuration.screens)
        return d_->configuration.screens();
    std::vector<DockScreen> result;
    for (const QScreen* screen : QGuiApplication::screens())
        result.push_back(
            {Private::dockingFrame(screen->geometry()), Private::dockingFrame(screen->availableGeometry())});
    return result;
}

std::vector<SkinWindowRole> WindowManager::Private::columnOrder() const
{
    // Open roles come first and closed ones after, each group in the order of allSkinWindowRoles.
    // With only the equalizer closed it comes last, so it leaves no gap between the open windows.
    std::vector<SkinWindowRole> order;
    for (SkinWindowRole role : allSkinWindowRoles) {
        if (openWindows.contains(role))
            order.push_back(role);
    }
    for (SkinWindowRole role : allSkinWindowRoles) {
        if (!openWindows.contains(role))
            order.push_back(role);
    }
    return order;
}

void WindowManager::Private::placeWindows(const std::optional<WindowLayout>& layout)
{
    const DockingGeometry::Sizes sizes = q.sizes();
    DockingGeometry::Frames saved;
    if (layout) {
        for (SkinWindowRole role : allSkinWindowRoles) {
            // The layout keeps the top edge y-up while docking space runs down, hence the minus: x
            // 100.4 and top 500 become the point 100, -500. No size is saved, so it comes from the
            // current scale and shade.
            if (const auto entry = layout->entry(role))
                saved.emplace(role, IntRect(skinkit::IntPoint(roundedPosition(entry->x), roundedPosition(-entry->top)),
                                            sizes.at(role)));
        }
    }
    // Main is the anchor. Without its entry the other saved positions are ignored and the whole
    // group is stacked afresh below.
    if (saved.contains(SkinWindowRole::main)) {
        for (SkinWindowRole role : allSkinWindowRoles) {
            // Each docked window joins saved at once, so the next missing role is placed below it
            // and not on top of it.
            if (!saved.contains(role))
                saved.emplace(role, DockingGeometry::dockedBelowCluster(role, sizes.at(role), saved));
        }
        q.apply(saved);
        return;
    }
    const std::vector<DockScreen> screens = q.screens();
    const IntRect visible = screens.empty() ? defaultVisibleScreen : screens.front().visible;
    // Closed windows do not count towards centring, though they are still stacked after the open
    // ones.
    std::int64_t totalHeight = 0;
    for (SkinWindowRole role : openWindows)
        totalHeight += sizes.at(role).height;
    const std::int64_t mainWidth = sizes.at(SkinWindowRole::main).width;
    // Centres the column, with the offset held at zero so that an oversized one starts at the
    // visible corner. On the default screen a main 550 wide and a total height of 464 give x =
    // (1440 - 550) / 2 = 445 and y = -900 + 411 / 2 = -695, in integer division.
    const skinkit::IntPoint corner(visible.x + std::max<std::int64_t>(0, (visible.width - mainWidth) / 2),
                                   visible.y + std::max<std::int64_t>(0, (visible.height - totalHeight) / 2));
    const std::vector<SkinWindowRole> order = columnOrder();
    q.apply(DockingGeometry::stacked(corner, sizes, order));
}

void WindowManager::regroup()
{
    const DockingGeometry::Frames current = frames();
    const auto main = current.find(SkinWindowRole::main);
    if (main == current.end())
        return;
    // The column starts at main's present corner and takes its sizes from the current state.
    const std::vector<SkinWindowRole> order = d_->columnOrder();
    apply(DockingGeometry::stacked(skinkit::IntPoint(main->second.x, main->second.y), sizes(), order));
    // Not saved here, because saveAndNotify() follows; the host gets one notice for the whole
    // regroup.
    clampToScreens(false);
    d_->saveAndNotify();
}

void WindowManager::clampToScreens(bool save)
{
    std::vector<IntRect> visibleFrames;
    for (const DockScreen& screen : screens())
        visibleFrames.push_back(screen.visible);
    // Only the open windows are named as those to keep on screen, and the result holds the frames
    // to change. An empty result means neither a save nor a notice.
    const DockingGeometry::Frames moved = DockingGeometry::clamp(frames(), d_->openWindows, visibleFrames);
    if (moved.empty())
        return;
    apply(moved);
    if (save)
        d_->saveAndNotify();
}

// Settling after screen changes and wake.

void WindowManager::Private::startObservers()
{
    const auto* app = qApp;
    const auto settle = [this] { scheduleClamp(configuration.screenSettleDelay); };
    // The QObject context ends the connections with the application's own objects.
    connections.push_back(QObject::connect(app, &QGuiApplication::screenAdded, windows.at(SkinWindowRole::main),
                                           [this, settle](QScreen* screen) {
                                               // The loop below covers only the screens present
                                               // now, so a screen added later must be hooked up
                                               // here.
                                               observeScreen(screen);
                                               settle();
                                           }));
    connections.push_back(
        QObject::connect(app, &QGuiApplication::screenRemoved, windows.at(SkinWindowRole::main), settle));
    connections.push_back(
        QObject::connect(app, &QGuiApplication::primaryScreenChanged, windows.at(SkinWindowRole::main), settle));
    for (QScreen* screen : QGuiApplication::screens())
        observeScreen(screen);
    // The wake source may be shared with the host and outlive the manager, hence the token.
    wake = services.wakeSource->subscribe([weak = std::weak_ptr<int>(alive), this] {
        if (!weak.expired())
            scheduleClamp(configuration.wakeSettleDelay);
    });
    SkinWindow* main = windows.at(SkinWindowRole::main);
    // Forces the native window into being. Before the first show windowHandle() would otherwise be
    // null and the state changes would go unseen.
    main->winId();
    if (QWindow* handle = main->windowHandle()) {
        // The signal reports later changes only, so the starting state is read once by hand.
        mainMinimized = handle->windowState() == Qt::WindowMinimized;
        connections.push_back(QObject::connect(handle, &QWindow::windowStateChanged, main,
                                               [this](Qt::WindowState state) { mainStateChanged(state); }));
    }
}

void WindowManager::Private::observeScreen(QScreen* screen)
{
    const auto settle = [this] { scheduleClamp(configuration.screenSettleDelay); };
    QWidget* context = windows.at(SkinWindowRole::main);
    // Both signals are needed: a panel that appears or resizes changes the available area while
    // the screen's full geometry stays the same.
    connections.push_back(QObject::connect(screen, &QScreen::geometryChanged, context, settle));
    connections.push_back(QObject::connect(screen, &QScreen::availableGeometryChanged, context, settle));
}

void WindowManager::Private::stopObservers()
{
    // May run twice, from close() and again from the destructor; the second pass finds an empty
    // list. Disconnecting a link whose screen has gone simply returns false.
    for (const QMetaObject::Connection& connection : connections)
        QObject::disconnect(connection);
    connections.clear();
    wake.reset();
}

void WindowManager::Private::scheduleClamp(double seconds)
{
    // The newest notice replaces the pending one, delay included. With a delay of 1 second,
    // notices at 0, 0.4 and 0.7 lead to a single clamp at 1.7.
    if (settleTask)
        settleTask->cancel();
    // Every wait gets its own source, so cancelling the old one cannot stop the new one.
    settleTask = std::make_shared<core::CancellationSource>();
    settleWindowsAfter(services.sleeper, seconds, settleTask, alive, &q);
}

// Saving.

WindowLayout WindowManager::currentLayout() const
{
    std::map<SkinWindowRole, WindowLayout::Entry> entries;
    for (const auto& [role, window] : d_->windows) {
        // Closed windows are recorded as well, so they reopen where they were. The top edge is
        // stored y-up, which placeWindows() negates again on loading.
        const QRect geometry = window->geometry();
        entries.emplace(role, WindowLayout::Entry{static_cast<double>(geometry.x()),
                                                  core::ScreenFlip::yUp(geometry.y(), Private::mainScreenHeight()),
                                                  isOpen(role), isShaded(role)});
    }
    return WindowLayout(d_->scale, d_->alwaysOnTop, entries);
}

void WindowManager::saveLayout()
{
    if (!d_->configuration.layoutURL)
        return;
    auto saved = currentLayout().save(*d_->configuration.layoutURL);
    // A failure is kept for the host and not thrown. The next successful save clears it, so
    // lastSaveError() tells of the latest attempt.
    if (!saved) {
        d_->log_.error("layout not saved: " + core::Log::priv(saved.error()));
        d_->lastSaveError = saved.error();
        return;
    }
    d_->lastSaveError.reset();
}

void WindowManager::Private::saveAndNotify()
{
    // saveLayout() returns nothing, so the host is notified even if the write failed and can read
    // lastSaveError() in its callback. A host that calls saveLayout() itself gets no notice.
    q.saveLayout();
    if (q.onLayoutChange)
        q.onLayoutChange();
}

} // namespace skinui
