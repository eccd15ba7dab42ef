/*
 * Answers key presses in an open menu by matching them against its items' shortcuts. A press that
 * could also be an application shortcut comes first as a ShortcutOverride; accepting it makes Qt
 * deliver it as a plain key press, and that one triggers the item. Both steps go through keysOf()
 * and actionForKeys(), so they agree on what matches.
 */
#include "Shell/Menus/PlayerMenu.hpp"

#include <QAction>
#include <QKeyEvent>

namespace shell {

PlayerMenu::PlayerMenu(const QString& title, QWidget* parent)
    : QMenu(title, parent)
{
}

QAction* PlayerMenu::actionForKeys(const QKeySequence& keys) const
{
    if (keys.isEmpty())
        return nullptr;
    for (QAction* action : actions()) {
        // Submenu items are skipped and their contents not searched. The first match in menu order
        // wins.
        if (action->isSeparator() || !action->isVisible() || !action->isEnabled() || action->menu())
            continue;
        if (action->shortcut() == keys)
            return action;
    }
    return nullptr;
}

QKeySequence PlayerMenu::keysOf(const QKeyEvent& event)
{
    const int key = event.key();
    // A modifier pressed alone yields an empty sequence, which actionForKeys() treats as no match.
    if (key == 0 || key == Qt::Key_unknown || key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt
        || key == Qt::Key_Meta)
        return {};
    const Qt::KeyboardModifiers modifiers =
        event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(key)));
}

bool PlayerMenu::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (actionForKeys(keysOf(*key))) {
            key->accept();
            return true;
        }
    }
    return QMenu::event(event);
}

void PlayerMenu::keyPressEvent(QKeyEvent* event)
{
    if (QAction* action = actionForKeys(keysOf(*event))) {
        event->accept();
        // As a click does: the menu goes away first, then the item acts.
        close();
        action->trigger();
        return;
    }
    QMenu::keyPressEvent(event);
}

} // namespace shell
