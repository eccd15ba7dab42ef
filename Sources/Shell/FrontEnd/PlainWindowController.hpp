// The simplest front end, shown with --plain: one window with a genre pop-up, four text lines,
// transport buttons, Retry and a volume slider. It shows what the controller publishes and sends
// every action to the composition root. Main thread only.
#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>

#include "Catalog/Identifiers.hpp"
#include "Core/Cancellation.hpp"
#include "Core/Sleeper.hpp"
#include "Playback/PlainDisplay.hpp"
#include "Playback/PlaybackModels.hpp"
#include "Playback/Scheduler.hpp"
#include "Shell/App/AppContext.hpp"
#include "Shell/FrontEnd/PlainWindowView.hpp"
#include "Shell/FrontEnd/PlayerFrontEnd.hpp"

class QAction;

namespace shell {

class PlainWindowController final : public QObject, public PlayerFrontEnd {
public:
    // A highlighted genre is resolved ahead after this long.
    static constexpr double hoverDelay = 0.3;
    // openGenreMenuSoon() and pickGenre() open the pop-up after this long.
    static constexpr double menuOpenDelay = 0.5;

    // The clocks of the delayed work; tests pass manual ones.
    struct Clocks {
        std::shared_ptr<core::Sleeper> sleeper;                 // hover pre-resolve (default: timers)
        std::shared_ptr<playback::PlaybackScheduler> scheduler; // delayed opening (default: timers)
    };

    explicit PlainWindowController(AppContext& context, Clocks clocks = {});
    ~PlainWindowController() override;

    // ---- PlayerFrontEnd ----
    QWidget* mainWindow() const override;
    void show(bool activate) override;
    void openGenreMenuSoon() override;
    void pickGenre() override;
    void showPlaylist() override;
    void cancelMenuTracking() override;
    void loadSkinFiles(const std::vector<std::string>& paths, const std::string& origin) override;
    void promptForStreamURL() override;
    void publishDebugState() override;
    QCoro::Task<StepResult> automationSelect(GenreMenuChoice choice) override;
    void automationPress(core::AutomationScript::Control control) override;
    void automationSetVolume(double percent) override;
    std::expected<void, std::string> snapshot(const std::filesystem::path& file) override;
    QCoro::Task<StepResult> perform(ShellAutomationScript::SkinStep step) override;
    nlohmann::json automationReport() const override;
    void automationWillStart(bool firstLaunch) override;
    void automationDidFinish() override;

    // Sets the slider from outside (the menus changed the volume); sends no action.
    void setVolumeSlider(double percent);
    // Closing the window quits (the default, for --plain); when off, closing only hides it.
    void setClosingQuits(bool quits) { closingQuits_ = quits; }
    bool closingQuits() const { return closingQuits_; }

    // ---- seen by tests ----
    PlainWindow* window() const { return window_; }
    PlainWindowView* view() const { return view_; }
    bool isMenuOpen() const { return menuOpen_; }
    bool isMenuStale() const { return menuStale_; }
    bool isHoverPending() const { return hoverJob_ != nullptr; }
    const std::optional<catalog::GenreID>& lastGenre() const { return lastGenre_; }
    // The pop-up's entry shown as selected (the placeholder when no genre plays).
    QAction* selectedItem() const { return selected_; }
    // Delayed openings not yet run or cancelled.
    std::size_t pendingMenuOpenings() const;

    // The pop-up menu's delegate: opening, closing, highlighting an entry.
    void menuWillOpen();
    void menuDidClose();
    void menuWillHighlight(QAction* item);

private:
    void buildContent();
    void rebuildGenreMenu();
    void render(const playback::PlayerSnapshot& snapshot);
    void syncSelection();
    void select(QAction* item);
    void resizeToFit();
    bool selectInDropdown(const GenreMenuChoice& choice);
    void openGenreMenuNow();
    void openGenreMenu();
    void popUp();
    void scheduleOpenGenreMenuNow();
    void cancelScheduledOpenings();
    void stopMenuTracking();
    void pick(QAction* item, const std::string& origin);
    void genrePicked();
    void previousPressed();
    void playPausePressed();
    void nextPressed();
    void retryPressed();
    void volumeChanged(double value);
    void cancelHover();
    static QCoro::Task<> runHover(QPointer<PlainWindowController> self, std::shared_ptr<core::Sleeper> sleeper,
                                  std::shared_ptr<core::CancellationSource> job, catalog::GenreID genre);

    AppContext& context_;
    Clocks clocks_;
    PlainWindow* window_;
    PlainWindowView* view_;
    QAction* placeholder_ = nullptr;
    QAction* selected_ = nullptr;
    std::shared_ptr<core::CancellationSource> hoverJob_;
    std::optional<playback::PlainDisplay> lastDisplay_;
    std::optional<catalog::GenreID> lastGenre_;
    bool menuOpen_ = false;
    bool menuStale_ = false;
    bool closingQuits_ = true;
    std::vector<std::shared_ptr<playback::ScheduledWork>> openings_;
    std::optional<AppContext::Token> snapshotToken_;
    std::optional<AppContext::Token> availabilityToken_;
};

} // namespace shell
