// A top-level window shown for a benchmark that paints into its backing store: its store once the
// window manager has mapped it (until then the store has no image of the window's size), or null
// where the store paints into no image.
#pragma once

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QPaintDevice>
#include <QRegion>
#include <QWidget>
#include <QWindow>

namespace benchsupport {

inline QBackingStore* shownImageStore(QWidget& window)
{
    window.show();
    for (int i = 0; i < 100000 && !(window.windowHandle() && window.windowHandle()->isExposed()); ++i)
        QApplication::processEvents();
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    QBackingStore* store = window.backingStore();
    if (!store)
        return nullptr;
    store->beginPaint(QRegion(0, 0, 1, 1));
    const QPaintDevice* device = store->paintDevice();
    store->endPaint();
    return device && device->devType() == QInternal::Image ? store : nullptr;
}

} // namespace benchsupport
