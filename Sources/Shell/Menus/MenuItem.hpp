// The attributes a menu item carries besides what QAction has: an integer tag, a subtitle (also
// the tool tip), and the abstract key equivalent (one character and a modifier mask) that dumps
// render and that is bound as the action's QKeySequence. The represented object is the action's
// data (a QString).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QKeySequence>

class QAction;
class QMenu;
class QObject;
class QString;

namespace shell::MenuItem {

// The modifier mask of a key equivalent.
enum Modifier : std::uint8_t {
    control = 1 << 0, // bound as Meta
    option = 1 << 1,  // bound as Alt
    shift = 1 << 2,
    command = 1 << 3, // bound as Ctrl
};

// Key equivalents that are no printable character.
inline constexpr char32_t backspaceKey = 0x0008;
inline constexpr char32_t deleteKey = 0x007F;
inline constexpr char32_t upArrowKey = 0xF700;
inline constexpr char32_t downArrowKey = 0xF701;
inline constexpr char32_t leftArrowKey = 0xF702;
inline constexpr char32_t rightArrowKey = 0xF703;

// Property names on the action.
inline constexpr const char* tagProperty = "vardleTag";
inline constexpr const char* subtitleProperty = "vardleSubtitle";
inline constexpr const char* keyProperty = "vardleKey";             // QString, the key equivalent
inline constexpr const char* modifiersProperty = "vardleModifiers"; // int, the Modifier mask

// The title as shown; "&" is kept literally (Qt would take it as a mnemonic marker).
void setTitle(QAction& action, std::string_view title);
// The title without mnemonic markers: "&&" reads "&", a single "&" is dropped.
std::string title(const QAction& action);

void setTag(QAction& action, int tag);
int tag(const QAction& action); // 0 when none was set

// Sets the subtitle and the tool tip; nothing clears both.
void setSubtitle(QAction& action, const std::optional<std::string>& subtitle);
std::optional<std::string> subtitle(const QAction& action);

// The represented object: a text in the action's data.
void setRepresented(QAction& action, std::string_view text);
std::optional<std::string> represented(const QAction& action);

// Stores the key equivalent and binds its shortcut. An empty key clears both (the mask is kept
// as given, as a menu item may carry modifier flags without a key).
void setKeyEquivalent(QAction& action, const QString& key, std::uint8_t modifiers);
QString keyEquivalent(const QAction& action);
std::uint8_t keyModifiers(const QAction& action);
// The shortcut a key equivalent binds; empty for an empty key.
QKeySequence keySequence(const QString& key, std::uint8_t modifiers);

// Check mark: makes the action checkable when it is to be on.
void setChecked(QAction& action, bool on);

} // namespace shell::MenuItem
