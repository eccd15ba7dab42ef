// The input half of SkinView: pointer, wheel and keys into the gesture machine, its outputs
// applied locally and handed to the host, file drops, and the accessibility and automation
// actions that share the one delivery path.
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include "Core/ScreenFlip.hpp"
#include "Core/Windowing/WindowLevel.hpp"
#include "SkinKit/Render/Layout.hpp"
#include "SkinUI/Rounding.hpp"
#include "SkinUI/SkinAccessibility.hpp"
#include "SkinUI/SkinScale.hpp"
#include "SkinUI/SkinStateMapper.hpp"
#include "SkinUI/SkinView.hpp"
#include "SkinUI/SliderTrack.hpp"

namespace skinui {

using skinkit::Control;
using skinkit::IntRect;
using skinkit::WindowKind;
using skinkit::WindowState;
using Kind = SkinControlEvent::Kind;

namespace {

// Falls back to 0 without a primary screen, so the flips in yUp and screenRect still get a finite
// number to work with.
double mainScreenHeight()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? static_cast<double>(screen->geometry().height()) : 0.0;
}

Point yUp(const QPointF& global)
{
    return {global.x(), core::ScreenFlip::yUp(global.y(), mainScreenHeight())};
}

// A NaN comes through unchanged, because both comparisons with it are false. wheelEvent and
// dragSlider therefore turn away non-finite values before they call this.
double clamped(double value, double low, double high)
{
    return std::min(std::max(value, low), high);
}

// The result is the zero-based place in bandControls, or empty for a control that is not a band.
// It also serves as the index into equalizer.bands and as the number in an eqBand event, so the
// three orders have to agree.
std::optional<std::size_t> bandNumber(Control control)
{
    const auto found = std::find(skinkit::bandControls.begin(), skinkit::bandControls.end(), control);
    if (found == skinkit::bandControls.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - skinkit::bandControls.begin());
}

} // namespace

// The gesture machine gets the same spot twice: in skin coordinates, with the view's scale taken
// out, and as a y-up screen point. Window dragging relies on the screen point, since a local
// position shifts when the window moves under the pointer.
SkinPointer SkinView::pointer(const QPointF& local, const QPointF& global, std::int64_t clickCount) const
{
    return {SkinScale::skinPoint({local.x(), local.y()}, kind_, scale_), yUp(global), clickCount};
}

// Still y-down, as Qt has it: the scaled rectangle inside the widget, moved by the widget's own
// global origin. screenRect does the flip.
QRectF SkinView::globalRect(const IntRect& skinRect) const
{
    const QRectF local = scaled(skinRect);
    return QRectF(QPointF(mapToGlobal(QPointF(0, 0))) + local.topLeft(), local.size());
}

// In y-up coordinates a rectangle starts at its lower edge, so the flip needs the height as well
// as the top. Callers add half the height to y to reach the centre.
Rect SkinView::screenRect(const IntRect& skinRect) const
{
    const QRectF global = globalRect(skinRect);
    return {global.x(), core::ScreenFlip::bottomYUp(global.y(), global.height(), mainScreenHeight()), global.width(),
            global.height()};
}

// Control with the left button counts as a right press, and is tested first so that it does not
// start an ordinary left gesture. Other buttons are accepted but deliver nothing.
void SkinView::mousePressEvent(QMouseEvent* event)
{
    const SkinPointer p = pointer(event->position(), event->globalPosition(), 1);
    event->accept();
    if (event->button() == Qt::RightButton
        || (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier))) {
        deliver(interaction_.rightMouseDown(p));
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    deliver(interaction_.mouseDown(p, kind_, windowState()));
}

// Differs from mousePressEvent only in the click count of 2. The machine still needs its mouseDown
// here, because the release that follows sends a mouseUp as usual.
void SkinView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends this in place of the second press.
    const SkinPointer p = pointer(event->position(), event->globalPosition(), 2);
    event->accept();
    if (event->button() == Qt::RightButton
        || (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier))) {
        deliver(interaction_.rightMouseDown(p));
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    deliver(interaction_.mouseDown(p, kind_, windowState()));
}

void SkinView::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    // A move event carries no button of its own, so the held buttons are tested instead. Moves
    // without the left button end here and cause no refresh.
    if (!(event->buttons() & Qt::LeftButton))
        return;
    deliver(interaction_.mouseDragged(pointer(event->position(), event->globalPosition(), 1), kind_, windowState()));
}

void SkinView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // Here the changed button is the one to test: the held set no longer contains a button that
    // was just released. After a Control-click this still sends mouseUp, although the press went
    // in as rightMouseDown.
    if (event->button() != Qt::LeftButton)
        return;
    deliver(interaction_.mouseUp(pointer(event->position(), event->globalPosition(), 1), kind_, windowState()));
}

// Collects fractions of a step in scrollRemainder_ and delivers only whole ones. Two angle deltas
// of 60 give 0.5 and then 1.0, so the second delivers one step; a pixel delta of 25 gives 2.5,
// which delivers two steps and keeps 0.5.
void SkinView::wheelEvent(QWheelEvent* event)
{
    event->accept();
    double d = 0;
    // Pixel deltas win when the device supplies them, at ten pixels to a step; otherwise an angle
    // delta of 120, one notch of a common wheel, is a step. A purely horizontal pixel gesture adds
    // 0.
    if (!event->pixelDelta().isNull())
        d = event->pixelDelta().y() / 10.0;
    else
        d = event->angleDelta().y() / 120.0;
    // The playlist follows the direction as the system reports it, natural scrolling included.
    // Elsewhere an inverted delta is turned back, so the same physical wheel movement gives the
    // same sign whatever that setting is.
    if (kind_ == WindowKind::playlist)
        scrollRemainder_ += d;
    else
        scrollRemainder_ += event->inverted() ? -d : d;
    // Truncation treats both directions alike: -1.5 gives -1 and leaves -0.5, where rounding down
    // would give -2.
    const double whole = std::trunc(scrollRemainder_);
    if (whole == 0 || !std::isfinite(whole)) {
        // An infinite or NaN remainder would stay non-finite whatever was added later, and
        // scrolling would stop for good, so it starts again from 0. A finite fraction is kept for
        // the next event.
        if (!std::isfinite(scrollRemainder_))
            scrollRemainder_ = 0;
        return;
    }
    // Taken off before deliver, which may run the host's callback, so the remainder is already
    // right if another wheel event arrives meanwhile. The clamp on the next line keeps the
    // conversion to an integer within range.
    scrollRemainder_ -= whole;
    const auto steps = static_cast<std::int64_t>(clamped(whole, -1e6, 1e6));
    deliver(interaction_.scroll(steps, kind_, windowState()));
}

// Compares the typed character, not the key's position, so the mapping follows the keyboard
// layout. Lower-casing lets Shift and Caps Lock through; empty text matches nothing.
std::optional<SkinControlEvent> SkinView::keyEvent(const QString& text)
{
    const QString key = text.toLower();
    if (key == QLatin1String("z"))
        return SkinControlEvent::simple(Kind::previous);
    if (key == QLatin1String("x"))
        return SkinControlEvent::simple(Kind::play);
    if (key == QLatin1String("c"))
        return SkinControlEvent::simple(Kind::pause);
    if (key == QLatin1String("v"))
        return SkinControlEvent::simple(Kind::stop);
    if (key == QLatin1String("b"))
        return SkinControlEvent::simple(Kind::next);
    return std::nullopt;
}

void SkinView::keyPressEvent(QKeyEvent* event)
{
    // With Control, Alt or Meta held the letter may belong to a shortcut, so the event goes to
    // QWidget, whose default ignores it and lets the parent have it.
    if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        if (const auto found = keyEvent(event->text())) {
            event->accept();
            deliver({SkinInteractionOutput::controlEvent(*found)});
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

// The one path for outputs, whether they come from the gesture machine or are built directly by
// keys and accessibility. Each output changes the view first and is forwarded second, so a host
// that reads the view in its callback finds the change already made. One time stamp serves the
// whole batch.
void SkinView::deliver(const std::vector<SkinInteractionOutput>& outputs)
{
    // No outputs does not mean no change: the machine's own state may have moved, so the view is
    // still refreshed.
    if (outputs.empty()) {
        refresh();
        return;
    }
    const double t = now();
    bool menuShown = false;
    for (const SkinInteractionOutput& output : outputs) {
        applyLocalEffects(output, t, menuShown);
        forward(output);
    }
    // A menu's nested loop can swallow the mouse release, which would leave the gesture held, so
    // it is cancelled here. This waits until the batch is through, and the outputs of the cancel
    // take the same two steps. Their menu flag is dropped, so one cancel cannot lead to another.
    if (menuShown) {
        for (const SkinInteractionOutput& output : interaction_.cancel()) {
            bool ignored = false;
            applyLocalEffects(output, t, ignored);
            forward(output);
        }
    }
    refresh();
}

// Sets menuShown to true but does not clear it, so one menu event anywhere in a batch is enough
// for deliver to cancel the gesture afterwards.
void SkinView::applyLocalEffects(const SkinInteractionOutput& output, double t, bool& menuShown)
{
    switch (output.kind) {
    case SkinInteractionOutput::Kind::event: {
        const SkinControlEvent& event = output.event;
        if (event.opensMenu()) {
            refresh(t);
            // The pressed look must be on screen before a menu's nested loop starts.
            repaint();
            menuShown = true;
        } else if (event.kind == Kind::playlistRowSelected || event.kind == Kind::playlistRowActivated) {
            // Selecting or activating replaces the whole selection with this one row, without
            // waiting for the host to send new state.
            playlistSelected_ = {event.index};
        } else if (event.kind == Kind::playlistScroll) {
            playlistFirstRow_ = event.index;
            // The scroll override stays only while the scrollbar itself is being dragged. A scroll
            // from elsewhere, such as accessibilityAdjust, drops it so that it does not outlast
            // the new first row.
            if (interaction_.activeSlider() != Control::playlistScrollbar)
                interaction_.overrides.scroll.reset();
        }
        break;
    }
    case SkinInteractionOutput::Kind::marqueeScrubBegan:
        marqueeClock_.freeze(t);
        break;
    case SkinInteractionOutput::Kind::marqueeScrubEnded:
        // A scrub that ends while playback is paused leaves the marquee frozen. The step timer is
        // brought up to date either way.
        if (playerState_.playState != SkinPlayerState::PlayState::paused)
            marqueeClock_.resume(t);
        updateStepTimer();
        break;
    default:
        break;
    }
}

// A host that sets onOutput receives every output and takes over window movement too; the switch
// below runs only without one.
void SkinView::forward(const SkinInteractionOutput& output)
{
    if (onOutput) {
        onOutput(output, *this);
        return;
    }
    // Without a host the view moves its own window.
    QWidget* top = window();
    switch (output.kind) {
    case SkinInteractionOutput::Kind::beginWindowDrag:
        // Keeps the window and pointer positions from the start of the drag. Each move is worked
        // out from these two rather than from the previous move, so rounding does not add up.
        standaloneDrag_ = StandaloneDrag{output.screen, top->pos()};
        break;
    case SkinInteractionOutput::Kind::dragWindow:
        if (standaloneDrag_) {
            // Screen points are y-up; the window's position is y-down.
            const double x = standaloneDrag_->origin.x() + output.screen.x - standaloneDrag_->mouse.x;
            // With a window at y 200 and a pointer that goes from 500 up to 530, this gives 200 -
            // 30 = 170, which is higher on the screen.
            const double y = standaloneDrag_->origin.y() - (output.screen.y - standaloneDrag_->mouse.y);
            top->move(static_cast<int>(roundHalfAway(x)), static_cast<int>(roundHalfAway(y)));
        }
        break;
    case SkinInteractionOutput::Kind::endWindowDrag:
        standaloneDrag_.reset();
        break;
    default:
        break;
    }
}

bool SkinView::press(Control control)
{
    return accessibilityActivate(control);
}

// Builds the event a control would send and delivers it without a mouseDown or mouseUp, so the
// gesture machine sees no press. Returns false, with nothing delivered, when the control has no
// such action or no event results.
bool SkinView::accessibilityActivate(Control control)
{
    const WindowState state = windowState();
    // A control without a place in this kind of window gets a one-pixel rectangle at the origin,
    // so there is still a point to pass on. Button, menu and marquee events carry the centre of
    // this rectangle as their screen point.
    const IntRect r = skinkit::Layout::rect(control, kind_).value_or(IntRect(0, 0, 1, 1));
    const Rect screen = screenRect(r);
    const Point m{screen.x + screen.width * 0.5, screen.y + screen.height * 0.5};
    std::optional<SkinControlEvent> event;
    switch (SkinInteraction::behaviour(control, kind_, state).kind) {
    case ControlBehaviour::Kind::button:
        event = SkinInteraction::buttonEvent(control, role_, kind_, state, m);
        break;
    case ControlBehaviour::Kind::menu:
        event = SkinInteraction::menuEvent(control, m);
        break;
    case ControlBehaviour::Kind::marquee:
        event = SkinControlEvent::marqueeClick(m);
        break;
    case ControlBehaviour::Kind::rows:
        // The first selected row is preferred, then the row now current. With neither there is no
        // event, and the call returns false.
        if (!playlistSelected_.empty())
            event = SkinControlEvent::playlistRowActivated(playlistSelected_.front());
        else if (playerState_.currentRow)
            event = SkinControlEvent::playlistRowActivated(*playerState_.currentRow);
        break;
    default:
        break;
    }
    if (!event)
        return false;
    deliver({SkinInteractionOutput::controlEvent(*event)});
    return true;
}

// Moves a control by signed steps from its present value and delivers the result, held to the
// control's range. Volume at 50 with two steps gives 0.5 + 0.1 = 0.6; balance at 90 with one step
// gives 0.9 + 0.25 = 1.15, which is held to 1.
bool SkinView::accessibilityAdjust(Control control, std::int64_t steps)
{
    const WindowState state = windowState();
    const auto n = static_cast<double>(steps);
    std::optional<SkinControlEvent> event;
    if (const auto band = bandNumber(control)) {
        const auto& bands = playerState_.equalizer.bands;
        // A band missing from the player's state counts as 0 here, while accessibilityValue
        // reports no value for it.
        const double current = *band < bands.size() ? bands[*band] : 0.0;
        event = SkinControlEvent::eqBand(static_cast<std::int64_t>(*band), clamped(current + n, -12, 12));
    } else {
        switch (control) {
        case Control::volume:
            event = SkinControlEvent::volume(clamped(static_cast<double>(state.volume) / 100.0 + 0.05 * n, 0, 1));
            break;
        case Control::balance:
            event = SkinControlEvent::balance(clamped(static_cast<double>(state.balance) / 100.0 + 0.25 * n, -1, 1));
            break;
        case Control::position: {
            const auto position = state.effectivePosition();
            // A position can only be stepped when both the duration and a present position are
            // known; otherwise nothing is delivered.
            if (!state.duration || !position)
                return false;
            event = SkinControlEvent::seek(clamped(*position + 0.05 * n, 0, 1));
            break;
        }
        case Control::preamp:
            event = SkinControlEvent::preamp(clamped(playerState_.equalizer.preamp + n, -12, 12));
            break;
        case Control::playlistScrollbar: {
            const auto rows = static_cast<std::int64_t>(playerState_.playlist.size());
            // Steps are subtracted, so a positive step moves towards the top of the list. From
            // first row 5, two steps give 3, and nine give -4, which is raised to 0.
            const std::int64_t target = std::min(std::max<std::int64_t>(state.playlist.firstRow - steps, 0),
                                                 SkinStateMapper::maxFirstRow(rows));
            event = SkinControlEvent::playlistScroll(target);
            break;
        }
        default:
            return false;
        }
    }
    deliver({SkinInteractionOutput::controlEvent(*event)});
    return true;
}

// Gives a number or a text by control: switches are 1 or 0, volume and balance are the state's
// values divided by 100, times and the title are text. An empty result means that the control has
// no value to report.
std::optional<SkinView::AccessibilityValue> SkinView::accessibilityValue(Control control) const
{
    const WindowState state = windowState();
    const auto flag = [](bool on) -> AccessibilityValue { return on ? 1.0 : 0.0; };
    if (const auto band = bandNumber(control)) {
        const auto& bands = playerState_.equalizer.bands;
        if (*band >= bands.size())
            return std::nullopt;
        return bands[*band];
    }
    switch (control) {
    case Control::clutterA: {
        // Always on top lives on the window itself: the skinned windows record it in their widget
        // flags (WindowLevel), a host that floats its window through Qt on the native window.
        const QWindow* handle = window()->windowHandle();
        return flag(core::WindowLevel::isFloating(*window())
                    || (handle && handle->flags().testFlag(Qt::WindowStaysOnTopHint)));
    }
    case Control::clutterD:
        return flag(chrome_.doubleSize);
    case Control::time:
    case Control::playlistMiniTime: {
        const double elapsed = playerState_.elapsed;
        const auto& duration = playerState_.duration;
        // Remaining time needs a finite duration; without one the elapsed time is given even in
        // this mode. A duration of 200 with 50 elapsed gives a minus sign and the clock for 150.
        // Negative elapsed time counts as 0, and an overrun stops at 0.
        if (playerState_.timeDisplay == SkinPlayerState::TimeDisplay::remaining && duration
            && std::isfinite(*duration)) {
            const double left = elapsed < 0 ? std::max(*duration, 0.0) : std::max(*duration - elapsed, 0.0);
            return "-" + SkinStateMapper::clock(left);
        }
        return SkinStateMapper::clock(elapsed);
    }
    case Control::marquee:
        return playerState_.title;
    case Control::volume:
        return static_cast<double>(state.volume) / 100.0;
    case Control::balance:
        return static_cast<double>(state.balance) / 100.0;
    case Control::position:
        return state.effectivePosition().value_or(0.0);
    case Control::eqToggle:
        return flag(chrome_.eqOpen);
    case Control::playlistToggle:
        return flag(chrome_.playlistOpen);
    case Control::shuffle:
        return flag(playerState_.shuffle);
    case Control::repeat:
        return flag(playerState_.repeat);
    case Control::eqOn:
        return flag(playerState_.equalizer.enabled);
    case Control::eqAuto:
        return flag(playerState_.equalizer.autoOn);
    case Control::preamp:
        return playerState_.equalizer.preamp;
    case Control::playlistList:
        return std::to_string(playerState_.playlist.size()) + " stations";
    case Control::playlistScrollbar:
        return state.playlist.scroll;
    default:
        return std::nullopt;
    }
}

// Plays a complete press, drag and release through the gesture machine, so the outcome follows the
// same rules as a real mouse drag. Refuses a control that has no track or rectangle here, one that
// does not behave as a slider in the present state, and a fraction that is not finite.
bool SkinView::dragSlider(Control control, double fraction)
{
    const auto track = SliderTrack::track(control, kind_);
    const auto r = skinkit::Layout::rect(control, kind_);
    if (!track || !r || !std::isfinite(fraction))
        return false;
    if (SkinInteraction::behaviour(control, kind_, windowState()).kind != ControlBehaviour::Kind::slider)
        return false;
    // Finds the thumb's centre for a fraction. With origin 10, travel 50 and a thumb of 8, a
    // fraction of 0.5 gives 10 + 25 + 4 = 39. Fractions outside 0 to 1 land on the ends, and
    // across the track the point is the middle of the control.
    const auto pointAt = [&](double f) {
        const double along = track->origin + clamped(f, 0, 1) * track->travel + track->thumbLength * 0.5;
        const Point skin = track->axis == SliderTrack::Axis::horizontal
                               ? Point{along, static_cast<double>(r->y) + static_cast<double>(r->height) * 0.5}
                               : Point{static_cast<double>(r->x) + static_cast<double>(r->width) * 0.5, along};
        // The skin point keeps its fraction, while the screen point is the centre of the skin
        // pixel that contains it.
        const Rect screen = screenRect(IntRect(static_cast<std::int64_t>(std::floor(skin.x)),
                                               static_cast<std::int64_t>(std::floor(skin.y)), 1, 1));
        return SkinPointer{skin, {screen.x + screen.width * 0.5, screen.y + screen.height * 0.5}, 1};
    };
    // The press lands on the thumb where it is now, so the drag starts from the present value. The
    // window state is read afresh for each of the three steps, because the delivery before may
    // have changed it.
    const SkinPointer from = pointAt(SkinInteraction::currentFraction(control, windowState()));
    const SkinPointer to = pointAt(fraction);
    deliver(interaction_.mouseDown(from, kind_, windowState()));
    deliver(interaction_.mouseDragged(to, kind_, windowState()));
    deliver(interaction_.mouseUp(to, kind_, windowState()));
    return true;
}

// Moves the view's own list only: no event is made, so the host is not told, unlike a scroll
// through accessibilityAdjust.
void SkinView::scrollPlaylist(std::int64_t row)
{
    const auto rows = static_cast<std::int64_t>(playerState_.playlist.size());
    playlistFirstRow_ = std::min(std::max<std::int64_t>(row, 0), SkinStateMapper::maxFirstRow(rows));
    refresh();
}

const std::set<std::string>& SkinView::skinFileExtensions()
{
    static const std::set<std::string> extensions{"wsz", "zip"};
    return extensions;
}

// Judges by name and kind, without opening the file. Folders are refused even when they are called
// something like skins.zip, and only the part after the last dot counts, in any letter case. A
// path that does not exist can still pass.
bool SkinView::isSkinFile(const QUrl& url)
{
    if (!url.isValid() || !url.isLocalFile())
        return false;
    const QString path = url.toLocalFile();
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return false;
    const QFileInfo info(path);
    if (info.isDir())
        return false;
    return skinFileExtensions().contains(info.suffix().toLower().toStdString());
}

// Keeps the order of the drop and leaves out whatever is not a skin file, so a mixed drop still
// yields its skins.
std::vector<std::filesystem::path> SkinView::droppedSkinFiles(const QMimeData* mime) const
{
    std::vector<std::filesystem::path> files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl& url : mime->urls()) {
        if (isSkinFile(url))
            files.emplace_back(url.toLocalFile().toStdString());
    }
    return files;
}

void SkinView::dragEnterEvent(QDragEnterEvent* event)
{
    // Without a host callback a drop could not be used, so the drag is refused from the start.
    // Copy is set as the action so that the source does not treat the drop as a move and remove
    // its file.
    if (onFileDrop && !droppedSkinFiles(event->mimeData()).empty()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

void SkinView::dragMoveEvent(QDragMoveEvent* event)
{
    // Qt asks again as the drag moves, and the test is the same as on entry so that the answer
    // does not change halfway.
    if (onFileDrop && !droppedSkinFiles(event->mimeData()).empty()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

void SkinView::dropEvent(QDropEvent* event)
{
    const auto files = droppedSkinFiles(event->mimeData());
    // The order matters: the callback runs only when it exists and there are files to pass, and
    // its own false refuses the drop as well.
    if (files.empty() || !onFileDrop || !onFileDrop(files)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// Builds the elements on first use. The pointers hold only until the next rebuildAccessibility or
// dropAccessibility, which delete the elements.
const std::vector<SkinAccessibilityElement*>& SkinView::accessibilityElementsForTesting()
{
    if (!accessibilityBuilt_)
        rebuildAccessibility();
    return accessibilityItems_;
}

// Drops the old elements first, so calling it again leaves no duplicates. The title bar gets no
// element of its own.
void SkinView::rebuildAccessibility()
{
    dropAccessibility();
    SkinViewAccessible::install();
    for (const skinkit::HitRect& entry : skinkit::Layout::hitRects(kind_)) {
        if (entry.control == Control::titleBar)
            continue;
        auto* element = new SkinAccessibilityElement(entry.control, entry.rect, this);
        // Registration hands the element over to Qt's accessibility cache; accessibilityItems_
        // only points at it and must not delete it directly.
        QAccessible::registerAccessibleInterface(element);
        accessibilityItems_.push_back(element);
    }
    accessibilityBuilt_ = true;
}

// Deleting through the cache removes the entry and destroys the element together. The pointers are
// then stale, so the list is emptied at once, and the cleared flag makes the next request build
// anew.
void SkinView::dropAccessibility()
{
    for (SkinAccessibilityElement* element : accessibilityItems_)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(element));
    accessibilityItems_.clear();
    accessibilityBuilt_ = false;
}

} // namespace skinui
