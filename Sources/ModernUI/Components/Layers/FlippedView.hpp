// A plain view with its origin at the top left and y growing downward, which every Qt widget
// already is. It never takes focus. Thread: main thread only.
#pragma once

#include <QWidget>

namespace modernui {

class FlippedView : public QWidget {
    Q_OBJECT
public:
    explicit FlippedView(QWidget* parent = nullptr);
};

} // namespace modernui
