/*
 * Builds the About window and its document windows from Qt widgets and keeps track of the ones
 * already made. The functions in the AboutWindow namespace look up a remembered window, create it
 * if it is absent or its content has changed, and bring it to the front. The About window's
 * buttons go through the same functions, so a document opened twice reuses one window. The
 * remembered pointers are QPointers, which turn null when a window is destroyed and so cause a
 * fresh one to be built on the next request.
 */
#include "Shell/App/AboutWindow.hpp"

#include <map>

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "Shell/FrontEnd/WidgetHelpers.hpp"

namespace shell {

namespace {

QPointer<AboutWindowController>& rememberedController()
{
    static QPointer<AboutWindowController> controller;
    return controller;
}

// Holds one entry per document requested so far; an entry may be null if its window has since been
// destroyed.
std::map<AboutDocument, QPointer<AboutDocumentWindowController>>& rememberedDocuments()
{
    static std::map<AboutDocument, QPointer<AboutDocumentWindowController>> documents;
    return documents;
}

void centre(QWidget* window)
{
    // Without a primary screen the window keeps its position. The available geometry leaves out
    // areas such as panels, so the window is centred in the usable space.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

void bringForward(QWidget* window)
{
    // Showing comes first because activateWindow() has no effect on a hidden window; raise()
    // handles stacking, which activation alone doesn't promise.
    window->show();
    window->raise();
    window->activateWindow();
}

QLabel* label(const std::string& text, int points, bool bold, bool selectable, std::optional<QColor> colour = {})
{
    auto* result = new QLabel(QString::fromStdString(text));
    // QLabel guesses the format by default, so a skin name or credit that looks like markup would
    // otherwise be rendered as rich text.
    result->setTextFormat(Qt::PlainText);
    result->setAlignment(Qt::AlignHCenter);
    QFont font = result->font();
    font.setPointSize(points);
    font.setBold(bold);
    result->setFont(font);
    if (colour) {
        QPalette palette = result->palette();
        palette.setColor(QPalette::WindowText, *colour);
        result->setPalette(palette);
    }
    if (selectable)
        result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return result;
}

QLabel* paragraph(const std::string& text)
{
    QLabel* result = label(text, 12, false, true);
    result->setWordWrap(true);
    // The fixed width decides where the words wrap, and through that how tall the paragraph gets.
    result->setFixedWidth(AboutWindowController::textWidth);
    return result;
}

QPixmap applicationIcon()
{
    // Falls back from the application's own icon to the theme's generic executable icon, then to
    // the style's computer icon. If all three are null, the label gets an empty pixmap but still
    // takes up its 64 by 64 space.
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = QIcon::fromTheme("application-x-executable");
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
    return icon.isNull() ? QPixmap() : icon.pixmap(64, 64);
}

} // namespace

AboutWindowController::AboutWindowController(AboutContent content)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , content_(std::move(content))
{
    setWindowTitle("About Quillbox");
    resize(width, height);
    // The content must exist before the size hint is read, and the size must be final before
    // centring. The window is then fixed at the layout's hint, so a skin paragraph can make it
    // taller; width and height serve as the fallback for an invalid hint.
    makeContent();
    setFixedSize(sizeHint().isValid() ? sizeHint() : QSize(width, height));
    centre(this);
}

void AboutWindowController::makeContent()
{
    auto* column = new QVBoxLayout(this);
    // Side margins of 24 leave 480 - 24 - 24 = 432 of the nominal width, which is textWidth.
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignHCenter);

    auto* icon = new QLabel;
    icon->setObjectName("icon");
    icon->setFixedSize(64, 64);
    icon->setScaledContents(true);
    icon->setPixmap(applicationIcon());
    icon->setAccessibleName("Quillbox icon");
    column->addWidget(icon, 0, Qt::AlignHCenter);

    QLabel* name = label(content_.appName, 22, true, false);
    name->setObjectName("appName");
    column->addWidget(name);
    QLabel* subtitle = label(content_.subtitle, 13, false, false, secondaryColour(this));
    subtitle->setObjectName("subtitle");
    column->addWidget(subtitle);
    QLabel* version = label(content_.versionLine(), 11, false, true, secondaryColour(this));
    version->setObjectName("version");
    column->addWidget(version);
    // The layout already puts its spacing of 8 between neighbouring widgets, so adding 14 - 8 = 6
    // makes the gap 14.
    column->addSpacing(14 - column->spacing());

    for (const auto& [objectName, text] : {std::pair{"summary", content_.summary}, std::pair{"stance", content_.stance},
                                           std::pair{"licence", content_.licence}}) {
        QLabel* item = paragraph(text);
        item->setObjectName(objectName);
        column->addWidget(item, 0, Qt::AlignHCenter);
    }
    if (content_.currentSkin) {
        QLabel* skin = paragraph("Current skin: " + *content_.currentSkin);
        skin->setObjectName("currentSkin");
        column->addWidget(skin, 0, Qt::AlignHCenter);
    }

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // The buttons appear in this order, which differs from the enum's; each document is paired
    // with the slot that opens it, so the two must be changed together.
    const std::pair<AboutDocument, void (AboutWindowController::*)()> actions[] = {
        {AboutDocument::licence, &AboutWindowController::showLicence},
        {AboutDocument::credits, &AboutWindowController::showCredits},
        {AboutDocument::notices, &AboutWindowController::showNotices},
    };
    for (const auto& [document, action] : actions) {
        auto* button = new QPushButton(qt(buttonTitle(document)));
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, action);
        buttons->addWidget(button);
    }
    column->addLayout(buttons);
    column->addSpacing(14 - column->spacing());

    QLabel* credits = label("Credits", 13, true, false);
    column->addWidget(credits);
    column->addWidget(creditsView(), 0, Qt::AlignHCenter);
}

QString AboutWindowController::creditsHtml(const std::vector<AboutContent::Credit>& credits)
{
    QString html;
    for (std::size_t index = 0; index < credits.size(); ++index) {
        const auto& row = credits[index];
        // Separators go between rows: three credits get two blank lines, with none at the start or
        // end.
        if (index > 0)
            html += "<br><br>";
        const QString name = QString::fromStdString(row.name).toHtmlEscaped();
        const QUrl link(QString::fromStdString(row.url), QUrl::StrictMode);
        if (link.isValid() && !link.scheme().isEmpty())
            html +=
                QString("<a href=\"%1\"><b>%2</b></a>").arg(link.toString(QUrl::FullyEncoded).toHtmlEscaped(), name);
        else
            html += QString("<b>%1</b>").arg(name);
        // Every field is escaped before it enters the HTML, so an ampersand or angle bracket in a
        // credit shows as typed.
        html += QString(" by %1 (%2): %3.")
                    .arg(QString::fromStdString(row.by).toHtmlEscaped(),
                         QString::fromStdString(row.licence).toHtmlEscaped(),
                         QString::fromStdString(row.role).toHtmlEscaped());
    }
    return html;
}

QTextBrowser* AboutWindowController::creditsView()
{
    auto* view = new QTextBrowser;
    view->setObjectName("credits");
    // The fixed height makes a longer list scroll inside the view instead of stretching the
    // window.
    view->setFixedSize(textWidth, creditsHeight);
    view->setReadOnly(true);
    // Clicked links go to the desktop's handler; without this the view would try to load them as
    // its own document.
    view->setOpenExternalLinks(true);
    view->setFrameShape(QFrame::StyledPanel);
    // Lets the window's background show through behind the credits.
    view->viewport()->setAutoFillBackground(false);
    view->document()->setDocumentMargin(6);
    QFont font = view->font();
    font.setPointSize(11);
    view->document()->setDefaultFont(font);
    view->setHtml(creditsHtml(content_.credits));
    view->setAccessibleName("Credits");
    return view;
}

void AboutWindowController::showLicence()
{
    AboutWindow::showDocument(AboutDocument::licence);
}

void AboutWindowController::showCredits()
{
    AboutWindow::showDocument(AboutDocument::credits);
}

void AboutWindowController::showNotices()
{
    AboutWindow::showDocument(AboutDocument::notices);
}

AboutDocumentWindowController::AboutDocumentWindowController(AboutDocument document, const AboutDocumentSearch& search)
    : QWidget(nullptr, Qt::Window)
    , document_(document)
{
    const QString title = qt(shell::windowTitle(document));
    setWindowTitle(title);
    resize(720, 640);
    setMinimumSize(420, 300);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new QPlainTextEdit;
    view->setObjectName("text");
    view->setReadOnly(true);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(11);
    font.setWeight(QFont::Normal);
    view->setFont(font);
    view->document()->setDocumentMargin(10);
    // The search is used only during construction, so later changes to the file don't reach this
    // window. A document that can't be loaded shows the notice text here.
    view->setPlainText(QString::fromStdString(shell::text(document, search)));
    view->setAccessibleName(title);
    layout->addWidget(view);
    centre(this);
}

QString AboutDocumentWindowController::text() const
{
    // The lookup depends on the object name given to the editor in the constructor; renaming one
    // without the other makes this return an empty string.
    const auto* view = findChild<QPlainTextEdit*>("text");
    return view ? view->toPlainText() : QString();
}

namespace AboutWindow {

void show(const std::optional<AboutContent::Skin>& skin)
{
    show(AboutContent::current(skin));
}

void show(AboutContent content)
{
    QPointer<AboutWindowController>& remembered = rememberedController();
    // Equal content reuses the window even after it was closed, since closing normally just hides
    // it. A different skin credit, for example, makes the content unequal and leads to a new
    // window.
    if (!remembered || remembered->content() != content) {
        // The previous window stays on screen until it is closed, then goes.
        if (remembered) {
            // A hidden window can't count on another close event to trigger its deletion, so it is
            // scheduled for deletion right away. The visible one drops out of current() as soon as
            // the pointer is replaced below.
            if (remembered->isVisible())
                remembered->setAttribute(Qt::WA_DeleteOnClose);
            else
                remembered->deleteLater();
        }
        // The window has no parent and QPointer doesn't own it, so it outlives this call and a
        // close, unless it is later replaced.
        remembered = new AboutWindowController(std::move(content));
    }
    bringForward(remembered);
}

void showDocument(AboutDocument document)
{
    // Indexing adds a null entry on first use, and the reference lets the new window be stored
    // straight into the map.
    QPointer<AboutDocumentWindowController>& window = rememberedDocuments()[document];
    if (!window)
        window = new AboutDocumentWindowController(document, AboutDocumentSearch::current());
    bringForward(window);
}

AboutWindowController* current()
{
    return rememberedController().data();
}

AboutDocumentWindowController* documentWindow(AboutDocument document)
{
    const auto& documents = rememberedDocuments();
    // Uses find() so that asking about a document that was never opened adds no entry; the result
    // is null then, and also when its window has been destroyed.
    const auto found = documents.find(document);
    return found == documents.end() ? nullptr : found->second.data();
}

} // namespace AboutWindow

} // namespace shell
