/*
 * Decides where the player appears and which window icon it wears, and reports both to the
 * controller's debug state. start() registers a snapshot observer that flips the dancing flag, and
 * begins one worker job that makes and packs the icons. The observer and iconsArrived() both end
 * in applyIcon(), which picks an icon from that flag and the arrived set, and then publish().
 * choose() stores a new place and moves the tray item and activation policy to match. Under
 * automation start() and choose() leave the tray, policy and icon alone and only publish.
 */
#include "Shell/App/AppPresence.hpp"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "Playback/AppSettings.hpp"
#include "Playback/PlainDisplay.hpp"
#include "Shell/App/AppContext.hpp"
#include "Shell/App/PackedIconEngine.hpp"
#include "Shell/Menus/AppMenus.hpp"

namespace shell {

// An empty maker is replaced by the DockIcon default here, so the worker can call both makers
// without testing them.
AppPresence::AppPresence(AppContext& context, AppMenus& menus, bool automation, IconMaker makeIcons,
                         ApplicationIconMaker makeApplicationIcon)
    : context_(context)
    , menus_(menus)
    , automation_(automation)
    , showIn_(showInFromString(context.settings().showIn).value_or(ShowIn::menuBarAndDock))
    , log_(core::Log::logger("app"))
    , iconMaker_(makeIcons ? std::move(makeIcons) : IconMaker([] { return DockIcon::installedIcons(); }))
    , applicationIconMaker_(makeApplicationIcon ? std::move(makeApplicationIcon)
                                                : ApplicationIconMaker([] { return DockIcon::applicationIcon(); }))
{
}

AppPresence::~AppPresence()
{
    // The observer holds the presence weakly, so it may stay registered. A maker still running
    // may use what its owner lent it: it finishes first.
    if (iconJob_)
        iconJob_->waitForFinished();
}

ActivationPolicy AppPresence::launchPolicy(const core::Paths& paths, bool automation)
{
    // Returns before the settings are read, so an automation run does not depend on the stored
    // choice.
    if (automation)
        return ActivationPolicy::accessory;
    // Loaded straight from the paths, as this runs without an AppContext. Text that is no known
    // place ends up regular, which agrees with the constructor's fallback to menuBarAndDock.
    const auto settings = playback::AppSettings::load(paths);
    return settings.showIn == toString(ShowIn::menuBar) ? ActivationPolicy::accessory : ActivationPolicy::regular;
}

void AppPresence::start()
{
    // No icon job starts here, so iconsMade_ stays false and debugInfo() has to tell this case
    // from a pending one by automation_.
    if (automation_) {
        publish();
        return;
    }
    menus_.setStatusItemShown(showsStatusItem(showIn_));
    QPointer<AppPresence> self(this);
    snapshotObserver_ = context_.observe([self](const playback::PlayerSnapshot& snapshot) {
        if (!self)
            return;
        // Only a flip of the flag does work: repeated snapshots in the same state neither set the
        // icon again nor publish.
        const bool dancing = playback::PlainDisplay::showsPauseFor(snapshot.phase);
        if (dancing == self->dancing_)
            return;
        self->dancing_ = dancing;
        self->applyIcon();
        self->publish();
    });
    if (!iconsMade_ && !iconJob_) {
        iconJob_ = std::make_unique<QFutureWatcher<std::optional<PackedIcons>>>();
        // Connected before the future is set, so that even a job that ends at once is reported.
        // With this object as the receiver, the result is handled on its own thread.
        connect(iconJob_.get(), &QFutureWatcherBase::finished, this,
                [this] { iconsArrived(iconJob_->future().result()); });
        // Read here, on the main thread: whether something gave the application an icon already.
        const bool ownIconWanted = QGuiApplication::windowIcon().isNull();
        // The makers and the flag are captured by value, so the worker reads no member of the
        // presence.
        iconJob_->setFuture(QtConcurrent::run([maker = iconMaker_, applicationMaker = applicationIconMaker_,
                                               ownIconWanted]() -> std::optional<PackedIcons> {
            auto made = maker();
            if (!made)
                return std::nullopt;
            PackedIcons packed{std::nullopt, PackedIcon(made->dancing), std::move(made->style), std::nullopt};
            if (made->resting)
                packed.resting = PackedIcon(*made->resting);
            if (ownIconWanted) {
                if (auto application = applicationMaker())
                    packed.application = PackedIcon(*application);
            }
            return packed;
        }));
    }
    publish();
}

void AppPresence::choose(std::string_view rawValue)
{
    if (auto showIn = showInFromString(rawValue))
        choose(*showIn);
}

void AppPresence::choose(ShowIn showIn)
{
    if (showIn == showIn_)
        return;
    showIn_ = showIn;
    auto settings = context_.settings();
    settings.showIn = std::string(toString(showIn));
    // The copy changes one field and keeps the rest; nothing is written when the stored text
    // already matches.
    if (!(settings == context_.settings()))
        context_.setSettings(settings);
    log_.info("show in: " + core::Log::pub(toString(showIn)));
    if (!automation_) {
        menus_.setStatusItemShown(showsStatusItem(showIn));
        const auto policy = showsInTaskbar(showIn) ? ActivationPolicy::regular : ActivationPolicy::accessory;
        // Places that share a policy differ only in the tray item, so they skip the icon and
        // window work.
        if (Activation::current() != policy) {
            Activation::set(policy);
            applyIcon();
            // The change can take the windows off screen; bring the player back.
            QPointer<AppContext> context(&context_);
            // The show command waits for the next turn of the event loop, by which time either
            // object may be gone; both are held weakly.
            QPointer<AppPresence> self(this);
            QTimer::singleShot(0, this, [self, context] {
                if (self && context)
                    context->perform(core::RemoteCommand(core::RemoteCommand::Kind::show), "showIn");
            });
        }
    }
    publish();
}

void AppPresence::iconsArrived(std::optional<PackedIcons> icons)
{
    if (iconsMade_)
        return;
    // Set even when no icons were made: from here an empty icons_ means "none", no longer "not
    // yet".
    iconsMade_ = true;
    icons_ = std::move(icons);
    log_.info("dock icon: " + core::Log::pub(icons_ ? icons_->style : std::string("none outside a bundle")));
    applyIcon();
    publish();
}

QIcon AppPresence::toIcon(const PackedIcon& image)
{
    // Unpacked each time a window asks, so that the set icon keeps only the packed bytes.
    return PackedIconEngine::icon(image);
}

void AppPresence::applyIcon()
{
    // Before the icons arrive the window keeps its own; their arrival applies the state then.
    if (!iconsMade_)
        return;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    // Remembered once, before the first change made here; read later, it could be the dancing
    // icon.
    if (!ownIcon_)
        ownIcon_ = QGuiApplication::windowIcon();
    // The order matters. A "system" set carries no resting image, so at rest it falls through to
    // the application's icon or the remembered one; a "raw" set brings its own.
    if (!icons_)
        QGuiApplication::setWindowIcon(*ownIcon_);
    else if (dancing_)
        QGuiApplication::setWindowIcon(toIcon(icons_->dancing));
    else if (icons_->resting)
        QGuiApplication::setWindowIcon(toIcon(*icons_->resting));
    else if (ownIcon_->isNull() && icons_->application)
        // Nothing gave the application an icon: the resting file is its own, so that a window
        // keeps an icon while nothing plays.
        QGuiApplication::setWindowIcon(toIcon(*icons_->application));
    else
        QGuiApplication::setWindowIcon(*ownIcon_);
}

playback::AppPresenceDebugInfo AppPresence::debugInfo() const
{
    playback::AppPresenceDebugInfo info;
    info.showIn = std::string(toString(showIn_));
    info.dockIcon = Activation::current() == ActivationPolicy::regular;
    info.statusItem = menus_.statusItem() != nullptr;
    // Needs the set as well as the flag: while the icons are pending, a playing stream still
    // reports "resting", as the window shows.
    info.appIcon = dancing_ && icons_ ? "dancing" : "resting";
    if (iconsMade_)
        info.appIconStyle = icons_ ? icons_->style : std::string("none");
    else
        info.appIconStyle = automation_ ? "none" : "pending";
    return info;
}

void AppPresence::publish()
{
    context_.controller().setShellPresence(debugInfo());
}

} // namespace shell
