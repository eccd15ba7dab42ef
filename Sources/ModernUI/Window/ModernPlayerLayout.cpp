#include "ModernUI/Window/ModernPlayer.hpp"

#include "Core/ScreenFlip.hpp"
#include "ModernUI/Components/Layers/DelayedStep.hpp"
#include "ModernUI/Components/Views/MarqueeView.hpp"
#include "ModernUI/Cards/MiniPlayerView.hpp"
#include "ModernUI/Window/ModernRootView.hpp"
#include "ModernUI/Window/ModernWindow.hpp"
#include "ModernUI/Cards/NowPlayingCard.hpp"
#include "ModernUI/Window/WindowCapture.hpp"
#include "ModernUI/Window/WindowVisibility.hpp"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <string>

namespace modernui {

namespace {

// Changes within this quiet period are written once.
constexpr double layoutSaveDelaySeconds = 0.4;
// Where no screen answers.
const QRectF fallbackVisibleFrame(0, 0, 1440, 900);

double layoutMainScreenHeight()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? static_cast<double>(screen->geometry().height()) : 0.0;
}

// A screen's available area as a y-up rectangle (origin at its bottom-left corner).
QRectF visibleFrameYUp(const QScreen& screen, double mainHeight)
{
    const QRectF area(screen.availableGeometry());
    return {area.x(), core::ScreenFlip::bottomYUp(area.y(), area.height(), mainHeight), area.width(), area.height()};
}

} // namespace

void ModernPlayer::layoutChanged(bool settled)
{
    QPointer<ModernPlayer> self(this);
    saveTask_->schedule(this, layoutSaveDelaySeconds, [self, settled] {
        if (!self)
            return;
        self->saveLayout();
        if (settled)
            self->forward(ModernEvent::LayoutChanged{});
    });
    if (!settled)
        forward(ModernEvent::LayoutChanged{});
}

void ModernPlayer::saveLayout()
{
    if (!configuration_.layoutURL)
        return;
    // A failed save (no rights, full disk) keeps the last file; nothing to tell the listener.
    (void)currentLayout().save(*configuration_.layoutURL);
}

ModernLayout ModernPlayer::currentLayout() const
{
    const QRect frame = window_->geometry();
    ModernLayout layout;
    layout.x = frame.x();
    layout.top = core::ScreenFlip::yUp(frame.y(), layoutMainScreenHeight());
    const std::set<ModernPanel> open = root_->openPanels();
    for (ModernPanel panel : allCases<ModernPanel>) {
        if (open.contains(panel))
            layout.panels.emplace_back(toString(panel));
    }
    layout.alwaysOnTop = alwaysOnTop();
    layout.mini = root_->isMini();
    return layout;
}

void ModernPlayer::place(const std::optional<ModernLayout>& layout, QSizeF size)
{
    const double w = size.width();
    const double h = size.height();
    const double mainHeight = layoutMainScreenHeight();
    if (layout) {
        // The saved frame stays while a middle band of it still meets some screen.
        const QRectF candidate(layout->x, layout->top - h, w, h);
        const double dy = 40 + std::min((h - 80) / 3, 40.0);
        const QRectF test = candidate.adjusted(80, dy, -80, -dy);
        for (const QScreen* screen : QGuiApplication::screens()) {
            if (visibleFrameYUp(*screen, mainHeight).intersects(test)) {
                window_->setFrameOrigin({layout->x, layout->top - h});
                return;
            }
        }
    }
    QRectF reference = fallbackVisibleFrame;
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        reference = visibleFrameYUp(*primary, mainHeight);
    else if (!QGuiApplication::screens().isEmpty())
        reference = visibleFrameYUp(*QGuiApplication::screens().front(), mainHeight);
    if (reference.isEmpty())
        reference = fallbackVisibleFrame;
    // The top edge 40 points above the line 18 % of the area's height below its top.
    const double top = reference.y() + reference.height() - 0.18 * reference.height() + 40;
    window_->setFrameOrigin({reference.center().x() - w / 2, top - h});
}

void ModernPlayer::checkClickRouting(QPointF screenPoint)
{
    if (clickRouting_ != "unchecked" || !window_->isVisible())
        return;
    const auto settle = [this](const std::string& kind, const std::string& message) {
        clickRouting_ = kind;
        root_->setOnHoverOverCard(nullptr);
        if (onNotice)
            onNotice("modern window: " + message);
    };
    const QPointF point(screenPoint.x(), core::ScreenFlip::yDown(screenPoint.y(), layoutMainScreenHeight()));
    const WId ours = window_->winId();
    const std::optional<std::uint32_t> at = windows_->windowAt(point);
    const std::optional<std::uint32_t> frame = windows_->frameOf(ours);
    // A list that knows no windows (no X server) has nothing that could take the click instead.
    if (!at || (frame && *at == *frame)) {
        settle("direct", "clicks on the cards reach the window");
        return;
    }
    for (const WindowList::Entry& entry : windows_->above(ours)) {
        if (entry.id == *at)
            return; // a window above covers the card there; the next hover tries again
    }
    root_->takeClicksEverywhere();
    settle("wholeWindow", "a click on a card would have gone to window " + std::to_string(*at)
                              + " underneath; the whole window takes clicks");
}

void ModernPlayer::checkClickRoutingForProbe(QPointF screenPoint)
{
    checkClickRouting(screenPoint);
}

std::expected<QImage, std::string> ModernPlayer::capture(bool below) const
{
    return WindowCapture::image(*window_, below, popoverWindow());
}

bool ModernPlayer::isTitleScrolling() const
{
    const MarqueeView& title =
        root_->isMini() ? root_->nowPlaying().mini().titleView() : root_->nowPlaying().titleView();
    // The marquee keeps its scroll under the strip's position key.
    return title.strip().animations().has("position.x");
}

} // namespace modernui
