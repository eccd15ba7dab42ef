// The identified song's cover art in the found-song banner: an accent gradient with a white music
// note until (or instead of) the picture, and a small spring "pop" when the banner enters. Every
// picture fetched is kept for the rest of the run, so a song found again shows at once.
//
// The address comes from the recogniser, that is, from the network. Only https, http and file
// addresses are read; http(s) through one shared HTTPDownloader (2xx only, guarded redirects, a
// 15 s idle time-out, at most maxBytes), files through core::FileBytes with the same cap (regular
// files only, never waiting on a FIFO). Reading and decoding (CoverArtDecoder: JPEG or PNG) run off
// the main thread. Any failure leaves the placeholder and caches nothing.
// Never takes the mouse. Thread: main thread only.
#pragma once

#include "Core/Cancellation.hpp"
#include "ModernUI/Components/Layers/LayerHost.hpp"

#include <QImage>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>

namespace core {
class HTTPDownloader;
}

class QPainter;

namespace modernui {

struct ModernPalette;
class StillGradientLayer;

class CoverArtView final : public LayerHost {
    Q_OBJECT
public:
    static constexpr std::uint64_t maxBytes = 8 * 1024 * 1024;

    explicit CoverArtView(QWidget* parent = nullptr);
    ~CoverArtView() override;

    void apply(const ModernPalette& palette);
    // Shows the cover of `url`, or the placeholder for none; the same address again does nothing.
    void load(const std::optional<QUrl>& url);
    // The entrance spring, `delay` seconds from now; nothing under Reduce Motion.
    void pop(double delay);

    // Draws the view as its paint event does, on a painter in its coordinates: the found banner
    // draws it through its moving stage.
    void paint(QPainter& painter);

    const std::optional<QUrl>& loaded() const { return loaded_; }
    bool isLoading() const { return fetch_ != nullptr; }
    const StillGradientLayer& placeholder() const { return *placeholder_; }
    const StillLayer& note() const { return *note_; }
    const StillLayer& picture() const { return *picture_; }

    // The shared cache.
    static std::optional<QImage> cached(const QUrl& url);
    // The downloader every view fetches through (made on first use); tests put one with a short
    // time-out in its place. nullptr restores the standard one.
    static void setDownloader(std::shared_ptr<const core::HTTPDownloader> downloader);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Fetch;
    // While nothing but the pop moves, the parts are drawn once and their picture is turned.
    struct Kept {
        QImage parts; // the sublayers, unturned, with a clear margin
        QImage mask;  // the rounded bounds
        QImage turned;
        std::uint64_t generation = 0;
        double ratio = 0;
    };
    bool onlyThePopMoves(double now) const;
    void paintKept(QPainter& painter, double ratio, double now);
    void show(const QImage& image, bool animated);
    void finish(const std::shared_ptr<Fetch>& fetch, const std::optional<QImage>& image);
    void layoutLayers();

    std::shared_ptr<StillGradientLayer> placeholder_;
    std::shared_ptr<StillLayer> note_;
    std::shared_ptr<StillLayer> picture_;
    std::optional<QUrl> loaded_;
    std::shared_ptr<Fetch> fetch_;
    Kept kept_;
};

} // namespace modernui
