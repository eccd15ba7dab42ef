/*
 * Shows one cover over a gradient and note, and gets the picture from a shared cache, a file or
 * the network. load() drops the previous fetch and either shows a cached picture or starts a
 * coroutine that decodes on a pool thread; its result passes through finish(), which fills the
 * cache, to show(), which fades it in. Painting uses the general layer painter, except while
 * nothing but the spring from pop() moves: then a kept picture of the parts is turned instead. The
 * cache and the downloader slot are unlocked statics, so the code that touches them has to stay on
 * one thread.
 */
#include "ModernUI/Components/Artwork/CoverArtView.hpp"

#include "Core/BuildInfo.hpp"
#include "Core/Download.hpp"
#include "Core/FileBytes.hpp"
#include "ModernUI/Components/Artwork/CoverArtDecoder.hpp"
#include "ModernUI/Components/Layers/LayerPainter.hpp"
#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "ModernUI/Components/Layers/SymbolImages.hpp"
#include "ModernUI/Theme/ModernPalette.hpp"
#include "ModernUI/Motion/Animation.hpp"
#include "ModernUI/Motion/MediaClock.hpp"
#include "ModernUI/Motion/Motion.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"

#include <QHash>
#include <QPainter>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace modernui {

namespace {

constexpr double coverFadeSeconds = 0.35;
constexpr double coverPopScale = 0.55;
constexpr double coverPopTurn = -0.16;

QHash<QUrl, QImage>& coverCache()
{
    static QHash<QUrl, QImage> cache;
    return cache;
}

std::shared_ptr<const core::HTTPDownloader>& coverDownloaderSlot()
{
    static std::shared_ptr<const core::HTTPDownloader> downloader;
    return downloader;
}

// The caller gets its own shared_ptr, so a fetch that is under way keeps its downloader when
// setDownloader() replaces the slot.
std::shared_ptr<const core::HTTPDownloader> coverDownloader()
{
    auto& slot = coverDownloaderSlot();
    if (!slot) {
        core::HTTPDownloader::Configuration configuration;
        configuration.timeout = std::chrono::seconds(15);
        slot = std::make_shared<const core::HTTPDownloader>(configuration, std::string(core::BuildInfo::userAgent));
    }
    return slot;
}

std::optional<QImage> decodeCoverBytes(const std::string& bytes)
{
    return CoverArtDecoder::decode(bytes);
}

std::optional<QImage> readCoverFile(const QString& path)
{
    const auto read = core::FileBytes::read(path.toStdString(), CoverArtView::maxBytes);
    if (!read || read->tooLarge)
        return std::nullopt;
    return CoverArtDecoder::decode(read->bytes);
}

// The address and token are taken by value because the coroutine frame must own them across each
// co_await, after the caller's arguments are gone.
QCoro::Task<std::optional<QImage>> fetchCoverImage(QUrl url, core::CancellationToken token)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("file")) {
        if (!url.isLocalFile() || !url.host().isEmpty())
            co_return std::nullopt;
        const QString path = url.toLocalFile();
        QFuture<std::optional<QImage>> read = QtConcurrent::run([path] { return readCoverFile(path); });
        // The token is not looked at on the file path; runCoverFetch() checks it once the image is
        // back.
        std::optional<QImage> image = co_await read;
        co_return image;
    }
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        co_return std::nullopt;
    auto downloader = coverDownloader();
    auto request = downloader->data(url.toString(QUrl::FullyEncoded).toStdString(), token,
                                    static_cast<std::int64_t>(CoverArtView::maxBytes));
    auto body = co_await std::move(request);
    // A fetch cancelled while the body was arriving ends here, before any decoding work is queued.
    if (!body || token.isCancelled())
        co_return std::nullopt;
    std::string bytes = std::move(*body);
    QFuture<std::optional<QImage>> decoded =
        QtConcurrent::run([bytes = std::move(bytes)] { return decodeCoverBytes(bytes); });
    std::optional<QImage> image = co_await decoded;
    co_return image;
}

// A spring that holds its start pose for `delay` seconds first (fill mode backwards).
class HeldSpring final : public Animation {
public:
    HeldSpring(SpringAnimation spring, double delay)
        : spring_(std::move(spring))
        , delay_(std::max(0.0, delay))
    {
    }
    // The hold counts as active time, otherwise the animation would end early by the length of the
    // delay: a 0.2 s delay before a 0.6 s spring gives 0.8 s.
    double activeDuration() const override { return delay_ + spring_.activeDuration(); }
    AnimatedValue value(double elapsed, const AnimatedValue& model) const override
    {
        // With a delay of 0.3, an elapsed time of 0.1 clamps to 0 and gives the start pose, while
        // 0.5 gives the spring at 0.2.
        return spring_.value(std::max(0.0, elapsed - delay_), model);
    }

private:
    SpringAnimation spring_;
    double delay_;
};

} // namespace

// One running load. Its pointer is also its identity: finish() accepts a result only from the
// Fetch that fetch_ still holds, even if the same address was loaded twice.
struct CoverArtView::Fetch {
    QUrl url;
    core::CancellationSource cancel;
};

namespace {

// `hold` is never read. It keeps the Fetch alive in the coroutine frame until the end, so the weak
// pointer in load()'s callback can still be locked when `done` runs.
QCoro::Task<> runCoverFetch(QPointer<CoverArtView> view, [[maybe_unused]] std::shared_ptr<void> hold, QUrl url,
                            core::CancellationToken token, std::function<void(const std::optional<QImage>&)> done)
{
    auto fetch = fetchCoverImage(url, token);
    std::optional<QImage> image = co_await std::move(fetch);
    // The view may have been destroyed during the wait, which clears the QPointer, or a newer
    // load() may have cancelled this one.
    if (!view || token.isCancelled())
        co_return;
    done(image);
}

} // namespace

CoverArtView::CoverArtView(QWidget* parent)
    : LayerHost(parent)
    , placeholder_(StillGradientLayer::make())
    , note_(StillLayer::make())
    , picture_(StillLayer::make())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    layer().setCornerRadius(9);
    layer().setCornerCurve(CornerCurve::continuous);
    // onlyThePopMoves() requires this clipping; with it off, each paint would take the full path.
    layer().setMasksToBounds(true);
    placeholder_->setStartPoint(QPointF(0, 0));
    placeholder_->setEndPoint(QPointF(1, 1));
    layer().addSublayer(placeholder_);
    // The note is drawn at its own size, centred; the picture lies above it.
    note_->setContentsGravity(ContentsGravity::center);
    if (auto symbol = SymbolImages::image("music.note", 20, QFont::DemiBold, 2)) {
        const QImage white = SymbolImages::tinted(*symbol, Qt::white);
        note_->setContents(white);
        // Matching the scale to the image's pixel ratio keeps the note at its logical size: 40
        // pixels at ratio 2 cover 20 units.
        note_->setContentsScale(white.devicePixelRatio());
    }
    layer().addSublayer(note_);
    picture_->setContentsGravity(ContentsGravity::resizeAspectFill);
    picture_->setOpacity(0);
    layer().addSublayer(picture_);
    layoutLayers();
}

CoverArtView::~CoverArtView()
{
    if (fetch_)
        fetch_->cancel.cancel();
}

void CoverArtView::apply(const ModernPalette& palette)
{
    const RGB light = palette.accent.adjusted(0, 1, 1.1);
    placeholder_->setColors({light.cgColor(), palette.accentDeep.cgColor()});
}

void CoverArtView::load(const std::optional<QUrl>& url)
{
    // loaded_ also stays set after a failed fetch, so trying the same address again takes a load()
    // of something else, or of none, in between.
    if (url == loaded_)
        return;
    loaded_ = url;
    if (fetch_) {
        fetch_->cancel.cancel();
        fetch_.reset();
    }
    // The old fade has to go as well, or it would go on presenting its own opacity over the 0 set
    // below.
    picture_->removeAnimation("opacity");
    picture_->setContents(QImage());
    picture_->setOpacity(0);
    if (!url)
        return;
    if (const auto it = coverCache().constFind(*url); it != coverCache().constEnd()) {
        show(*it, false);
        return;
    }
    auto fetch = std::make_shared<Fetch>();
    fetch->url = *url;
    // This must be set before the coroutine starts. An address with an unsupported scheme can
    // finish inside the call below, and finish() compares its Fetch with fetch_.
    fetch_ = fetch;
    QPointer<CoverArtView> self(this);
    std::weak_ptr<Fetch> weak = fetch;
    auto task =
        runCoverFetch(self, fetch, *url, fetch->cancel.token(), [self, weak](const std::optional<QImage>& image) {
            auto running = weak.lock();
            if (self && running)
                self->finish(running, image);
        });
    // The coroutine starts at once and runs on without this handle; its result arrives through the
    // callback.
    Q_UNUSED(task);
}

void CoverArtView::finish(const std::shared_ptr<Fetch>& fetch, const std::optional<QImage>& image)
{
    // A newer load replaced this one: its late result is dropped, not cached.
    if (fetch != fetch_ || !loaded_ || *loaded_ != fetch->url)
        return;
    // Cleared before the image is checked, so isLoading() turns false after a failure too. `fetch`
    // refers to the callback's own pointer, so its url stays valid.
    fetch_.reset();
    if (!image || image->isNull())
        return;
    coverCache().insert(fetch->url, *image);
    show(*image, true);
}

void CoverArtView::show(const QImage& image, bool animated)
{
    picture_->setContents(image);
    if (!animated) {
        picture_->removeAnimation("opacity");
        picture_->setOpacity(1);
        return;
    }
    const double now = MediaClock::shared().now();
    // Read before the model opacity becomes 1, so the fade begins at what is on screen, normally
    // the 0 set by load().
    const double from = picture_->presented<double>("opacity", picture_->opacity(), now);
    picture_->setOpacity(1);
    picture_->addAnimation(
        "opacity", BasicAnimation(AnimatedValue(from), AnimatedValue(1.0), coverFadeSeconds, Motion::easeOut()));
}

void CoverArtView::pop(double delay)
{
    if (MotionPreference::reduceMotion())
        return;
    const QRectF bounds = layer().bounds();
    const QPointF centre = bounds.center();
    QTransform start;
    // Qt applies the last call to a point first: move the centre to the origin, shrink, turn, move
    // back. In a 40 x 40 view the corner (0, 0) becomes (-20, -20), then (-11, -11), and after the
    // turn and the move back lies near (7.4, 10.9), while the centre stays put.
    start.translate(centre.x(), centre.y());
    start.rotateRadians(coverPopTurn);
    start.scale(coverPopScale, coverPopScale);
    start.translate(-centre.x(), -centre.y());
    Spring spring;
    spring.damping = 10;
    spring.stiffness = 240;
    SpringAnimation settle(AnimatedValue(start), AnimatedValue(QTransform()), spring);
    // The model value is the resting pose, so the parts stand straight once the spring has ended.
    layer().setSublayerTransform(QTransform());
    // "pop"
    layer().addAnimation("sublayerTransform", HeldSpring(std::move(settle), delay));
}

std::optional<QImage> CoverArtView::cached(const QUrl& url)
{
    const auto it = coverCache().constFind(url);
    if (it == coverCache().constEnd())
        return std::nullopt;
    return *it;
}

void CoverArtView::setDownloader(std::shared_ptr<const core::HTTPDownloader> downloader)
{
    coverDownloaderSlot() = std::move(downloader);
}

// Tells whether paintKept() can stand in for the full painter. It is also true when nothing is
// animated, so a view at rest uses the kept picture too; a fading picture_ makes it false.
bool CoverArtView::onlyThePopMoves(double now) const
{
    const StillLayer& root = layer();
    // The root itself only clips: anything else it drew would need the full path.
    if (root.isHidden() || root.opacity() != 1 || root.mask() || !root.contents().isNull()
        || (root.backgroundColor().isValid() && root.backgroundColor().alpha() != 0) || root.borderWidth() > 0
        || root.shadowOpacity() > 0 || root.compositingFilter() != CompositingFilter::normal || !root.masksToBounds())
        return false;
    bool others = false;
    root.animations().forEachRunning(now, [&others](std::string_view key, const Animation&, double) {
        others = others || key != "sublayerTransform";
    });
    if (others)
        return false;
    // The lambda takes itself as an argument in order to recurse: a part is still only if neither
    // it nor any layer below it has a running animation.
    const auto still = [now](const auto& self, const StillLayer& part) -> bool {
        return !part.animations().isRunning(now)
               && std::all_of(part.sublayers().begin(), part.sublayers().end(),
                              [&](const auto& child) { return self(self, *child); });
    };
    return std::all_of(root.sublayers().begin(), root.sublayers().end(),
                       [&](const auto& part) { return still(still, *part); });
}

void CoverArtView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter);
}

void CoverArtView::paint(QPainter& painter)
{
    const double now = MediaClock::shared().now();
    // An empty rectangle takes the general path, since the kept images would have no pixels.
    if (contentRect().isEmpty() || !onlyThePopMoves(now))
        LayerPainter::paint(painter, layer(), now);
    else
        paintKept(painter, LayerPainter::keptScale(painter), now);
}

// Turning a picture of the parts costs far less than filling the turned, clipped gradient again
// each frame (the raster engine hands that fill to its thread pool).
void CoverArtView::paintKept(QPainter& painter, double ratio, double now)
{
    constexpr int margin = 2; // clear pixels round the parts: their turned edge needs no outline
    const QRectF bounds = layer().bounds();
    const QSize pixels = (bounds.size() * ratio).toSize();
    // The first call always rebuilds, because kept_.ratio starts at 0. For 40 x 40 units at ratio
    // 2, `pixels` is 80 x 80 and the parts image, with its margin, 84 x 84.
    if (kept_.generation != treeGeneration() || kept_.ratio != ratio || kept_.mask.size() != pixels) {
        kept_.parts = QImage(pixels + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
        kept_.parts.setDevicePixelRatio(ratio);
        kept_.parts.fill(Qt::transparent);
        {
            QPainter parts(&kept_.parts);
            parts.translate(margin / ratio - bounds.x(), margin / ratio - bounds.y());
            // The sublayers are painted one by one rather than through the root, so the root's
            // turn and rounded clip are not baked in; both are applied for each frame below.
            for (const auto& part : layer().sublayers())
                LayerPainter::paint(parts, *part, now);
        }
        kept_.mask = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        kept_.mask.setDevicePixelRatio(ratio);
        kept_.mask.fill(Qt::transparent);
        {
            QPainter mask(&kept_.mask);
            mask.setRenderHint(QPainter::Antialiasing);
            mask.fillPath(LayerPainter::roundedBounds(QRectF(QPointF(0, 0), bounds.size()), layer().cornerRadius()),
                          Qt::white);
        }
        kept_.turned = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        kept_.turned.setDevicePixelRatio(ratio);
        kept_.generation = treeGeneration();
        kept_.ratio = ratio;
    }
    // This image is reused from frame to frame, so the last pose must be wiped before the parts
    // are drawn in the new one.
    kept_.turned.fill(Qt::transparent);
    {
        QPainter turned(&kept_.turned);
        turned.setRenderHint(QPainter::SmoothPixmapTransform);
        turned.translate(-bounds.x(), -bounds.y());
        // Combining puts the pop's transform before the translation above, so it acts in the
        // layer's own coordinates, where pop() computed the centre.
        turned.setTransform(layer().presented<QTransform>("sublayerTransform", layer().sublayerTransform(), now), true);
        const QPointF at(bounds.x() - margin / ratio, bounds.y() - margin / ratio);
        LayerPainter::inBands(turned, kept_.turned.rect(), [&] { turned.drawImage(at, kept_.parts); });
        turned.resetTransform();
        // DestinationIn keeps the drawn pixels in proportion to the mask's alpha. The transform is
        // reset first so that the rounded outline stands still while the parts turn inside it.
        turned.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        LayerPainter::blit(turned, QPointF(0, 0), kept_.mask);
    }
    // Drawn through the banner's moving stage, the painter itself may scale or turn.
    const QTransform toDevice = painter.deviceTransform();
    const QPointF at(contentRect().topLeft());
    // Only when one kept pixel falls on exactly one device pixel, with no turn or mirroring, can
    // the image be copied without resampling.
    if (toDevice.type() <= QTransform::TxScale && toDevice.m11() == ratio && toDevice.m22() == ratio) {
        LayerPainter::blit(painter, at, kept_.turned);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The mapped area is rounded outwards and widened by a pixel for the smoothed edge: a span
    // from 10.3 to 50.7 becomes 10 to 51, then 9 to 52.
    const QRect covered = toDevice.mapRect(QRectF(at, bounds.size())).toAlignedRect().adjusted(-1, -1, 1, 1);
    LayerPainter::inBands(painter, covered, [&] { painter.drawImage(at, kept_.turned); });
}

void CoverArtView::resizeEvent(QResizeEvent* event)
{
    LayerHost::resizeEvent(event);
    layoutLayers();
}

void CoverArtView::layoutLayers()
{
    // The frames start at (0, 0), not at contentRect()'s corner, because they lie in the root
    // layer's coordinates; the paint code adds that corner itself.
    const QRectF bounds(QPointF(0, 0), QSizeF(contentRect().size()));
    placeholder_->setFrame(bounds);
    note_->setFrame(bounds);
    picture_->setFrame(bounds);
}

} // namespace modernui
