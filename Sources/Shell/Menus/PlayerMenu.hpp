// The menus of the player UIs. An open QMenu runs only mnemonics, so this one also takes the key
// equivalents of its items, bare letters ("c", "x", ...) included, while it is open.
#pragma once

#include <QKeySequence>
#include <QMenu>

class QEvent;
class QKeyEvent;

namespace shell {

class PlayerMenu : public QMenu {
public:
    explicit PlayerMenu(const QString& title, QWidget* parent = nullptr);

    // The visible, enabled top-level item whose key equivalent is `keys`; null when none.
    QAction* actionForKeys(const QKeySequence& keys) const;
    // The key sequence a key press stands for (modifiers and key; keypad flag dropped).
    static QKeySequence keysOf(const QKeyEvent& event);

protected:
    // Keeps the application's shortcuts from taking a key that one of these items answers.
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace shell
