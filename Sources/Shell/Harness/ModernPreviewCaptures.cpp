// The preview's pictures: a capture, a capture burst, the scene sheet and the artwork sheet. Each
// ends the run.
#include "Shell/Harness/ModernPreviewController.hpp"

#include "Core/AtomicFile.hpp"
#include "Core/FileBytes.hpp"
#include "Core/Numbers.hpp"
#include "ModernUI/Drawing/Png.hpp"
#include "ModernUI/Window/ModernDebug.hpp"
#include "ModernUI/Window/ModernPlayer.hpp"

#include <QGuiApplication>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

namespace shell {

namespace {

// A frames file larger than this is not a frame dump (one of 32 s is about 1.5 MB).
constexpr std::uint64_t previewFramesLimit = 256ull << 20;

std::string previewBool(bool value)
{
    return value ? "true" : "false";
}

// PNG bytes written atomically; the error's text otherwise.
std::optional<std::string> writePreviewPng(const std::string& bytes, const std::string& path)
{
    // The result reads the other way round from a success flag: an empty optional means the file
    // was written. Callers therefore test for success with a leading "!".
    if (auto written = core::AtomicFile::write(path, bytes); !written)
        return "cannot write " + path + ": " + written.error().message();
    return std::nullopt;
}

} // namespace

// Takes one picture of the player, writes it and ends the run with 0, or with 1 after a message.
// Without a player it returns and leaves the run going.
void ModernPreviewController::capture(const std::string& path)
{
    if (!player_)
        return;
    const auto image = player_->capture(backdrop_ != nullptr);
    // Both steps can fail, and a missing png stands for either. The message below tells them apart
    // by testing image: only a failed capture has an error text to add.
    const auto png = image ? modernui::Png::encode(*image) : std::nullopt;
    if (!png) {
        // Why, where it can be told: a picture without the window is no capture.
        write(image ? "modern preview: capture failed\n" : "modern preview: capture failed: " + image.error() + "\n");
        finish(1);
        return;
    }
    if (auto error = writePreviewPng(*png, path)) {
        write("modern preview: " + *error + "\n");
        finish(1);
        return;
    }
    write(fmt::format(
        "modern preview: captured {}x{} to {}; visualizer running {}, {} ticks ({}); title scrolling {}\n",
        image->width(), image->height(), path, previewBool(player_->isVisualizerRunning()), player_->visualizerTicks(),
        player_->visualizerDiagnostics(), previewBool(player_->isTitleScrolling())));
    finish(0);
}

// Writes one frame per call and schedules itself for the next, with remaining counting down and
// index counting up. A burst of 90 writes frame-000.png to frame-089.png, and the call with
// remaining at 0 reports and ends the run. The frames go through later(), so a finish() from
// elsewhere also stops the burst.
void ModernPreviewController::captureBurst(const std::string& directory, std::int64_t remaining, std::int64_t index)
{
    if (!player_)
        return;
    if (remaining < 1) {
        // The frames actually written: a burst that wrote fewer than asked has failed.
        write(fmt::format("modern preview: captured {} frames to {}\n", burstWritten_, directory));
        finish(burstWritten_ < options_.burstCount ? 1 : 0);
        return;
    }
    // A folder that can't be made isn't reported here. Its frames then fail to write, the count
    // stays short and the burst ends with 1.
    std::error_code ignored;
    std::filesystem::create_directories(directory, ignored);
    const auto image = player_->capture(backdrop_ != nullptr);
    const auto png = image ? modernui::Png::encode(*image) : std::nullopt;
    // A frame that can't be captured, encoded or written is passed over without a message. Its
    // index is still used up, so the numbering of the files shows a gap.
    if (png) {
        const auto file = std::filesystem::path(directory) / fmt::format("frame-{:03d}.png", index);
        if (!writePreviewPng(*png, file.string()))
            burstWritten_ += 1;
    }
    // The wait starts once this frame is encoded and written, so frames lie further apart than
    // 0.02 s by the time that work takes.
    later(0.02, [this, directory, remaining, index] { captureBurst(directory, remaining - 1, index + 1); });
}

// Draws the sheet without creating a player or a window, writes it and reports the mean and worst
// frame times. Each failure goes through fail(), which writes the message and sets the status, so
// the caller must return right after it.
void ModernPreviewController::renderSceneSheet(const std::string& path)
{
    const auto scene = options_.visualizer.value_or(modernui::ModernPlayerState::Visualizer::spectrum);
    const auto fail = [this](const std::string& description) {
        write("modern preview: " + description + "\n");
        finish(1);
    };
    // Stays empty when no frames file is given. That is different from a file that can't be read,
    // which ends the run.
    std::optional<QByteArray> frames;
    if (options_.sheetFrames) {
        const auto bytes = core::FileBytes::read(*options_.sheetFrames, previewFramesLimit);
        if (!bytes)
            return fail("cannot read " + *options_.sheetFrames + ": " + bytes.error().message());
        // A read can succeed and still be marked too large, so the mark is tested before the bytes
        // are used.
        if (bytes->tooLarge)
            return fail("cannot read " + *options_.sheetFrames + ": the file is too large");
        frames = QByteArray::fromStdString(bytes->bytes);
    }
    const auto sheet = modernui::ModernDebug::sceneSheet(
        scene, frames, options_.sheetStyle, options_.tint, 2.0, 16, 6, 2.0, options_.seed,
        options_.effect.value_or(modernui::ModernPlayerState::VisualizerEffect::none), std::string());
    if (!sheet)
        return fail(sheet.error());
    // The sheet can come back without an error and yet have no picture, so this is a second test.
    if (!sheet->png)
        return fail("the sheet could not be drawn");
    if (auto error = writePreviewPng(sheet->png->toStdString(), path))
        return fail(*error);
    write(fmt::format("modern preview: {} sheet to {}; {:.3f} ms a frame (worst {:.3f})\n", modernui::toString(scene),
                      path, sheet->mean, sheet->worst));
    finish(0);
}

// Puts the sheet in a frameless grey window, centres it on the primary screen and grabs it from
// the screen a second later. Unlike the other pictures it goes through a real window, because the
// grab reads what is on screen.
void ModernPreviewController::showArtworkSheet(const std::string& path)
{
    const std::vector<std::optional<std::string>> keys{std::nullopt, "deep-house", "house",         "techno",
                                                       "lo-fi",      "ambient",    "drum-and-bass", "jazz"};
    auto view = modernui::ModernDebug::artworkSheet(keys, options_.tint, 92);
    if (!view) {
        finish(1);
        return;
    }
    auto window = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.5, 0.5, 0.5));
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    // Taken while the local pointer still owns the view, as view is empty after release() and the
    // window is sized from this below.
    const QSize size = view->size();
    // The window becomes the view's owner as its Qt parent, so the pointer must let go of it with
    // release(), or the view would be deleted twice. setParent() also hides a widget, which is why
    // show() follows.
    view->setParent(window.get());
    view->move(0, 0);
    view.release()->show();
    window->resize(size);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->geometry();
        window->move(available.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    window->show();
    // The window is kept in the backdrop's member because it must outlive this method: the grab
    // below uses it a second later.
    backdrop_ = std::move(window);
    // The delay gives the window time to be shown and painted. Without a screen or with an empty
    // grab there is no PNG, and the run ends with 1.
    later(1.0, [this, path] {
        QScreen* screen = backdrop_->screen();
        const QPixmap grabbed = screen ? screen->grabWindow(backdrop_->winId()) : QPixmap();
        const auto png = grabbed.isNull() ? std::nullopt : modernui::Png::encode(grabbed.toImage());
        // Nothing is written on this path; the status alone tells.
        finish(png && !writePreviewPng(*png, path) ? 0 : 1);
    });
}

} // namespace shell
