// The click-routing probe: where clicks at a few telling points of the modern window go, what a
// hit test inside the window finds, whether a click on Next arrives, and what the window's own
// routing check concludes. Lines go to standard error with "probe: ".
#include "Shell/Harness/ModernPreviewController.hpp"

#include "Core/Numbers.hpp"
#include "Core/ScreenFlip.hpp"
#include "ModernUI/Components/Controls/GlyphButton.hpp"
#include "ModernUI/Window/ModernPlayer.hpp"
#include "ModernUI/Window/ModernRootView.hpp"
#include "ModernUI/Window/ModernWindow.hpp"
#include "ModernUI/Cards/NowPlayingCard.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <string_view>

namespace shell {

namespace {

constexpr std::string_view probeArrow = " \u2192 ";

// The class name without its namespace.
std::string probeClassName(const QObject& object)
{
    const std::string_view name = object.metaObject()->className();
    const auto colon = name.rfind("::");
    return std::string(colon == std::string_view::npos ? name : name.substr(colon + 2));
}

std::string probeList(const std::vector<std::string>& texts)
{
    std::string list = "[";
    for (const auto& text : texts) {
        if (list.size() > 1)
            list += ", ";
        list += "\"" + text + "\"";
    }
    return list + "]";
}

double probeScreenHeight()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? static_cast<double>(screen->geometry().height()) : 0.0;
}

// A y-up screen point in Qt's y-down global coordinates.
QPointF probeYDown(QPointF point)
{
    return {point.x(), core::ScreenFlip::yDown(point.y(), probeScreenHeight())};
}

} // namespace

void ModernPreviewController::probeHits()
{
    if (!player_) {
        finish(1);
        return;
    }
    player_->window().setFrameOrigin(QPointF(40, 200));
    later(0.3, [this] {
        auto& window = player_->window();
        const ProbeFrame frame{QRectF(window.frameOrigin(), QSizeF(window.size()))};
        later(0.6, [this, frame] { probeReport(frame); });
    });
}

void ModernPreviewController::probeReport(const ProbeFrame& probe)
{
    auto& window = player_->window();
    const QRectF& f = probe.frame;
    const QWindow* handle = window.windowHandle();
    const bool ignoresMouse = handle ? handle->flags().testFlag(Qt::WindowTransparentForInput)
                                     : window.windowFlags().testFlag(Qt::WindowTransparentForInput);
    write(fmt::format("probe: window {} frame ({}, {}, {}, {}) alpha {} ignoresMouseEvents {}\n",
                      static_cast<std::uint64_t>(window.winId()), core::Numbers::decimal(f.x()),
                      core::Numbers::decimal(f.y()), core::Numbers::decimal(f.width()),
                      core::Numbers::decimal(f.height()), core::Numbers::decimal(window.windowOpacity()),
                      ignoresMouse ? "true" : "false"));
    // The frame view is the top-level widget that holds the content view.
    if (window.contentView() && window.contentView()->parentWidget() == &window) {
        probeFrameView();
        probeClick();
    }
    // Screen points (y-up) from the frame's left and top edges.
    const double left = f.x();
    const double top = f.y() + f.height();
    const std::array<std::pair<std::string_view, QPointF>, 4> points{{
        {"play button", QPointF(left + 230, top - 224)},
        {"card background", QPointF(left + 340, top - 80)},
        {"artwork", QPointF(left + 100, top - 100)},
        {"clear margin", QPointF(left + 6, top - 6)},
    }};
    for (const auto& [name, point] : points)
        write("probe: " + std::string(name) + std::string(probeArrow) + probeHit(point) + "\n");
    player_->checkClickRoutingForProbe(points[1].second);
    write("probe: click routing " + player_->clickRouting() + "\n");
    finish(0);
}

void ModernPreviewController::probeFrameView()
{
    QWidget& frameView = player_->window();
    // Window coordinates from the top left (y-down).
    const std::array<std::pair<std::string_view, QPoint>, 2> points{{
        {"play button", QPoint(230, 224)},
        {"card background", QPoint(340, 80)},
    }};
    for (const auto& [name, point] : points) {
        const QWidget* hit = frameView.childAt(point);
        if (!hit && frameView.rect().contains(point))
            hit = &frameView;
        std::string chain;
        int names = 0;
        for (const QWidget* view = hit; view && names < 8; view = view->parentWidget(), ++names) {
            if (!chain.empty())
                chain += " < ";
            chain += probeClassName(*view);
            if (view->isWindow())
                break;
        }
        write("probe: frame-view hitTest at " + std::string(name) + std::string(probeArrow) + chain + "\n");
    }
    std::vector<std::string> subviews;
    for (const QObject* child : frameView.children()) {
        if (child->isWidgetType())
            subviews.push_back(probeClassName(*child));
    }
    write("probe: frame view " + probeClassName(frameView) + ", subviews " + probeList(subviews) + "\n");
}

void ModernPreviewController::probeClick()
{
    QWidget& window = player_->window();
    QWindow* handle = window.windowHandle();
    if (!handle)
        return;
    // The Next button's centre, from the window's top left: the card's row puts the skip buttons
    // between play and Next, so a fixed offset would land on skip forward.
    const QWidget& next = player_->root().nowPlaying().nextButton();
    const QPointF local = next.isVisible() ? QPointF(next.mapTo(&window, next.rect().center())) : QPointF(302, 224);
    const QPointF global = window.mapToGlobal(local);
    const auto uptime = static_cast<quint64>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
    auto press = std::make_unique<QMouseEvent>(QEvent::MouseButtonPress, local, local, global, Qt::LeftButton,
                                               Qt::LeftButton, Qt::NoModifier);
    press->setTimestamp(uptime);
    auto release = std::make_unique<QMouseEvent>(QEvent::MouseButtonRelease, local, local, global, Qt::LeftButton,
                                                 Qt::NoButton, Qt::NoModifier);
    release->setTimestamp(uptime);
    probedEvents_.clear();
    // The release waits in the queue behind the press, which the window takes at once.
    QCoreApplication::postEvent(handle, release.release());
    QCoreApplication::sendEvent(handle, press.get());
    QCoreApplication::sendPostedEvents(handle, QEvent::MouseButtonRelease);
    write("probe: click on Next delivered " + probeList(probedEvents_) + "\n");
}

std::string ModernPreviewController::probeHit(QPointF screenPoint) const
{
    const QWindow* handle = player_->window().windowHandle();
    if (!handle)
        return "?";
    const auto owners = dependencies_.windowOwners();
    return ModernPreviewWindowOwners::text(owners->at(probeYDown(screenPoint), *handle));
}

} // namespace shell
