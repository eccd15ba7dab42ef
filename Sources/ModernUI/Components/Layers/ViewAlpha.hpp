// A view's alpha, as the cards' pages fade while the cards move: Qt widgets have none of their
// own, so it is an opacity effect that is switched off at 1 (no off-screen pass then). A view
// that never had one set is at 1. Thread: main thread only.
#pragma once

#include <QWidget>

namespace modernui::ViewAlpha {

double get(const QWidget& view);
// Held to 0...1; NaN counts as 0.
void set(QWidget& view, double alpha);

} // namespace modernui::ViewAlpha
