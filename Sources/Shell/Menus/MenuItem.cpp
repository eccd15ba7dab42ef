/*
 * Keeps an action's title, tag, subtitle, represented text and key equivalent so that they can be
 * read back as they were given, whatever Qt does with its own fields. Tag, subtitle and key live
 * in properties; title and represented text use QAction's text and data, with escaping for the
 * title. Setting a key also derives the Qt shortcut through keySequence, which accepts single
 * characters only.
 */
#include "Shell/Menus/MenuItem.hpp"

#include <QAction>
#include <QString>
#include <QVariant>

namespace shell::MenuItem {

namespace {

// The Qt key of a key equivalent's one character; 0 when there is none.
int qtKey(char32_t character)
{
    switch (character) {
    case backspaceKey:
        return Qt::Key_Backspace;
    case deleteKey:
        return Qt::Key_Delete;
    case upArrowKey:
        return Qt::Key_Up;
    case downArrowKey:
        return Qt::Key_Down;
    case leftArrowKey:
        return Qt::Key_Left;
    case rightArrowKey:
        return Qt::Key_Right;
    // Carriage return and line feed both stand for the Return key.
    case U'\r':
    case U'\n':
        return Qt::Key_Return;
    case U'\t':
        return Qt::Key_Tab;
    case 0x1B:
        return Qt::Key_Escape;
    default:
        break;
    }
    // Qt numbers its letter keys in order: 'c' is 2 after 'a' and gives Qt::Key_C.
    if (character >= U'a' && character <= U'z')
        return Qt::Key_A + static_cast<int>(character - U'a');
    // The control characters not handled above have no key here.
    if (character < 0x20)
        return 0;
    // Qt's keys for the other characters are their upper-case code points.
    return static_cast<int>(QChar::toUpper(character));
}

} // namespace

void setTitle(QAction& action, std::string_view title)
{
    QString text = QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
    // Qt takes a single ampersand as a mnemonic mark, so "R&B" is stored as "R&&B" to show as
    // written.
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    action.setText(text);
}

// Undoes the doubling of setTitle and drops mnemonic marks: "R&&B" gives "R&B" and "&File" gives
// "File".
std::string title(const QAction& action)
{
    const QString text = action.text();
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
                plain += QLatin1Char('&');
                // Skips the second ampersand of the pair, which would otherwise be read as a mark
                // of its own.
                ++i;
            }
            continue;
        }
        plain += text[i];
    }
    return plain.toStdString();
}

void setTag(QAction& action, int tag)
{
    action.setProperty(tagProperty, tag);
}

int tag(const QAction& action)
{
    const QVariant value = action.property(tagProperty);
    // 0 stands for no tag, so an action tagged 0 looks like an untagged one.
    return value.isValid() ? value.toInt() : 0;
}

void setSubtitle(QAction& action, const std::optional<std::string>& subtitle)
{
    if (subtitle) {
        const QString text = QString::fromStdString(*subtitle);
        // Stored apart from the tool tip because QAction::toolTip falls back to the item's text
        // when none is set, and a tool tip may also hold other text.
        action.setProperty(subtitleProperty, text);
        action.setToolTip(text);
    } else {
        // An invalid QVariant removes a dynamic property, so subtitle() reports nothing
        // afterwards. An empty text would instead count as a subtitle.
        action.setProperty(subtitleProperty, QVariant());
        action.setToolTip(QString());
    }
}

std::optional<std::string> subtitle(const QAction& action)
{
    const QVariant value = action.property(subtitleProperty);
    if (!value.isValid())
        return std::nullopt;
    return value.toString().toStdString();
}

void setRepresented(QAction& action, std::string_view text)
{
    action.setData(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

std::optional<std::string> represented(const QAction& action)
{
    const QVariant data = action.data();
    if (data.typeId() != QMetaType::QString)
        return std::nullopt;
    return data.toString().toStdString();
}

// Returns an empty sequence, meaning no shortcut, for an empty key, more than one code point or a
// character without a Qt key.
QKeySequence keySequence(const QString& key, std::uint8_t modifiers)
{
    if (key.isEmpty())
        return {};
    const auto codePoints = key.toUcs4();
    if (codePoints.size() != 1)
        return {};
    const char32_t character = codePoints.front();
    const int code = qtKey(character);
    if (code == 0)
        return {};
    int combined = code;
    // Command becomes Ctrl, option Alt and control Meta. So "f" with command is Ctrl+F, and "F"
    // with command is Ctrl+Shift+F.
    if (modifiers & command)
        combined |= Qt::ControlModifier;
    if (modifiers & option)
        combined |= Qt::AltModifier;
    if (modifiers & control)
        combined |= Qt::MetaModifier;
    // An upper-case letter as key equivalent means Shift, as it does on the original platform.
    const bool upperLetter = character >= U'A' && character <= U'Z';
    if ((modifiers & shift) || upperLetter)
        combined |= Qt::ShiftModifier;
    return QKeySequence(combined);
}

// The key and modifiers are stored even when no sequence results. An empty key clears an earlier
// shortcut.
void setKeyEquivalent(QAction& action, const QString& key, std::uint8_t modifiers)
{
    action.setProperty(keyProperty, key);
    action.setProperty(modifiersProperty, static_cast<int>(modifiers));
    action.setShortcut(keySequence(key, modifiers));
}

QString keyEquivalent(const QAction& action)
{
    return action.property(keyProperty).toString();
}

std::uint8_t keyModifiers(const QAction& action)
{
    return static_cast<std::uint8_t>(action.property(modifiersProperty).toInt());
}

void setChecked(QAction& action, bool on)
{
    // Checkable is only ever switched on here: turning the mark off leaves an action that was
    // checked before checkable.
    if (on)
        action.setCheckable(true);
    action.setChecked(on);
}

} // namespace shell::MenuItem
