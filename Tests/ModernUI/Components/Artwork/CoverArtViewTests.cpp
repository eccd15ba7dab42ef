/*
 * Runs cover views against a loopback HTTP server and files in temporary folders, then reads back
 * the picture layer, its animations and the cache. A load is asynchronous unless its address is
 * cached, so a test loads, spins the event loop until the view stops loading, and only then looks.
 * The downloader and the cache are static to the view class: a picture one view fetched is there
 * for the next. Motion is tested on a hand-advanced clock, the decoder directly on bytes, and the
 * last test only writes pictures to look at.
 */
#include "ModernUI/Components/Artwork/CoverArtView.hpp"

#include "../Controls/ControlTestSupport.hpp"
#include "Core/BuildInfo.hpp"
#include "Core/Download.hpp"
#include "ModernUI/Components/Artwork/CoverArtDecoder.hpp"
#include "ModernUI/Components/Layers/LayerPainter.hpp"
#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "ModernUI/Theme/ModernPalette.hpp"
#include "Support/LoopbackHTTPServer.hpp"
#include "Support/TempDir.hpp"
#include "../Views/ViewShots.hpp"

#include <QBuffer>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>

using namespace std::chrono_literals;

namespace modernui {

namespace {

// Encodes a single-colour picture in memory, so no test needs a fixture file. The bytes come back
// as a std::string because that is what the server's routes and the decoder take; it may hold NUL
// bytes, so its size counts, not a terminator.
std::string encodedPicture(QSize size, QColor color, const char* format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

// The views fetch through a downloader with a short time-out for these tests.
// A downloader of the test's own; only a test of a stalled fetch wants its time-out short, since
// a loaded machine can take longer than that over loopback.
class TestDownloader {
public:
    // Installs the downloader for every cover view, as the setter is static. It must be made
    // before the first load of a test and outlive the last one.
    explicit TestDownloader(std::chrono::milliseconds timeout = 30s)
    {
        core::HTTPDownloader::Configuration configuration;
        configuration.timeout = timeout;
        CoverArtView::setDownloader(
            std::make_shared<const core::HTTPDownloader>(configuration, std::string(core::BuildInfo::userAgent)));
    }
    ~TestDownloader() { CoverArtView::setDownloader(nullptr); }
    // A copy's destructor would also reset the static downloader, taking it away while the first
    // object's test still runs.
    TestDownloader(const TestDownloader&) = delete;
    TestDownloader& operator=(const TestDownloader&) = delete;
};

// Spins the event loop until the load has ended, well or badly, and returns false after 30 s. A
// true result says nothing about success, so callers check the picture and the cache themselves.
bool settled(const CoverArtView& view)
{
    return QTest::qWaitFor([&] { return !view.isLoading(); }, 30000);
}

QUrl at(const testsupport::LoopbackHTTPServer& server, const char* path)
{
    return QUrl(QString::fromStdString(server.url(path)));
}

} // namespace

TEST(CoverArtView, FetchesOncePerRunAndShowsTheCacheAtOnce)
{
    TestDownloader downloader;
    // Full motion is set explicitly because the test expects a fade, which is an animation on the
    // picture layer.
    testcontrols::ReducedMotion motion(false);
    testsupport::LoopbackHTTPServer server;
    server.route("/once.png", {.body = encodedPicture(QSize(12, 12), Qt::red, "PNG")});
    const QUrl url = at(server, "/once.png");
    CoverArtView first;
    testcontrols::place(first, QRect(0, 0, 50, 50));
    first.load(url);
    EXPECT_TRUE(first.picture().contents().isNull()) << "the placeholder while loading";
    ASSERT_TRUE(settled(first));
    EXPECT_EQ(first.picture().contents().size(), QSize(12, 12));
    EXPECT_TRUE(first.picture().animations().has("opacity")) << "a fetched picture fades in";
    ASSERT_TRUE(CoverArtView::cached(url));

    CoverArtView second;
    // There is no wait after this load: a cached address must be shown before the call returns,
    // without a turn of the event loop.
    second.load(url);
    EXPECT_FALSE(second.isLoading());
    EXPECT_EQ(second.picture().contents().size(), QSize(12, 12));
    EXPECT_EQ(second.picture().opacity(), 1);
    EXPECT_FALSE(second.picture().animations().has("opacity")) << "the cache shows at once, opaque";
    // Still one request after two loads, which proves that the second view did not go to the
    // server.
    EXPECT_EQ(server.requestsFor("/once.png").size(), 1U);

    // No URL clears the picture; a second none does nothing.
    second.load(std::nullopt);
    EXPECT_TRUE(second.picture().contents().isNull());
    EXPECT_EQ(second.picture().opacity(), 0);
    second.load(std::nullopt);
    EXPECT_FALSE(second.loaded());
}

TEST(CoverArtView, OnlyTheLastAddressIsShownAndCached)
{
    TestDownloader downloader;
    testsupport::LoopbackHTTPServer server;
    // The delay makes the first address answer after the second one, the order in which a stale
    // answer could replace the newer picture.
    server.route("/a.png", {.body = encodedPicture(QSize(8, 8), Qt::red, "PNG"), .delay = 150ms});
    server.route("/b.png", {.body = encodedPicture(QSize(16, 16), Qt::blue, "PNG")});
    CoverArtView view;
    view.load(at(server, "/a.png"));
    view.load(at(server, "/b.png"));
    ASSERT_TRUE(settled(view));
    // The view is settled as soon as B is in. Waiting 400 ms outlasts A's 150 ms delay; without it
    // the checks below could pass merely because A had not answered yet.
    QTest::qWait(400);
    EXPECT_EQ(view.picture().contents().size(), QSize(16, 16));
    EXPECT_TRUE(CoverArtView::cached(at(server, "/b.png")));
    EXPECT_FALSE(CoverArtView::cached(at(server, "/a.png"))) << "A's late answer is dropped";
}

TEST(CoverArtView, ShowsJPEGAndPNG)
{
    TestDownloader downloader;
    testsupport::LoopbackHTTPServer server;
    server.route("/cover.jpg", {.body = encodedPicture(QSize(20, 10), Qt::green, "JPEG")});
    server.route("/cover.png", {.body = encodedPicture(QSize(10, 20), Qt::yellow, "PNG")});
    for (const char* path : {"/cover.jpg", "/cover.png"}) {
        CoverArtView view;
        view.load(at(server, path));
        ASSERT_TRUE(settled(view)) << path;
        EXPECT_FALSE(view.picture().contents().isNull()) << path;
        EXPECT_TRUE(CoverArtView::cached(at(server, path))) << path;
    }
    testsupport::TempDir folder;
    const std::string png = encodedPicture(QSize(6, 6), Qt::cyan, "PNG");
    // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
    // before the view loads it.
    std::ofstream(folder / "cover.png", std::ios::binary).write(png.data(), static_cast<std::streamsize>(png.size()));
    CoverArtView local;
    local.load(QUrl::fromLocalFile(QString::fromStdString((folder / "cover.png").string())));
    ASSERT_TRUE(settled(local));
    EXPECT_EQ(local.picture().contents().size(), QSize(6, 6));
}

TEST(CoverArtView, FailuresLeaveThePlaceholderAndCacheNothing)
{
    // Only the stalled address needs the time-out to end it; 400 ms keeps that case short.
    TestDownloader downloader(400ms);
    testsupport::LoopbackHTTPServer server;
    const std::string png = encodedPicture(QSize(8, 8), Qt::red, "PNG");
    server.route("/missing.png", testsupport::LoopbackHTTPServer::Response::withStatus(404, "<html>Not Found</html>"));
    // A valid PNG comes first and 9 MiB of zeros follow, so a decoder could still read the
    // picture; it is the size that must refuse it. The case relies on the view's cap being below
    // that.
    server.route("/huge.png", {.body = png + std::string(9 * 1024 * 1024, '\0')});
    // A chunked answer carries no Content-Length, so its size shows only by counting the bytes as
    // they arrive.
    server.route("/huge-chunked.png", {.body = png + std::string(9 * 1024 * 1024, '\0'), .chunked = true});
    // The length is given because the data holds NUL bytes; without it the string would end at the
    // first of them, after 7 of the 13 bytes.
    server.route("/cover.gif", {.body = std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13)});
    server.route("/html.png", {.body = "<html>an error page</html>"});
    server.route("/stall.png", {.body = png, .stallAfter = 0});
    testsupport::TempDir folder;
    const std::string fifo = (folder / "cover.fifo").string();
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // A view that opened it like a regular file would never settle.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    const std::vector<QUrl> urls{
        at(server, "/missing.png"),
        at(server, "/huge.png"),
        at(server, "/huge-chunked.png"),
        at(server, "/cover.gif"),
        at(server, "/html.png"),
        at(server, "/stall.png"),
        QUrl(QString::fromStdString("ftp://127.0.0.1:" + std::to_string(server.port()) + "/cover.png")),
        QUrl::fromLocalFile(QString::fromStdString(fifo)),
        QUrl::fromLocalFile(QString::fromStdString((folder / "absent.png").string())),
        QUrl("data:image/png;base64,iVBORw0KGgo="),
    };
    for (const QUrl& url : urls) {
        // Each address gets a fresh view, so an empty picture is the result of this load and not
        // of an earlier one.
        CoverArtView view;
        const int ticksBefore = ticks;
        view.load(url);
        ASSERT_TRUE(settled(view)) << url.toString().toStdString();
        EXPECT_TRUE(view.picture().contents().isNull()) << url.toString().toStdString();
        EXPECT_FALSE(CoverArtView::cached(url)) << url.toString().toStdString();
        // The stalled fetch ends by its 400 ms time-out; the 10 ms timer falls due first, and fires
        // only if the main thread kept running its events while the fetch waited.
        if (url.path() == "/stall.png") {
            EXPECT_GT(ticks, ticksBefore) << "the main thread kept running";
        }
    }
    // The ftp address uses this server's own port and a path no other case asks for, so a view
    // that treated it as HTTP would leave a request here.
    EXPECT_TRUE(server.requestsFor("/cover.png").empty()) << "ftp: is never fetched";
}

TEST(CoverArtView, AHugeCoverIsCutAtTheCapAndLeavesThePlaceholder)
{
    testsupport::LoopbackHTTPServer server;
    const std::string png = encodedPicture(QSize(8, 8), Qt::red, "PNG");
    // The padding dwarfs the limit checked below. The 9 MiB bodies above must already exceed the
    // cap, so twice the cap is under about 19 million bytes, while a full transfer would be over
    // 60 million. The factor of two leaves room for bytes handed over before the transfer stops.
    server.route("/announced.png", {.body = png, .padding = 60'000'000});
    server.route("/chunked.png", {.body = png, .chunked = true, .padding = 60'000'000});
    for (const char* path : {"/announced.png", "/chunked.png"}) {
        CoverArtView view;
        view.load(at(server, path));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isLoading(); }, 30000)) << path;
        EXPECT_TRUE(view.picture().contents().isNull()) << path;
        EXPECT_FALSE(CoverArtView::cached(at(server, path))) << path;
        // Counted in bytes the server handed over: the cap stops the transfer, not the end of it.
        EXPECT_LT(server.bytesSent(path), 2 * CoverArtView::maxBytes) << path;
    }
}

TEST(CoverArtView, PopAndPlaceholder)
{
    {
        testcontrols::ReducedMotion motion(true);
        CoverArtView view;
        testcontrols::place(view, QRect(0, 0, 50, 50));
        // With reduced motion a pop must add no animation at all, not just a shorter one.
        view.pop(0.12);
        EXPECT_TRUE(view.layer().animations().isEmpty());
    }
    testcontrols::ReducedMotion motion(false);
    testcontrols::ControlClock clock;
    CoverArtView view;
    testcontrols::place(view, QRect(0, 0, 50, 50));
    view.pop(0.12);
    ASSERT_TRUE(view.layer().animations().has("sublayerTransform"));
    // The shrunk, tilted pose holds during the delay.
    clock.clock.advance(0.1);
    const QTransform held = view.layer().presented<QTransform>("sublayerTransform", QTransform(), clock.now());
    // A turn by t with scale s has m11 = s cos t and m12 = s sin t, so their hypotenuse is the
    // scale whatever the tilt. The view is 50 by 50, which makes (25, 25) the point that must stay
    // put.
    EXPECT_NEAR(std::hypot(held.m11(), held.m12()), 0.55, 1e-9);
    EXPECT_NEAR(held.map(QPointF(25, 25)).x(), 25, 1e-9) << "about the centre";
    clock.clock.advance(3);
    // By 3.1 s the pop is over and must leave nothing behind, neither scale nor tilt.
    EXPECT_TRUE(view.layer().presented<QTransform>("sublayerTransform", QTransform(), clock.now()).isIdentity());

    const ModernPalette palette(ModernTint::blue, SystemAppearance::dark);
    view.apply(palette);
    ASSERT_EQ(view.placeholder().colors().size(), 2U);
    EXPECT_EQ(view.placeholder().colors()[0], palette.accent.adjusted(0, 1, 1.1).cgColor());
    EXPECT_EQ(view.placeholder().colors()[1], palette.accentDeep.cgColor());
    // Qt delivers mouse events past a widget with this attribute, so a cover does not swallow
    // clicks meant for what lies under it.
    EXPECT_TRUE(view.testAttribute(Qt::WA_TransparentForMouseEvents));
}

// While only the pop moves, the view turns a kept picture of its parts; it must look like the
// parts drawn turned, under a plain device scale and under a banner's zooming stage.
TEST(CoverArtView, APopTurnsAPictureThatMatchesItsLayers)
{
    testcontrols::ReducedMotion motion(false);
    testcontrols::ControlClock clock;
    CoverArtView view;
    testcontrols::place(view, QRect(0, 0, 50, 50));
    view.apply(ModernPalette(ModernTint::blue, SystemAppearance::dark));
    view.pop(0);
    clock.clock.advance(0.08);
    // Guards the comparison: at rest both ways of drawing could agree without any turn being
    // tested. The clock is not advanced again, so both draw the same pose.
    ASSERT_FALSE(view.layer().presented<QTransform>("sublayerTransform", QTransform(), clock.now()).isIdentity());
    for (const double zoom : {1.0, 0.93}) {
        const auto draw = [&](bool kept) {
            QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
            // At ratio 2 the 120 pixels are 60 units; moved by 5, the 50-unit view keeps a 5-unit
            // margin on each side at full zoom.
            image.setDevicePixelRatio(2);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.translate(5, 5);
            painter.scale(zoom, zoom);
            if (kept)
                view.paint(painter);
            else
                LayerPainter::paint(painter, view.layer(), clock.now());
            return image;
        };
        const QImage kept = draw(true);
        const QImage layers = draw(false);
        // Edges differ a little (the kept picture's mask is smoothed, the layers' clip is not);
        // a misplaced, unturned or half-resolution picture differs everywhere.
        int far = 0;
        int drawn = 0;
        for (int y = 0; y < kept.height(); ++y) {
            for (int x = 0; x < kept.width(); ++x) {
                const QRgb a = kept.pixel(x, y);
                const QRgb b = layers.pixel(x, y);
                // Counts pixels the layers touch at all, so the tolerance below is a share of the
                // cover and not of the mostly empty image.
                drawn += qAlpha(b) > 0;
                // The largest difference in any one channel, alpha included, so a shift in a
                // single colour is not averaged away.
                const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                        std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                far += d > 48;
            }
        }
        // Rules out two empty images agreeing. Even at the starting scale of 0.55 and a zoom of
        // 0.93 the square covers about 51 by 51 pixels, some 2600 before its corners are rounded.
        EXPECT_GT(drawn, 2000) << zoom;
        // Allows 4 percent of the drawn pixels to differ: of 3000 drawn, fewer than 120.
        EXPECT_LT(far, drawn / 25) << zoom;
    }
}

TEST(CoverArtView, DecoderSniffsTheSignature)
{
    EXPECT_EQ(CoverArtDecoder::sniff(encodedPicture(QSize(2, 2), Qt::red, "JPEG")), CoverArtDecoder::Format::jpeg);
    EXPECT_EQ(CoverArtDecoder::sniff(encodedPicture(QSize(2, 2), Qt::red, "PNG")), CoverArtDecoder::Format::png);
    EXPECT_EQ(CoverArtDecoder::sniff("GIF89a"), std::nullopt);
    EXPECT_EQ(CoverArtDecoder::sniff(""), std::nullopt);
    // A PNG that claims to be 100000 pixels wide is refused before decoding.
    std::string wide = encodedPicture(QSize(2, 2), Qt::red, "PNG");
    // A PNG's width is a big-endian number at offset 16, after the 8-byte signature and the header
    // chunk's length and type. The four bytes written here make 0x000186A0, which is 100000.
    wide[16] = 0;
    wide[17] = 1;
    wide[18] = static_cast<char>(0x86);
    wide[19] = static_cast<char>(0xA0);
    EXPECT_FALSE(CoverArtDecoder::decode(wide));
    // The signature and the header chunk take 33 bytes, so a cut at 40 keeps both whole and breaks
    // off in the next chunk: a good start must not be enough.
    EXPECT_FALSE(CoverArtDecoder::decode(encodedPicture(QSize(4, 4), Qt::red, "PNG").substr(0, 40)));
}

TEST(CoverArtView, Pictures)
{
    for (const SystemAppearance appearance : {SystemAppearance::dark, SystemAppearance::light}) {
        QWidget strip;
        // Each 50-unit cover has a margin of 4 on both sides, hence 58 per cell; the second cover
        // starts at 58 + 4 = 62.
        strip.resize(2 * 58 + 8, 58);
        // Parented to the strip, which deletes both covers when it goes out of scope at the end of
        // the pass.
        auto* placeholder = new CoverArtView(&strip);
        testcontrols::place(*placeholder, QRect(4, 4, 50, 50));
        placeholder->apply(ModernPalette(ModernTint::blue, appearance));
        testsupport::TempDir folder;
        // A gradient shows a flipped or badly scaled picture, which a flat colour would hide. For
        // x and y up to 63 the channels stay in range: red reaches 252, green 186, and blue falls
        // to 11.
        QImage art(64, 64, QImage::Format_RGB32);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                art.setPixel(x, y, qRgb(4 * x, 60 + 2 * y, 200 - 3 * y));
        ASSERT_TRUE(art.save(QString::fromStdString((folder / "art.png").string()), "PNG"));
        auto* picture = new CoverArtView(&strip);
        testcontrols::place(*picture, QRect(62, 4, 50, 50));
        picture->load(QUrl::fromLocalFile(QString::fromStdString((folder / "art.png").string())));
        ASSERT_TRUE(settled(*picture));
        // A freshly loaded picture may still be fading in when the load has settled; the wait
        // gives the fade time to run before the grab.
        QTest::qWait(400);
        const QImage image = viewshots::grab(strip, appearance);
        EXPECT_TRUE(viewshots::write(image, "cover-art", appearance));
    }
}

} // namespace modernui
