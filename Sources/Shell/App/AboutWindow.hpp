// The About window and the three document windows behind its buttons. One About window and one
// window per document are remembered for the life of the process. Main thread only.
#pragma once

#include <optional>

#include <QWidget>

#include "Shell/App/AboutContent.hpp"
#include "Shell/App/AboutDocument.hpp"

class QTextBrowser;

namespace shell {

// The About window itself; built in code from one content value.
class AboutWindowController final : public QWidget {
public:
    static constexpr int width = 480;
    static constexpr int height = 600;
    // Where the paragraphs wrap and how large the credits list is.
    static constexpr int textWidth = 432;
    static constexpr int creditsHeight = 210;

    explicit AboutWindowController(AboutContent content);

    const AboutContent& content() const { return content_; }

    // The credits as rich text: the names bold, linked where the link parses.
    static QString creditsHtml(const std::vector<AboutContent::Credit>& credits);

    void showLicence();
    void showCredits();
    void showNotices();

private:
    void makeContent();
    QTextBrowser* creditsView();

    AboutContent content_;
};

// One document in a resizable window of its own; the text is read once, when it is built.
class AboutDocumentWindowController final : public QWidget {
public:
    AboutDocumentWindowController(AboutDocument document, const AboutDocumentSearch& search);

    AboutDocument aboutDocument() const { return document_; }
    QString text() const;

private:
    AboutDocument document_;
};

namespace AboutWindow {

// Brings the About window forward, reusing the remembered one when its content is equal.
void show(const std::optional<AboutContent::Skin>& skin);
// The same with the content given, for other versions.
void show(AboutContent content);
// Shows one document's window, built on first use with this process's search.
void showDocument(AboutDocument document);

// The remembered windows, or null.
AboutWindowController* current();
AboutDocumentWindowController* documentWindow(AboutDocument document);

} // namespace AboutWindow

} // namespace shell
