/*
 * Asks for a stream link in a dialog, passes the entered text to an opener and, when that fails,
 * shows the reason with an offer to try again. The prompt's field is filled from the given text or
 * else the clipboard, wrapped by makeAlert and shown by present. The answer comes back through a
 * callback, which may put up the next dialog, so a retry is a fresh run that starts with the
 * refused text. Nothing is shared between runs: what the callbacks need travels in their captures.
 */
#include "Shell/App/StreamURLPrompt.hpp"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <unicode/uchar.h>

#include "Catalog/Canonicaliser.hpp"
#include "Core/Graphemes.hpp"
#include "Core/Utf8.hpp"
#include "Shell/App/AppContext.hpp"
#include "Shell/App/StreamURLOpener.hpp"
#include "Shell/FrontEnd/WidgetHelpers.hpp"

#include <algorithm>

namespace shell::StreamURLPrompt {

namespace {

// Unicode's White_Space property takes in line breaks and the no-break space, so a link copied
// with either at its end loses it.
bool isBlankOrBreak(char32_t c)
{
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

} // namespace

int titleBarWidth(const QWidget& alert, const QString& title)
{
    QFont bold = alert.font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    // Room for the window icon, three buttons and the title's padding, each about a line high with
    // some spacing; openbox, for one, needs all of it before it shortens the title.
    const int decorations = (titleBarButtons + 2) * (metrics.height() + 8);
    // With a bold face 16 pixels high, the decorations take (4 + 2) * (16 + 8) = 144 pixels on top
    // of the title's own advance.
    return metrics.horizontalAdvance(title) + decorations;
}

std::optional<std::string> offeredLink(std::string_view pasteboardText)
{
    if (!core::Utf8::isValid(pasteboardText))
        return std::nullopt;
    const std::string_view text = core::Utf8::trim(pasteboardText, isBlankOrBreak);
    // Bytes bound graphemes from above: only long texts need counting.
    if (text.size() > maxOfferedLength && core::Graphemes::count(text) > maxOfferedLength)
        return std::nullopt;
    // Without a scheme only these two lower-case beginnings count: "youtu.be/x" goes on to the
    // parser, while "soundcloud.com/x" is not offered, though it can still be typed.
    if (text.find("://") == std::string_view::npos && !text.starts_with("www.") && !text.starts_with("youtu"))
        return std::nullopt;
    if (!catalog::Canonicaliser::parse(text))
        return std::nullopt;
    return std::string(text);
}

std::optional<std::string> clipboardLink()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return std::nullopt;
    const QString text = clipboard->text();
    if (text.isEmpty())
        return std::nullopt;
    return offeredLink(text.toStdString());
}

QDialog* makeAlert(std::string_view message, std::string_view informative, std::string_view firstButton,
                   std::string_view secondButton, QWidget* accessory)
{
    auto* alert = new QDialog;
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowTitle(qt(message));

    auto* layout = new QVBoxLayout(alert);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* messageLabel = new QLabel(qt(message));
    messageLabel->setObjectName(qt(messageName));
    QFont bold = messageLabel->font();
    bold.setBold(true);
    messageLabel->setFont(bold);
    layout->addWidget(messageLabel);
    auto* informativeLabel = new QLabel(qt(informative));
    informativeLabel->setObjectName(qt(informativeName));
    informativeLabel->setWordWrap(true);
    layout->addWidget(informativeLabel);
    // The layout hands the accessory to the dialog, which then owns and deletes it.
    if (accessory)
        layout->addWidget(accessory);
    // A fixed-size dialog is as wide as its widest row; the title bar's text must fit too.
    const QMargins margins = layout->contentsMargins();
    // The layout adds its side margins around the label, so they come off first: a title bar
    // needing 260 with margins of 9 each side asks 242 of the label, unless its text is wider.
    messageLabel->setMinimumWidth(std::max(messageLabel->sizeHint().width(),
                                           titleBarWidth(*alert, qt(message)) - margins.left() - margins.right()));

    auto* buttons = new QDialogButtonBox;
    QPushButton* first = buttons->addButton(qt(firstButton), QDialogButtonBox::AcceptRole);
    buttons->addButton(qt(secondButton), QDialogButtonBox::RejectRole);
    // Return in the link field then presses the first button.
    first->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, alert, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, alert, &QDialog::reject);
    layout->addWidget(buttons);
    return alert;
}

void present(QDialog* alert, QWidget* window, std::function<void(bool firstButton)> then)
{
    if (window && window->isVisible()) {
        // The flags must be passed along: setParent with a parent alone would clear them and embed
        // the alert in the window as a plain child.
        alert->setParent(window, alert->windowFlags() | Qt::Dialog);
        alert->setWindowModality(Qt::WindowModal);
        // Answered once: finished fires for the buttons, Escape and the close box alike.
        QObject::connect(alert, &QDialog::finished, alert,
                         [then = std::move(then)](int result) { then(result == QDialog::Accepted); });
        // Returns at once, and the handler runs later from finished. Deletion on close is deferred
        // to the event loop, so the handler can still read the alert's widgets.
        alert->open();
        return;
    }
    // exec() would delete a delete-on-close dialog before the handler could read its field.
    alert->setAttribute(Qt::WA_DeleteOnClose, false);
    alert->setWindowModality(Qt::ApplicationModal);
    QPointer<QDialog> guard(alert);
    alert->show();
    alert->raise();
    alert->activateWindow();
    const int result = alert->exec();
    then(result == QDialog::Accepted);
    // The alert has no other owner on this path, and it goes only after the handler has read it.
    // The guard is null if something else destroyed it during the nested loop, which makes this a
    // no-op.
    delete guard.data();
}

void run(Opener open, QWidget* window, bool automation, const std::optional<std::string>& initial)
{
    // No panel may block an automated session.
    if (automation)
        return;

    auto* field = new QLineEdit;
    field->setObjectName(qt(fieldName));
    field->setFixedSize(340, 24);
    field->setPlaceholderText(qt(placeholder));
    if (initial)
        field->setText(QString::fromStdString(*initial));
    else if (auto offered = clipboardLink())
        field->setText(QString::fromStdString(*offered));

    QDialog* alert = makeAlert(messageText, informativeText, "Play", "Cancel", field);
    alert->setObjectName(qt(promptName));
    field->setFocus();

    // The window may be gone by the time an answer arrives; a null parent makes present show the
    // refusal application-modal instead.
    QPointer<QWidget> parent(window);
    QPointer<QLineEdit> guardedField(field);
    present(alert, window, [open = std::move(open), parent, guardedField](bool play) {
        if (!play || !guardedField)
            return;
        // Copied out of the field because the refusal is answered later, when the prompt and its
        // field may no longer exist.
        const std::string text = guardedField->text().toStdString();
        auto opened = open(text, "prompt");
        if (opened)
            return;
        QDialog* refusal = makeAlert(refusalText, StreamURLOpener::explanation(opened.error()), "Try Again", "Cancel");
        refusal->setObjectName(qt(refusalName));
        present(refusal, parent.data(), [open, parent, text](bool again) {
            // Passing the text as the initial value keeps the clipboard from replacing it.
            // Automation is false here, since an automated run never gets as far as a prompt.
            if (again)
                run(open, parent.data(), false, text);
        });
    });
}

void run(AppContext& context, QWidget* window, bool automation, const std::optional<std::string>& initial)
{
    // The context outlives the front end's window, to which a window-modal prompt belongs.
    run([&context](const std::string& text, const std::string& origin) { return context.openStream(text, origin); },
        window, automation, initial);
}

} // namespace shell::StreamURLPrompt
