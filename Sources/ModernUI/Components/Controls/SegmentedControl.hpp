// A row of exclusive segments, each with a title or an image (a template, tinted with the text
// colour) and a tool tip, the stand-in of the platform's segmented control. Segments fill the
// width equally or in proportion to their content; the small size uses a smaller font. One
// segment is selected (or none, -1); a click on another selects it and emits selectionChanged,
// setting the selection in code emits nothing. Thread: main thread only.
#pragma once

#include "ModernUI/Model/ModernTheme.hpp"

#include <QImage>
#include <QString>
#include <QWidget>

#include <vector>

namespace modernui {

class SegmentedControl final : public QWidget {
    Q_OBJECT
public:
    enum class Distribution {
        fillEqually,
        fillProportionally,
    };

    struct Segment {
        QString title;
        QImage image; // shown instead of the title when set
        QString toolTip;
        bool isTemplate = false; // the image's alpha, painted in the text colour
    };

    explicit SegmentedControl(std::vector<Segment> segments, QWidget* parent = nullptr);

    int count() const { return static_cast<int>(segments_.size()); }
    const Segment& segment(int index) const { return segments_.at(static_cast<std::size_t>(index)); }
    void setImage(int index, const QImage& image, bool isTemplate = false);
    void setToolTip(int index, const QString& toolTip);

    int selectedIndex() const { return selected_; }
    // -1 or an index outside the segments selects none.
    void setSelectedIndex(int index);

    Distribution distribution() const { return distribution_; }
    void setDistribution(Distribution distribution);
    bool isSmall() const { return small_; }
    void setSmall(bool small);

    // The segment's rectangle in the control.
    QRectF segmentRect(int index) const;
    int segmentAt(QPointF point) const;

Q_SIGNALS:
    void selectionChanged(int index);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QFont segmentFont() const;
    std::vector<double> widths() const;
    bool isDark() const;

    std::vector<Segment> segments_;
    int selected_ = -1;
    int pressed_ = -1;
    Distribution distribution_ = Distribution::fillEqually;
    bool small_ = false;
};

} // namespace modernui
