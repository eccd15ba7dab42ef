// The application's undo history: actions already done, each with a way back and a way forward,
// named for the Edit menu ("Undo Never Play This"). Over QUndoStack so menus can use its actions.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QString>
#include <QUndoStack>

namespace shell {

class UndoManager final {
public:
    UndoManager();
    ~UndoManager();
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    // Records an action that has already happened: `undo` takes it back, `redo` does it again.
    // Undo and redo alternate without limit. A registration clears the redo history.
    void registerAction(const std::string& name, std::function<void()> undo, std::function<void()> redo);

    bool canUndo() const;
    bool canRedo() const;
    void undo();
    void redo();
    // The name of the action undo or redo would run ("Never Play This"); empty when none.
    std::string undoActionName() const;
    std::string redoActionName() const;
    // Number of recorded actions.
    int count() const;

    // For menus that want Qt's own undo/redo actions (QUndoStack::createUndoAction).
    QUndoStack& stack() { return *stack_; }

private:
    std::unique_ptr<QUndoStack> stack_;
};

} // namespace shell
