// The interface through which the shell, the menus and the automation runner drive the player UI on screen.
// Everything is called on the main thread; the two coroutines resume there too.
#pragma once

#include "Core/AutomationScript.hpp"
#include "Shell/Harness/ShellAutomationScript.hpp"
#include "Shell/Menus/GenreMenuChoice.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

class QWidget;

namespace shell {

// Front ends are held and compared by identity, never copied.
class PlayerFrontEnd {
public:
    // The answer to an automation step; a note may come with success as well as failure.
    struct StepResult {
        bool ok = false;
        std::optional<std::string> note;
        bool operator==(const StepResult&) const = default;
    };

    PlayerFrontEnd() = default;
    PlayerFrontEnd(const PlayerFrontEnd&) = delete;
    PlayerFrontEnd& operator=(const PlayerFrontEnd&) = delete;
    virtual ~PlayerFrontEnd();

    // The main window, or null.
    virtual QWidget* mainWindow() const = 0;
    // Brings the windows on screen, the main one focused; activates the application when asked.
    virtual void show(bool activate) = 0;
    // Opens the genre picker by itself after 0.5 s and records that it has (genreMenuShown).
    virtual void openGenreMenuSoon() = 0;
    virtual void pickGenre() = 0;
    // Shows the list of streams where the front end has one; otherwise nothing.
    virtual void showPlaylist() = 0;
    // Cancels pending pop-ups and closes an open menu at once.
    virtual void cancelMenuTracking() = 0;
    // A front end that cannot show skins ignores the files and keeps its look.
    virtual void loadSkinFiles(const std::vector<std::string>& paths, const std::string& origin) = 0;
    virtual void promptForStreamURL() = 0;
    // Hands the front end's part of the debug state to the playback controller.
    virtual void publishDebugState() = 0;

    // Chooses the entry through the genre picker, as a user would.
    virtual QCoro::Task<StepResult> automationSelect(GenreMenuChoice choice) = 0;
    virtual void automationPress(core::AutomationScript::Control control) = 0;
    // Percent, 0 to 100; goes through the volume control so it reaches the player and the settings.
    virtual void automationSetVolume(double percent) = 0;
    // A PNG of the main window's content; the error is the implementation's own failure text.
    virtual std::expected<void, std::string> snapshot(const std::filesystem::path& file) = 0;
    // A step the front end cannot run gives ok false and a note saying why; it never fails otherwise.
    virtual QCoro::Task<StepResult> perform(ShellAutomationScript::SkinStep step) = 0;
    // The front end's own entries for the automation report (a JSON object, possibly empty).
    virtual nlohmann::json automationReport() const = 0;
    virtual void automationWillStart(bool firstLaunch) = 0;
    // Ends whatever the run left open: menus, and for the full UIs sheets and windows.
    virtual void automationDidFinish() = 0;
};

} // namespace shell
