#include "ModernUI/Components/Layers/PassiveLabel.hpp"

namespace modernui {

PassiveLabel::PassiveLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setTextInteractionFlags(Qt::NoTextInteraction);
}

} // namespace modernui
