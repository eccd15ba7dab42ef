// The equalizer Presets menu, .eqf load and save, and the file panels.
#include "Shell/FrontEnd/PlayerUIBase.hpp"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QStringList>

#include <fmt/format.h>

#include "Audio/EQF.hpp"
#include "Audio/EQPresets.hpp"
#include "Core/AtomicFile.hpp"
#include "Shell/App/AppContext.hpp"
#include "Shell/Menus/MenuItem.hpp"
#include "Shell/Menus/PlayerMenu.hpp"
#include "SkinUI/SkinView.hpp"

namespace shell {

namespace {

// Stored in front of the name in each item's represented value, so that presetChosen knows which
// list to search even when a user preset and a built-in one share a name.
constexpr std::string_view builtinPrefix = "builtin:";
constexpr std::string_view userPrefix = "user:";
constexpr const char* loadTitle = "Load .eqf\u2026";
constexpr const char* saveTitle = "Save .eqf\u2026";

// Changes only A to Z, whatever the locale, and leaves all other bytes alone, so UTF-8 text
// survives. ".EQF" becomes ".eqf".
std::string lowerASCII(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Decoding failures read as their case names; others as the reader's own description.
std::string describe(const audio::EQF::FileError& error)
{
    switch (error.kind) {
    case audio::EQF::FileError::Kind::badHeader:
        return "badHeader";
    case audio::EQF::FileError::Kind::noPresets:
        return "noPresets";
    default:
        return error.description();
    }
}

// Drops the folders, so log lines and alerts show just the last part of the path.
std::string fileName(const std::filesystem::path& file)
{
    return file.filename().string();
}

} // namespace

std::unique_ptr<QMenu> PlayerUIBase::presetsMenu()
{
    const playback::AppSettings& settings = context_.settings();
    auto menu = std::make_unique<PlayerMenu>("Presets");
    becomeDelegate(*menu);
    // Gives each preset item a plain title for the user and a prefixed name for the handler. The
    // tick follows the preset name in the settings; with no name stored, nothing is ticked.
    const auto addPreset = [&](const audio::EQPreset& preset, std::string_view prefix) {
        QAction* item = add(*menu, preset.name, &PlayerUIBase::presetChosen, {}, 0);
        MenuItem::setRepresented(*item, std::string(prefix) + preset.name);
        MenuItem::setChecked(*item, settings.eqPreset && *settings.eqPreset == preset.name);
    };
    addPreset(audio::EQPresets::flat(), builtinPrefix);
    menu->addSeparator();
    for (const audio::EQPreset& preset : audio::EQPresets::builtIn())
        addPreset(preset, builtinPrefix);
    // Tested first so that an empty list of user presets does not leave two separators in a row.
    if (!settings.userPresets.empty()) {
        menu->addSeparator();
        for (const audio::EQPreset& preset : settings.userPresets)
            addPreset(preset, userPrefix);
    }
    menu->addSeparator();
    add(*menu, loadTitle, &PlayerUIBase::loadEQF, {}, 0);
    add(*menu, saveTitle, &PlayerUIBase::saveEQF, {}, 0);
    return menu;
}

void PlayerUIBase::presetChosen(QAction* sender)
{
    if (!sender)
        return;
    const std::optional<std::string> id = MenuItem::represented(*sender);
    if (!id)
        return;
    const std::size_t colon = id->find(':');
    // Cuts at the first colon only, so a name may contain colons itself: "user:Bass: Deep" yields
    // "Bass: Deep". Text without a colon is taken whole and looked up among the built-in presets.
    const std::string name = colon == std::string::npos ? *id : id->substr(colon + 1);
    std::optional<audio::EQPreset> preset;
    if (id->starts_with(userPrefix)) {
        for (const audio::EQPreset& candidate : context_.settings().userPresets) {
            if (candidate.name == name) {
                // Copied out of the settings, because applyPreset changes the equalizer state
                // while the preset is still in use.
                preset = candidate;
                break;
            }
        }
    } else {
        preset = audio::EQPresets::named(name);
    }
    // The name may no longer exist by the time the item is chosen. Nothing is then recorded or
    // applied.
    if (!preset)
        return;
    recordSelection("presets", preset->name, std::nullopt);
    applyPreset(*preset);
}

void PlayerUIBase::applyPreset(const audio::EQPreset& preset)
{
    // A preset sets the sound, not the on/off switch: the present state is read first and passed
    // through, so choosing a preset while the equalizer is off leaves it off.
    const bool enabled = context_.controller().equalizer().enabled;
    context_.setEqualizer(preset.settings(enabled), preset.name);
    render(std::nullopt);
    publishDebugState();
}

void PlayerUIBase::loadEQF(QAction*)
{
    recordSelection("presets", loadTitle, std::nullopt);
    // A path left by an automation step takes precedence over the panel. Under automation eqfPanel
    // returns nothing, so without such a path the load ends here.
    std::optional<std::filesystem::path> file = injectedEQFURL_ ? injectedEQFURL_ : eqfPanel(false);
    if (!file)
        return;
    // The path serves one load only; the next one asks the user again.
    injectedEQFURL_.reset();

    const std::string name = fileName(*file);
    auto presets = audio::EQF::readFile(*file);
    // A file that reads well but holds no presets is turned into an error, so it is reported like
    // the others. It also guarantees that presets->front() below has an element.
    if (presets && presets->empty())
        presets = std::unexpected(audio::EQF::FileError{audio::EQF::FileError::Kind::noPresets, {}});
    if (!presets) {
        const std::string reason = describe(presets.error());
        log_.notice(fmt::format("cannot load {}: {}", name, reason));
        context_.controller().noteShellError("eqfRejected", name + ": " + reason, "eqf");
        auto* alert = new QMessageBox();
        alert->setText(QString::fromStdString("\u201c" + name + "\u201d is not a Winamp EQ file"));
        alert->setInformativeText("Quillbox reads .eqf preset libraries (Winamp EQ library file v1.1).");
        alert->addButton("OK", QMessageBox::AcceptRole);
        showSheet(alert, "eqfRejected");
        return;
    }

    // All presets go into a copy that is stored once, instead of one settings change per preset.
    // If the file adds nothing new, the settings are not written at all.
    playback::AppSettings copy = context_.settings();
    for (const audio::EQPreset& preset : *presets)
        copy.addUserPreset(preset);
    if (copy != context_.settings())
        context_.setSettings(copy);
    // The whole library is stored, but only its first preset is put into effect.
    applyPreset(presets->front());
    log_.info(fmt::format("loaded {} preset(s) from {}", presets->size(), name));
}

void PlayerUIBase::saveEQF(QAction*)
{
    recordSelection("presets", saveTitle, std::nullopt);
    std::optional<std::filesystem::path> file = injectedEQFURL_ ? injectedEQFURL_ : eqfPanel(true);
    // Cleared before the check, so the path is used up however the save ends.
    injectedEQFURL_.reset();
    if (!file)
        return;

    // The preset is named after the one in effect. If none is, the file supplies the name without
    // its extension: "Night.eqf" gives "Night".
    const std::string name = context_.settings().eqPreset ? *context_.settings().eqPreset : file->stem().string();
    const audio::EQPreset preset(name, context_.controller().equalizer());
    const std::vector<std::uint8_t> bytes = audio::EQF::encode(preset);
    // The view only borrows the encoded bytes, so `bytes` has to stay alive until write returns.
    const auto written =
        core::AtomicFile::write(*file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!written) {
        context_.controller().noteShellError("eqfWriteFailed", file->string() + ": " + written.error().message(),
                                             "eqf");
        return;
    }
    log_.info(fmt::format("saved preset {} to {}", name, fileName(*file)));
}

std::optional<std::filesystem::path> PlayerUIBase::eqfPanel(bool save)
{
    // The panel waits for a person and would block a script for good, so automation gets the same
    // answer as a cancelled panel.
    if (isAutomation_)
        return std::nullopt;
    QWidget* window = sheetWindow();
    if (window)
        window->activateWindow();
    QFileDialog panel(window);
    // Offscreen (tests) there is no platform dialog to hand the panel to.
    if (QGuiApplication::platformName() == "offscreen")
        panel.setOption(QFileDialog::DontUseNativeDialog);
    if (save) {
        panel.setWindowTitle("Save EQ Preset");
        panel.setAcceptMode(QFileDialog::AcceptSave);
        panel.setFileMode(QFileDialog::AnyFile);
        // The suggested file name comes from the current preset, or is "Quillbox.eqf" when none is
        // set.
        const std::string preset = context_.settings().eqPreset.value_or("Quillbox");
        panel.selectFile(QString::fromStdString(preset + ".eqf"));
    } else {
        panel.setWindowTitle("Load EQ Presets");
        panel.setAcceptMode(QFileDialog::AcceptOpen);
        panel.setFileMode(QFileDialog::ExistingFile);
        panel.setNameFilter(panelNameFilter());
    }
    // exec runs its own event loop and returns when the panel is closed; cancelling gives nullopt,
    // which both callers treat as "do nothing".
    if (panel.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = panel.selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    const std::filesystem::path chosen = files.front().toStdString();
    // A name filter is only a display aid and a name can be typed in, so the choice is checked
    // again for loading. A file to be saved may have any name.
    if (!save && !panelShouldEnable(chosen, std::filesystem::is_directory(chosen)))
        return std::nullopt;
    return chosen;
}

// Decides what may be picked when loading. Folders pass, as do skin files and the two preset
// extensions, compared without regard to case. The extensions here should stay in step with
// panelNameFilter.
bool PlayerUIBase::panelShouldEnable(const std::filesystem::path& file, bool isDirectory)
{
    if (isDirectory)
        return true;
    if (skinui::SkinView::isSkinFile(QUrl::fromLocalFile(QString::fromStdString(file.string()))))
        return true;
    const std::string extension = lowerASCII(file.extension().string());
    return extension == ".eqf" || extension == ".q1";
}

QString PlayerUIBase::panelNameFilter()
{
    // Name filters match case-sensitively here, so both spellings are listed.
    return "EQ presets and skins (*.eqf *.EQF *.q1 *.Q1 *.wsz *.WSZ *.zip *.ZIP)";
}

} // namespace shell
