// Runs one action once a window has been put on screen, so that work the first picture does not
// need comes after it: on the turn after the window's first exposure, at once (next turn) when
// there is no visible window, and after `limit` at the latest when the window system never
// exposes it.
//
//   FirstFrame::after(window, std::chrono::milliseconds(500), this, [this] { installMenus(); });
#pragma once

#include <chrono>
#include <functional>

class QObject;
class QWidget;

namespace shell::FirstFrame {

// `then` runs on the main thread, never twice, and not at all once `context` is gone.
void after(QWidget* window, std::chrono::milliseconds limit, QObject* context, std::function<void()> then);

} // namespace shell::FirstFrame
