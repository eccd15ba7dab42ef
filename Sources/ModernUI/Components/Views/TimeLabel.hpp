// The clickable elapsed or remaining time under the now-playing card's position slider; a click
// asks the host to switch between remaining and total time. The accent style marks "LIVE".
// A press is the label's only while it shows (not hidden, alpha above 0.01); otherwise it is
// ignored and reaches the card. Thread: main thread only.
#pragma once

#include "ModernUI/Components/Controls/AccessibleControl.hpp"
#include "ModernUI/Model/ModernTheme.hpp"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>

namespace modernui {

class PassiveLabel;

class TimeLabel final : public QWidget, public AccessibleElement {
    Q_OBJECT
public:
    explicit TimeLabel(Qt::Alignment alignment, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    bool isAccent() const { return isAccent_; }
    void setAccent(bool accent);
    std::function<void()> onClick;

    // The view's alpha: it dims the text, and at 0.01 or less clicks pass through.
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);

    const PassiveLabel& label() const { return *label_; }
    // The style's font and colour in the label's current appearance.
    QFont styleFont() const;
    QColor styleColor() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool takesClicks() const;
    void restyle();
    void retext();

    QString text_;
    bool isAccent_ = false;
    double alpha_ = 1;
    bool pressed_ = false;
    PassiveLabel* label_;
};

} // namespace modernui
