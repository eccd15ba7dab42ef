/*
 * Drives the prompt and its refusal panel through their real widgets, with a fake opener that
 * records each attempt. The tests find a panel by object name among the application's top-level
 * widgets, then read its labels and press its buttons by title. Over a visible window, run returns
 * while the panel is still open, so a test can go on step by step. With a hidden or missing
 * window, run blocks in a modal loop, and a timer has to answer the panels from inside it. The
 * clipboard is shared by the whole application, so the fixture sets it anew before each test.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "Shell/App/StreamURLOpener.hpp"
#include "Shell/App/StreamURLPrompt.hpp"
#include "Support/TestSupport.hpp"

namespace prompt = shell::StreamURLPrompt;
using catalog::CanonicalError;

namespace {

struct Call {
    std::string text;
    std::string origin;
};

// Plays links that start with "https://ok."; refuses everything else as an unsupported scheme.
struct FakeOpener {
    // Shared with the function opener() returns, so attempts made through a copy of that function
    // still show up here, and the list lives as long as the last copy.
    std::shared_ptr<std::vector<Call>> calls = std::make_shared<std::vector<Call>>();

    prompt::Opener opener() const
    {
        return
            [calls = calls](const std::string& text, const std::string& origin) -> std::expected<void, CanonicalError> {
                // Recorded before the link is judged, so refused attempts count too.
                calls->push_back({text, origin});
                if (text.starts_with("https://ok."))
                    return {};
                // The error names "ftp" whatever the text was, which lets the tests compare the
                // refusal with one fixed explanation.
                return std::unexpected(CanonicalError::unsupportedScheme("ftp"));
            };
    }
};

// Finds an open panel, or null. Hidden dialogs are skipped because a closed one may exist until Qt
// deletes it; the tests take null as proof that a panel has closed or never opened.
QDialog* openDialog(std::string_view name)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog && dialog->isVisible() && dialog->objectName() == QString::fromUtf8(name.data(), name.size()))
            return dialog;
    }
    return nullptr;
}

QString dialogLabelText(QDialog* dialog, std::string_view name)
{
    auto* label = dialog->findChild<QLabel*>(QString::fromUtf8(name.data(), name.size()));
    return label ? label->text() : QString("<none>");
}

QString fieldText(QDialog* dialog)
{
    auto* field = dialog->findChild<QLineEdit*>("link");
    return field ? field->text() : QString("<none>");
}

// The click runs its handlers before it returns, so the caller can look for the next panel
// straight away. A missing button fails the test but does not stop it.
void press(QDialog* dialog, const QString& title)
{
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == title) {
            button->click();
            // Leaves at once, as the click may have closed the dialog that owns the remaining
            // buttons.
            return;
        }
    ADD_FAILURE() << "no button " << title.toStdString();
}

class StreamURLPromptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A playable link, so a test that expects other text in the field would notice the
        // clipboard being used instead.
        QApplication::clipboard()->setText("https://ok.example.com/clip.mp3");
        window.resize(200, 100);
        // The window has to be visible for the prompt to open as a sheet on it.
        window.show();
    }
    // Runs before the fixture's window and fake are destroyed, and leaves no dialog for a later
    // test to find by name.
    void TearDown() override
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(widget))
                delete widget;
    }

    QWidget window;
    FakeOpener fake;
};

} // namespace

TEST_F(StreamURLPromptTest, AutomationShowsAndPlaysNothing)
{
    // The third argument marks automation. It must win with and without a window, and even over a
    // playable initial text.
    prompt::run(fake.opener(), &window, true, std::nullopt);
    prompt::run(fake.opener(), nullptr, true, "https://ok.example.com/a.mp3");
    EXPECT_EQ(openDialog(prompt::promptName), nullptr);
    EXPECT_TRUE(fake.calls->empty());
}

TEST_F(StreamURLPromptTest, SheetOnAVisibleWindowPlaysTheFieldText)
{
    prompt::run(fake.opener(), &window, false, std::nullopt);
    QDialog* dialog = openDialog(prompt::promptName);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->parentWidget(), &window);
    EXPECT_EQ(dialogLabelText(dialog, "message"), "Open Stream URL");
    EXPECT_EQ(dialogLabelText(dialog, "informative"),
              "Paste a YouTube, SoundCloud or Mixcloud link, or an internet radio stream.");
    auto* field = dialog->findChild<QLineEdit*>("link");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->size(), QSize(340, 24));
    EXPECT_EQ(field->placeholderText(), "https://");
    EXPECT_EQ(field->text(), "https://ok.example.com/clip.mp3"); // the clipboard's offer

    // Differs from the clipboard's link, so the recorded call shows that Play reads the field as
    // it stands when pressed.
    field->setText("https://ok.example.com/typed.mp3");
    press(dialog, "Play");
    ASSERT_EQ(fake.calls->size(), 1u);
    EXPECT_EQ((*fake.calls)[0].text, "https://ok.example.com/typed.mp3");
    EXPECT_EQ((*fake.calls)[0].origin, "prompt");
    EXPECT_EQ(openDialog(prompt::promptName), nullptr);
    EXPECT_EQ(openDialog(prompt::refusalName), nullptr); // success shows nothing more
}

TEST_F(StreamURLPromptTest, InitialTextWinsOverTheClipboardEvenWhenEmpty)
{
    // An empty string is still an initial text, unlike nullopt, so the clipboard's playable link
    // must stay out of the field.
    prompt::run(fake.opener(), &window, false, std::string());
    QDialog* dialog = openDialog(prompt::promptName);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(fieldText(dialog), "");
    press(dialog, "Cancel");
    EXPECT_TRUE(fake.calls->empty());
    EXPECT_EQ(openDialog(prompt::promptName), nullptr);
}

TEST_F(StreamURLPromptTest, ClipboardRadioURLPrefillsWithoutBlanksAndProsePrefillsNothing)
{
    QApplication::clipboard()->setText("  \n https://radio.example.com/live.mp3 \t\n");
    prompt::run(fake.opener(), &window, false, std::nullopt);
    QDialog* dialog = openDialog(prompt::promptName);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(fieldText(dialog), "https://radio.example.com/live.mp3");
    // Closes this prompt so that the next lookup by name finds the new one.
    dialog->reject();

    QApplication::clipboard()->setText("just some words about music");
    prompt::run(fake.opener(), &window, false, std::nullopt);
    dialog = openDialog(prompt::promptName);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(fieldText(dialog), "");
    dialog->reject();
    EXPECT_TRUE(fake.calls->empty());
}

TEST_F(StreamURLPromptTest, RefusalExplainsAndTryAgainRefillsTheRefusedText)
{
    // Initial text goes into the field as given. The clipboard filter would not offer an ftp link,
    // but here it must reach the opener and be refused.
    prompt::run(fake.opener(), &window, false, "ftp://bad.example.com/x");
    QDialog* dialog = openDialog(prompt::promptName);
    ASSERT_NE(dialog, nullptr);
    press(dialog, "Play");

    QDialog* refusal = openDialog(prompt::refusalName);
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialogLabelText(refusal, "message"), "Quillbox can't play that link");
    EXPECT_EQ(dialogLabelText(refusal, "informative").toStdString(),
              shell::StreamURLOpener::explanation(CanonicalError::unsupportedScheme("ftp")));
    press(refusal, "Try Again");

    dialog = openDialog(prompt::promptName);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(fieldText(dialog), "ftp://bad.example.com/x"); // not the clipboard's link
    press(dialog, "Play");
    refusal = openDialog(prompt::refusalName);
    ASSERT_NE(refusal, nullptr);
    press(refusal, "Cancel");
    EXPECT_EQ(openDialog(prompt::promptName), nullptr);
    // One attempt for each Play; Try Again and Cancel add none.
    EXPECT_EQ(fake.calls->size(), 2u);
}

TEST_F(StreamURLPromptTest, HiddenOrMissingWindowGivesApplicationModalPanels)
{
    window.hide();
    std::vector<std::string> seen;
    std::vector<Qt::WindowModality> modalities;
    // Answers each panel from inside its modal loop: Play on the prompt, Cancel on the refusal.
    QTimer answer;
    answer.setInterval(5);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // A tick can come when no panel is up yet; the next one tries again.
        if (!dialog || !dialog->isVisible())
            return;
        // Noted before the press, since the press closes the panel.
        seen.push_back(dialog->objectName().toStdString());
        modalities.push_back(dialog->windowModality());
        press(dialog, dialog->objectName() == "StreamURLPrompt" ? "Play" : "Cancel");
    });
    answer.start();
    QTimer deadline;
    deadline.setSingleShot(true);
    // If a panel is still up after ten seconds, rejecting it lets run return, so the test can fail
    // on its expectations instead of hanging.
    QObject::connect(&deadline, &QTimer::timeout, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    deadline.start(10000);

    // Blocks until the timer has answered both the prompt and the refusal.
    prompt::run(fake.opener(), &window, false, "ftp://bad.example.com/x");
    answer.stop();
    EXPECT_EQ(seen, (std::vector<std::string>{"StreamURLPrompt", "StreamURLRefusal"}));
    EXPECT_EQ(modalities, (std::vector{Qt::ApplicationModal, Qt::ApplicationModal}));
    EXPECT_EQ(fake.calls->size(), 1u);

    seen.clear();
    answer.start();
    // The accepted link ends the exchange at the prompt, so one name is seen. The fake is not
    // reset, which makes this its second call.
    prompt::run(fake.opener(), nullptr, false, "https://ok.example.com/a.mp3");
    answer.stop();
    EXPECT_EQ(seen, (std::vector<std::string>{"StreamURLPrompt"}));
    ASSERT_EQ(fake.calls->size(), 2u);
    EXPECT_EQ(fake.calls->back().text, "https://ok.example.com/a.mp3");
}

TEST_F(StreamURLPromptTest, TheRefusalIsWideEnoughForItsTitleAndText)
{
    prompt::run(fake.opener(), &window, false, "ftp://bad.example.com/x");
    QDialog* dialog = openDialog(prompt::promptName);
    ASSERT_NE(dialog, nullptr);
    press(dialog, "Play");
    QDialog* refusal = openDialog(prompt::refusalName);
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->windowTitle(), "Quillbox can't play that link");

    // The window manager draws the title in bold beside the window's icon and three buttons.
    QFont bold = refusal->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    // Allows one line height each for the icon and the three buttons: at a height of 20 pixels, 80
    // are added to the title's width.
    const int buttons = 4 * metrics.height();
    EXPECT_GE(refusal->width(), metrics.horizontalAdvance(refusal->windowTitle()) + buttons);
    // The message is one line and fits; the explanation wraps within the alert.
    auto* message = refusal->findChild<QLabel*>("message");
    ASSERT_NE(message, nullptr);
    EXPECT_GE(message->width(), message->fontMetrics().horizontalAdvance(message->text()));
    auto* informative = refusal->findChild<QLabel*>("informative");
    ASSERT_NE(informative, nullptr);
    EXPECT_LE(informative->geometry().right(), refusal->width());
    // heightForWidth gives the height the wrapped text needs at the label's actual width; a lower
    // label would cut off its last line.
    EXPECT_GE(informative->height(), informative->heightForWidth(informative->width()));
    press(refusal, "Cancel");
}
