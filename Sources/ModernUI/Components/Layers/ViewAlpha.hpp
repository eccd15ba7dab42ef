// A view's alpha, as the cards' pages fade while the cards move: Qt widgets have none of their
// own, so it is an opacity effect that is switched off at 1 (no off-screen pass then). A view
// that never had one set is at 1. Thread: main thread only.
#pragma once

#include <QObject>
#include <QWidget>

#include <functional>

namespace modernui::ViewAlpha {

double get(const QWidget& view);
// Held to 0...1; NaN counts as 0.
void set(QWidget& view, double alpha);

// Whether `view` or a view it lies in is drawn through a graphics effect (an alpha below 1): Qt
// then still leaves what an opaque child covers to that child, though the effect lets the views
// under it show through.
bool drawnThroughEffect(const QWidget& view);
// Calls `changed` whenever set() turns a view's fade on or off, while `owner` lives.
void watchFades(QObject& owner, std::function<void()> changed);

} // namespace modernui::ViewAlpha
