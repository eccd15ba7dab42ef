// A label that never takes the mouse: clicks reach whatever lies beneath it. Not editable, never
// focused. It keeps its drawn text as a picture and lays the picture on at each paint until what
// it shows changes: a label under an animation (a breathing glow) is painted on every frame of
// it, and laying out and drawing the text each time cost more than the animation itself.
// Thread: main thread only.
#pragma once

#include <QFont>
#include <QImage>
#include <QLabel>
#include <QSize>
#include <QString>

namespace modernui {

class PassiveLabel final : public QLabel {
    Q_OBJECT
public:
    explicit PassiveLabel(const QString& text = QString(), QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What the kept picture shows; any change draws it again.
    struct Drawn {
        QString text;
        QFont font;
        qint64 palette = 0;
        QSize size;
        qreal scale = 0;
        int alignment = 0;
        int indent = 0;
        int margin = 0;
        bool wordWrap = false;
        bool enabled = false;
        int textFormat = 0;
        int foreground = 0;
        QMargins contents;

        bool operator==(const Drawn&) const = default;
    };
    Drawn drawnNow() const;
    bool drawsPlainText() const;

    QImage picture_;
    Drawn drawn_;
};

} // namespace modernui
