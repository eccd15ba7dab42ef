// Alert sheets on the UI's main window, and the alert for skin files that cannot be used.
#include "Shell/FrontEnd/PlayerUIBase.hpp"

#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QWidget>

#include <fmt/format.h>

#include "Shell/App/AppContext.hpp"

namespace shell {

namespace {

// A window-modal dialog shown on the window: what a sheet is here.
QDialog* attachedSheet(QWidget& window)
{
    for (QDialog* dialog : window.findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
        // Both tests matter: a hidden dialog that is still a child of the window, or one with
        // another modality, is passed over, so callers get null rather than a dialog that is not
        // acting as a sheet.
        if (dialog->isVisible() && dialog->windowModality() == Qt::WindowModal)
            return dialog;
    }
    return nullptr;
}

} // namespace

// Rejects the sheet that attachedSheet finds, which runs its finished handlers; a window without
// one is left as it is.
void PlayerUIBase::endAttachedSheet(QWidget& window)
{
    if (QDialog* sheet = attachedSheet(window))
        sheet->done(QDialog::Rejected);
}

// Takes over the alert: without a window it is deleted here, otherwise it belongs to the window
// and deletes itself on close. The name is recorded even when nothing can be shown.
void PlayerUIBase::showSheet(QMessageBox* alert, const std::string& name)
{
    lastSheet_ = name;
    QWidget* window = sheetWindow();
    if (!window) {
        delete alert;
        return;
    }
    // The old sheet ends before the flag is set, because its finished handler clears sheetOpen_;
    // in the other order the flag would read false while the new alert is up.
    endAttachedSheet(*window);
    sheetOpen_ = true;

    // Reparenting without Qt::Dialog would drop the window type and embed the alert in its parent.
    // Being a direct child is also what lets attachedSheet find it.
    alert->setParent(window, Qt::Dialog);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QDialog::finished, this, [this] {
        sheetOpen_ = false;
        publishDebugState();
    });
    alert->open();
    publishDebugState();

    if (!isAutomation_)
        return;
    // Automation sees every alert for a moment and is never held by it.
    [](QPointer<PlayerUIBase> self, QPointer<QWidget> window, std::shared_ptr<core::Sleeper> sleeper) -> QCoro::Task<> {
        (void)co_await sleeper->sleep(automationSheetSeconds);
        // The window or this object may be destroyed during the sleep, hence the QPointers, and
        // the user may have closed the alert already, so the sheet is looked up again.
        if (!window || !attachedSheet(*window))
            co_return;
        attachedSheet(*window)->done(QDialog::Rejected);
        if (self)
            self->publishDebugState();
    }(QPointer<PlayerUIBase>(this), QPointer<QWidget>(window), sleeper_);
}

void PlayerUIBase::reject(const SkinRejection& rejection, const std::string& origin)
{
    log_.notice(fmt::format("skin rejected ({}): {}: {}", origin, rejection.file, rejection.reason));
    context_.controller().noteShellError("skinRejected",
                                         rejection.file + ": " + rejection.reason + ": " + rejection.message, "skin");
    // Made without a parent, since showSheet either gives it one or deletes it.
    auto* alert = new QMessageBox();
    alert->setIcon(QMessageBox::Warning);
    alert->setText(QString::fromStdString("\u201c" + rejection.file + "\u201d can't be used as a skin"));
    alert->setInformativeText(QString::fromStdString(rejection.message + " The current skin stays."));
    alert->addButton("OK", QMessageBox::AcceptRole);
    showSheet(alert, "skinRejected");
}

} // namespace shell
