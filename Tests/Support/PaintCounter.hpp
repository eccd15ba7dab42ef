// Counts the paint events a widget receives: installed on it by the constructor that takes it, or
// by the caller as its event filter.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

struct PaintCounter : QObject {
    PaintCounter() = default;
    explicit PaintCounter(QWidget& widget)
        : widget_(&widget)
    {
        widget.installEventFilter(this);
    }
    ~PaintCounter() override
    {
        if (widget_)
            widget_->removeEventFilter(this);
    }
    PaintCounter(const PaintCounter&) = delete;
    PaintCounter& operator=(const PaintCounter&) = delete;

    int paints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && (!widget_ || watched == widget_))
            ++paints;
        return false;
    }

private:
    QPointer<QWidget> widget_;
};
