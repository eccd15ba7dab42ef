// A label that never takes the mouse: clicks reach whatever lies beneath it. Not editable, never
// focused. Thread: main thread only.
#pragma once

#include <QLabel>
#include <QString>

namespace modernui {

class PassiveLabel final : public QLabel {
    Q_OBJECT
public:
    explicit PassiveLabel(const QString& text = QString(), QWidget* parent = nullptr);
};

} // namespace modernui
