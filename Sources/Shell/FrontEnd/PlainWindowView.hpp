// The plain window's widgets: the top-level window (which keeps its frame in the user's settings
// and reports its closing) and its content, which shows one PlainDisplay. No behaviour beyond
// showing; PlainWindowController drives it.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <QLabel>
#include <QWidget>

#include "Playback/PlainDisplay.hpp"
#include "Playback/PlaybackModels.hpp"

class QMenu;
class QPushButton;
class QSlider;
class QToolButton;

namespace shell {

// A one-line label that elides at the tail instead of widening its window; text() stays whole.
class ElidedLabel final : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class PlainWindowView final : public QWidget {
public:
    static constexpr int contentWidth = 440;
    static constexpr int initialHeight = 200;

    explicit PlainWindowView(QWidget* parent = nullptr);

    QToolButton* popup() const { return popup_; }
    QMenu* menu() const { return menu_; }
    ElidedLabel* titleLabel() const { return title_; }
    ElidedLabel* detailLabel() const { return detail_; }
    ElidedLabel* statusLabel() const { return status_; }
    ElidedLabel* engineLabel() const { return engine_; }
    QPushButton* previousButton() const { return previous_; }
    QPushButton* playPauseButton() const { return playPause_; }
    QPushButton* nextButton() const { return next_; }
    QPushButton* retryButton() const { return retry_; }
    QSlider* volumeSlider() const { return volume_; }

    // Shows the display's texts; true when the engine line appeared or went (the window refits).
    bool render(const playback::PlainDisplay& display, const playback::EngineStatus& engine);

    // "Quillbox", or "Quillbox — <genre>" while there is a genre.
    static QString titleFor(const std::optional<std::string>& genreName);
    // A slider value as the player takes it: not finite gives 0, then 0…100.
    static double clampedVolume(double value);
    // A PNG of the widget, written atomically. Fails with "no content view", "no bitmap for
    // (x, y, width, height)", "PNG encoding failed" or the write error's text.
    static std::expected<void, std::string> writePNG(QWidget* content, const std::filesystem::path& file);

private:
    QToolButton* popup_;
    QMenu* menu_;
    ElidedLabel* title_;
    ElidedLabel* detail_;
    ElidedLabel* status_;
    ElidedLabel* engine_;
    QPushButton* previous_;
    QPushButton* playPause_;
    QPushButton* next_;
    QPushButton* retry_;
    QSlider* volume_;
};

// The top-level window: titled, closable and minimisable, sized to its content.
class PlainWindow final : public QWidget {
public:
    static constexpr std::string_view frameAutosaveName = "vardle.PlainWindow";

    PlainWindow();

    // Called when the listener closes the window.
    void setOnClose(std::function<void()> onClose) { onClose_ = std::move(onClose); }
    // From now on the frame is saved whenever it moves; a frame saved before is restored now.
    void setFrameAutosave();
    // The settings file in the per-user config folder ($XDG_CONFIG_HOME/Quillbox/vardle.conf).
    static QString settingsFile();

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void saveFrame();

    std::function<void()> onClose_;
    bool autosave_ = false;
};

} // namespace shell
