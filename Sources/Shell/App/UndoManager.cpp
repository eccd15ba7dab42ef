/*
 * Keeps undo history as pairs of closures on a QUndoStack. Registering wraps a pair in a command
 * and pushes it; undo and redo then move the stack's position and run the matching closure.
 */
#include "Shell/App/UndoManager.hpp"

#include <QUndoCommand>

namespace shell {

namespace {

// An action that has already happened when it is pushed, so the push's own redo is skipped.
class DoneAction final : public QUndoCommand {
public:
    DoneAction(const std::string& name, std::function<void()> undo, std::function<void()> redo)
        : QUndoCommand(QString::fromStdString(name))
        , undo_(std::move(undo))
        , redo_(std::move(redo))
    {
    }

    void undo() override
    {
        if (undo_) {
            undo_();
        }
    }

    void redo() override
    {
        // QUndoStack::push calls redo at once, and that first call only clears the flag. Later
        // calls come after an undo and run the closure.
        if (pushed_) {
            pushed_ = false;
            return;
        }
        if (redo_) {
            redo_();
        }
    }

private:
    std::function<void()> undo_;
    std::function<void()> redo_;
    bool pushed_ = true;
};

} // namespace

UndoManager::UndoManager()
    : stack_(std::make_unique<QUndoStack>())
{
}

UndoManager::~UndoManager() = default;

void UndoManager::registerAction(const std::string& name, std::function<void()> undo, std::function<void()> redo)
{
    // The stack takes ownership of the command and deletes any undone ones.
    stack_->push(new DoneAction(name, std::move(undo), std::move(redo)));
}

bool UndoManager::canUndo() const
{
    return stack_->canUndo();
}
bool UndoManager::canRedo() const
{
    return stack_->canRedo();
}

void UndoManager::undo()
{
    stack_->undo();
}

void UndoManager::redo()
{
    stack_->redo();
}

std::string UndoManager::undoActionName() const
{
    return canUndo() ? stack_->undoText().toStdString() : std::string();
}
std::string UndoManager::redoActionName() const
{
    return canRedo() ? stack_->redoText().toStdString() : std::string();
}
int UndoManager::count() const
{
    // Undone actions still count: three registered and one undone gives 3, and registering another
    // then replaces the undone one, leaving 3.
    return stack_->count();
}

} // namespace shell
