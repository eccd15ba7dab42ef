#include "ModernUI/Components/Chrome/CardShadowView.hpp"

#include "ModernUI/Components/Chrome/GlassCard.hpp"
#include "ModernUI/Components/Layers/LayerPainter.hpp"

#include "ModernUI/Drawing/ShadowBlur.hpp"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>

namespace modernui {

namespace {

constexpr double cardShadowCutoutMargin = 200;
constexpr double cardShadowPathRadius = 28;
constexpr double cardPlateRadius = 30;
constexpr double cardPlateThreshold = 0.001;
constexpr double cardCutoutMinimumHeight = 0.5;
constexpr double ambientShadowRadius = 13;
constexpr QSizeF ambientShadowOffset{0, 9};
constexpr double contactShadowRadius = 2.5;
constexpr QSizeF contactShadowOffset{0, 1};
// How far inside a card's rounded edge its glass takes over the plate: clear of the antialiased
// edges of the plate, of the shadows' cut and of the card's own rounding to whole pixels.
constexpr double cardHandoverInset = 1.5;
// Cards closer than this keep their plates in this view: their shadows and plates may meet.
constexpr double cardHandoverGap = 2;
// Pictures kept per kind; cards resize only while they open, close or change form.
constexpr std::size_t cardShadowCacheSize = 12;

// The rounding of a card's shadows and cut-out, and of its plate.
double cardShadowCornerRadius(QSizeF size)
{
    return std::max(0.0, std::min({cardShadowPathRadius, size.width() / 2, size.height() / 2}));
}

double cardPlateCornerRadius(double height)
{
    return std::min(height / 2, cardPlateRadius);
}

// What one shape layer contributes to a card's shadow picture.
struct CardShadowCast {
    QRgb fill = 0;
    QRgb shadow = 0; // the shadow colour with the layer's shadow opacity in its alpha; 0 casts none
    double radius = 0;
    QSizeF offset;
    bool operator==(const CardShadowCast&) const = default;
};

CardShadowCast cardShadowCast(const StillShapeLayer& layer)
{
    CardShadowCast cast;
    const QColor fill = layer.fillColor();
    cast.fill = fill.isValid() ? fill.rgba() : 0;
    QColor shadow = layer.shadowColor();
    if (shadow.isValid() && layer.shadowOpacity() > 0 && !layer.masksToBounds()) {
        shadow.setAlphaF(static_cast<float>(shadow.alphaF() * std::clamp(layer.shadowOpacity(), 0.0, 1.0)));
        cast.shadow = shadow.rgba();
    }
    cast.radius = layer.shadowRadius();
    cast.offset = layer.shadowOffset();
    return cast;
}

// A card's ambient and contact shadows with their fills, in device pixels. The card's rounded
// rectangle starts at (margin, margin) of the picture.
struct CardSpriteKey {
    QSizeF size; // device pixels
    double radius = 0;
    double scale = 1;
    CardShadowCast ambient;
    CardShadowCast contact;
    bool operator==(const CardSpriteKey&) const = default;
};

// A rounded rectangle filled in one colour, starting at (margin, margin).
struct CardFillKey {
    QSizeF size;
    double radius = 0;
    QRgb color = 0;
    bool operator==(const CardFillKey&) const = default;
};

struct CardPicture {
    QImage image; // ARGB32 premultiplied; null when it paints nothing
    int margin = 0;
    bool casts = false; // paints outside the card's rectangle
};

template <typename Key>
class CardPictureCache {
public:
    // A copy (the image is shared), so later lookups cannot invalidate it.
    template <typename Make>
    CardPicture get(const Key& key, Make&& make)
    {
        ++clock_;
        for (Entry& entry : entries_) {
            if (entry.key == key) {
                entry.used = clock_;
                return entry.picture;
            }
        }
        if (entries_.size() >= cardShadowCacheSize) {
            const auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                                 [](const Entry& a, const Entry& b) { return a.used < b.used; });
            entries_.erase(oldest);
        }
        entries_.push_back(Entry{key, make(key), clock_});
        return entries_.back().picture;
    }

private:
    struct Entry {
        Key key;
        CardPicture picture;
        std::uint64_t used = 0;
    };
    std::vector<Entry> entries_;
    std::uint64_t clock_ = 0;
};

QPainterPath cardRoundedPath(const QRectF& rect, double radius)
{
    QPainterPath path;
    const double r = std::clamp(radius, 0.0, std::max(0.0, std::min(rect.width(), rect.height()) / 2));
    if (r > 0)
        path.addRoundedRect(rect, r, r);
    else
        path.addRect(rect);
    return path;
}

QSize cardPictureSize(QSizeF size, int margin)
{
    return QSize(static_cast<int>(std::ceil(std::max(0.0, size.width()))) + 2 * margin,
                 static_cast<int>(std::ceil(std::max(0.0, size.height()))) + 2 * margin);
}

int cardCastReach(const CardShadowCast& cast, double scale)
{
    if (qAlpha(cast.shadow) == 0)
        return 0;
    const double offset = std::max(std::abs(cast.offset.width()), std::abs(cast.offset.height())) * scale;
    return ShadowBlur::spread(cast.radius * scale) + static_cast<int>(std::ceil(offset));
}

// One layer's group: its shadow under its fill, composited over `sprite`.
void addCardCast(QImage& sprite, const QImage& object, const QPainterPath& shape, const CardShadowCast& cast,
                 double scale)
{
    QImage group(sprite.size(), QImage::Format_RGBA8888_Premultiplied);
    group.fill(Qt::transparent);
    if (qAlpha(cast.shadow) > 0) {
        const double blur = cast.radius * scale;
        const int spread = ShadowBlur::spread(blur);
        const QPoint at(static_cast<int>(std::lround(cast.offset.width() * scale)) - spread,
                        static_cast<int>(std::lround(cast.offset.height() * scale)) - spread);
        ShadowBlur::cast(object, blur, QColor::fromRgba(cast.shadow), group, at);
    }
    QPainter painter(&group);
    painter.setRenderHint(QPainter::Antialiasing);
    if (qAlpha(cast.fill) > 0)
        painter.fillPath(shape, QColor::fromRgba(cast.fill));
    painter.end();
    QPainter over(&sprite);
    over.drawImage(0, 0, group);
}

// `small` with its column `x` repeated `columns` more times and its row `y` `rows` more times.
QImage cardStretched(const QImage& small, int x, int columns, int y, int rows)
{
    QImage image(small.width() + columns, small.height() + rows, small.format());
    const auto pixel = static_cast<std::size_t>(4);
    const auto left = static_cast<std::size_t>(x + 1) * pixel;
    const auto right = static_cast<std::size_t>(small.width() - x - 1) * pixel;
    for (int row = 0; row < image.height(); ++row) {
        const int from = row <= y ? row : (row <= y + rows ? y : row - rows);
        const auto* source = reinterpret_cast<const QRgb*>(small.constScanLine(from));
        auto* target = reinterpret_cast<QRgb*>(image.scanLine(row));
        std::memcpy(target, source, left);
        std::fill_n(target + x + 1, columns, source[x]);
        std::memcpy(target + x + 1 + columns, source + x + 1, right);
    }
    return image;
}

CardPicture makeWholeCardSprite(const CardSpriteKey& key)
{
    CardPicture picture;
    picture.casts = qAlpha(key.ambient.shadow) > 0 || qAlpha(key.contact.shadow) > 0;
    if (!picture.casts && qAlpha(key.ambient.fill) == 0 && qAlpha(key.contact.fill) == 0)
        return picture;
    picture.margin = std::max(cardCastReach(key.ambient, key.scale), cardCastReach(key.contact, key.scale)) + 2;
    const QSize size = cardPictureSize(key.size, picture.margin);
    const QPainterPath shape = cardRoundedPath(QRectF(QPointF(picture.margin, picture.margin), key.size), key.radius);
    QImage object(size, QImage::Format_RGBA8888_Premultiplied);
    object.fill(Qt::transparent);
    {
        QPainter painter(&object);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(shape, Qt::black);
    }
    QImage sprite(size, QImage::Format_RGBA8888_Premultiplied);
    sprite.fill(Qt::transparent);
    addCardCast(sprite, object, shape, key.ambient, key.scale);
    addCardCast(sprite, object, shape, key.contact, key.scale);
    picture.image = sprite.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return picture;
}

// Away from its corners a card's shadow and fill are the same all along each edge: the sprite of a
// card shorter and narrower by whole pixels, its middle row and column repeated, is the same
// picture for a fraction of the blurring.
CardPicture makeCardSprite(const CardSpriteKey& key)
{
    const int margin = std::max(cardCastReach(key.ambient, key.scale), cardCastReach(key.contact, key.scale)) + 2;
    const double radius = std::max(0.0, key.radius);
    // Columns this far inside the picture's edges see only the card's straight parts, blurred.
    const int corner = 2 * margin + static_cast<int>(std::ceil(radius)) + 2;
    const int keptWidth = 2 * corner + 1;
    const int columns = static_cast<int>(std::floor(key.size.width())) - keptWidth;
    const int rows = static_cast<int>(std::floor(key.size.height())) - keptWidth;
    if (columns <= 0 && rows <= 0)
        return makeWholeCardSprite(key);
    CardSpriteKey small = key;
    small.size = QSizeF(key.size.width() - std::max(columns, 0), key.size.height() - std::max(rows, 0));
    CardPicture picture = makeWholeCardSprite(small);
    if (!picture.image.isNull())
        picture.image = cardStretched(picture.image, columns > 0 ? corner : picture.image.width() - 1,
                                      std::max(columns, 0), corner, std::max(rows, 0));
    return picture;
}

CardPicture makeCardFill(const CardFillKey& key)
{
    CardPicture picture;
    if (qAlpha(key.color) == 0)
        return picture;
    picture.margin = 1;
    picture.image = QImage(cardPictureSize(key.size, picture.margin), QImage::Format_ARGB32_Premultiplied);
    picture.image.fill(Qt::transparent);
    QPainter painter(&picture.image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(cardRoundedPath(QRectF(QPointF(picture.margin, picture.margin), key.size), key.radius),
                     QColor::fromRgba(key.color));
    return picture;
}

double cardDeviceScale(const QPainter& painter)
{
    const double scale = std::sqrt(std::abs(painter.deviceTransform().determinant()));
    return scale > 0 ? scale : 1;
}

QRect cardPictureRect(QPoint origin, const CardPicture& picture)
{
    return QRect(origin - QPoint(picture.margin, picture.margin), picture.image.size());
}

// The pixels a rounded rectangle covers whole: the rows between its corners, its full width. The
// rectangle starts at `origin` (whole device pixels) and has a fractional size.
QRect cardSolidRect(QPoint origin, QSizeF size, double radius)
{
    const double r = std::clamp(radius, 0.0, std::max(0.0, std::min(size.width(), size.height()) / 2));
    const int top = origin.y() + static_cast<int>(std::ceil(r));
    const int bottom = origin.y() + static_cast<int>(std::floor(size.height() - r)); // exclusive
    const int right = origin.x() + static_cast<int>(std::floor(size.width()));       // exclusive
    return QRect(QPoint(origin.x(), top), QPoint(right - 1, bottom - 1));
}

// `outer` less `solid`: the bands above and below it and the strips beside it.
std::vector<QRect> cardEdgeRects(const QRect& outer, const QRect& solid)
{
    const QRect inner = solid & outer;
    if (inner.isEmpty())
        return {outer};
    std::vector<QRect> edges{
        QRect(QPoint(outer.left(), outer.top()), QPoint(outer.right(), inner.top() - 1)),
        QRect(QPoint(outer.left(), inner.bottom() + 1), QPoint(outer.right(), outer.bottom())),
        QRect(QPoint(outer.left(), inner.top()), QPoint(inner.left() - 1, inner.bottom())),
        QRect(QPoint(inner.right() + 1, inner.top()), QPoint(outer.right(), inner.bottom())),
    };
    std::erase_if(edges, [](const QRect& rect) { return rect.isEmpty(); });
    return edges;
}

// x * a / 255 on each channel of a premultiplied pixel.
inline QRgb cardByteMul(QRgb x, std::uint32_t a)
{
    std::uint32_t t = (x & 0xff00ffu) * a;
    t = ((t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8) & 0xff00ffu;
    std::uint32_t u = ((x >> 8) & 0xff00ffu) * a;
    u = (u + ((u >> 8) & 0xff00ffu) + 0x800080u) & 0xff00ff00u;
    return u | t;
}

// What the destination-out and destination-over modes do, for the pixels of `area` (in the
// picture) from `source` placed with its top-left at `sourceAt`: a cut by the source's alpha, or
// the source laid beneath. Both images are ARGB32 premultiplied. Written out because Qt's
// general composition path costs several times a plain blend.
template <bool under>
void cardComposePixels(QImage& picture, const QRect& area, const QImage& source, QPoint sourceAt)
{
    const QRect inside = area & picture.rect() & QRect(sourceAt, source.size());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(y - sourceAt.y())) - sourceAt.x();
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb s = from[x];
            if constexpr (under)
                line[x] += cardByteMul(s, 255 - qAlpha(line[x]));
            else
                line[x] = cardByteMul(line[x], 255 - qAlpha(s));
        }
    }
}

} // namespace

struct CardShadowView::Private {
    std::shared_ptr<StillLayer> holder = StillLayer::make();
    std::shared_ptr<StillShapeLayer> cutout = StillShapeLayer::make();
    std::map<const QWidget*, CardLayers> layers;
    std::vector<const QWidget*> made; // in the order the layers were made
    std::optional<ModernPalette> palette;
    std::vector<Card> cards;

    CardPictureCache<CardSpriteKey> sprites;
    CardPictureCache<CardFillKey> shapes;
    CardPictureCache<CardFillKey> plates;
    QImage picture; // everything, in device pixels
    QPoint pictureOrigin;
    double pictureScale = 0;
    QSize pictureViewSize;
    bool stale = true;

    // A card whose glass draws the whole part of its plate: that part in this view and in the card.
    struct Handover {
        QPointer<GlassCard> glass;
        QRegion area;
        QRegion inCard;
        QPoint offset; // the card's top-left in this view
    };
    std::vector<Handover> handovers;
    // The glasses whose part the picture leaves out.
    std::vector<const GlassCard*> leftOut;

    // One card as painted: where its pictures go, in device pixels.
    struct Placed {
        const Card* card = nullptr;
        const CardLayers* layers = nullptr;
        QPoint origin;     // the card's top-left
        QSizeF size;       // the card's size
        double radius = 0; // of the shadow path
        bool cut = false;
    };

    void style(StillShapeLayer& ambient, StillShapeLayer& contact) const;
    CardLayers& layersFor(const QWidget* card, StillLayer& root);
    void render(double scale, QSize viewSize, std::vector<const GlassCard*> drawing);
    std::vector<Placed> placeCards(double scale) const;
    CardPicture spriteFor(const Placed& placed, double scale);
    CardPicture shapeFor(const Placed& placed);
    void cutHoles(const std::vector<Placed>& placed, const std::vector<std::pair<QRect, const Placed*>>& drawn);
    void drawSprites(QPainter& painter, const std::vector<Placed>& placed,
                     const std::vector<std::pair<QRect, const Placed*>>& drawn,
                     const std::vector<CardPicture>& pictures, bool overlapping);
    void cutByMask(QPainter& painter, const std::vector<Placed>& placed, double scale, QSize viewSize);
    void drawPlates(double scale, bool interiorsClear);
    void handOver(const QWidget& view);
    // The glasses that draw their part now, and those parts.
    std::vector<const GlassCard*> drawingGlasses(const QWidget& view, QRegion* area) const;
};

namespace {

QPoint cardOffsetIn(const QWidget& view, const QWidget& card)
{
    return card.mapTo(card.window(), QPoint()) - view.mapTo(view.window(), QPoint());
}

} // namespace

void CardShadowView::Private::handOver(const QWidget& view)
{
    std::vector<Handover> next;
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const Card& card = cards[i];
        if (!card.glass)
            continue;
        Handover handover{card.glass, {}, {}, {}};
        bool apart = card.opacity > cardPlateThreshold && card.glass->window() == view.window();
        const QRectF near = card.frame.adjusted(-cardHandoverGap, -cardHandoverGap, cardHandoverGap, cardHandoverGap);
        for (std::size_t j = 0; j < cards.size() && apart; ++j)
            apart = j == i || !near.intersects(cards[j].frame);
        if (apart) {
            // Taken from the card's whole-pixel rectangle (within half a point of the frame), so
            // that a card that only moves keeps the same part.
            handover.offset = cardOffsetIn(view, *card.glass);
            const QRect rect(handover.offset, card.glass->size());
            const double w = std::max(card.frame.width(), double(rect.width()));
            const double h = std::max(card.frame.height(), double(rect.height()));
            const double radius = std::max(cardPlateCornerRadius(h), cardShadowCornerRadius(QSizeF(w, h)));
            handover.area = GlassCard::wholeInside(QRectF(rect), radius, cardHandoverInset + 0.5) & view.rect();
            handover.inCard = handover.area.translated(-handover.offset);
        }
        next.push_back(std::move(handover));
    }
    for (const Handover& old : handovers) {
        const bool kept =
            std::any_of(next.begin(), next.end(), [&](const Handover& h) { return h.glass == old.glass; });
        if (old.glass && !kept)
            old.glass->setUnderlay({}, {});
    }
    for (const Handover& handover : next)
        handover.glass->setUnderlay(handover.inCard, plateColor());
    handovers = std::move(next);
}

std::vector<const GlassCard*> CardShadowView::Private::drawingGlasses(const QWidget& view, QRegion* area) const
{
    std::vector<const GlassCard*> drawing;
    for (const Handover& handover : handovers) {
        if (!handover.glass || !handover.glass->drawsUnderlay(handover.inCard)
            || cardOffsetIn(view, *handover.glass) != handover.offset)
            continue;
        drawing.push_back(handover.glass);
        if (area)
            *area += handover.area;
    }
    return drawing;
}

void CardShadowView::Private::style(StillShapeLayer& ambient, StillShapeLayer& contact) const
{
    if (!palette)
        return;
    const QColor shadow = palette->shadow();
    ambient.setFillColor(shadow);
    ambient.setShadowColor(shadow);
    ambient.setShadowRadius(ambientShadowRadius);
    ambient.setShadowOffset(ambientShadowOffset);
    ambient.setShadowOpacity(palette->shadowOpacity());
    const QColor black(0, 0, 0);
    contact.setFillColor(black);
    contact.setShadowColor(black);
    contact.setShadowRadius(contactShadowRadius);
    contact.setShadowOffset(contactShadowOffset);
    contact.setShadowOpacity(palette->contactShadowOpacity());
}

CardShadowView::CardLayers& CardShadowView::Private::layersFor(const QWidget* card, StillLayer& root)
{
    if (auto it = layers.find(card); it != layers.end())
        return it->second;
    CardLayers made{StillShapeLayer::make(), StillShapeLayer::make(), StillLayer::make()};
    holder->addSublayer(made.ambient);
    holder->addSublayer(made.contact);
    style(*made.ambient, *made.contact);
    made.plate->setBackgroundColor(plateColor());
    made.plate->setCornerCurve(CornerCurve::continuous);
    root.insertSublayer(made.plate, 0);
    this->made.push_back(card);
    return layers.emplace(card, std::move(made)).first->second;
}

std::vector<CardShadowView::Private::Placed> CardShadowView::Private::placeCards(double scale) const
{
    std::vector<Placed> placed;
    for (const Card& card : cards) {
        const auto it = layers.find(card.id);
        if (it == layers.end())
            continue;
        Placed p;
        p.card = &card;
        p.layers = &it->second;
        p.origin = QPoint(static_cast<int>(std::lround(card.frame.x() * scale)),
                          static_cast<int>(std::lround(card.frame.y() * scale)));
        p.size = card.frame.size() * scale;
        p.radius = cardShadowCornerRadius(card.frame.size()) * scale;
        p.cut = card.frame.height() > cardCutoutMinimumHeight;
        placed.push_back(p);
    }
    return placed;
}

CardPicture CardShadowView::Private::spriteFor(const Placed& placed, double scale)
{
    CardSpriteKey key{placed.size, placed.radius, scale, cardShadowCast(*placed.layers->ambient),
                      cardShadowCast(*placed.layers->contact)};
    return sprites.get(key, makeCardSprite);
}

CardPicture CardShadowView::Private::shapeFor(const Placed& placed)
{
    return shapes.get(CardFillKey{placed.size, placed.radius, qRgba(0, 0, 0, 255)}, makeCardFill);
}

// Cards apart: the mask is transparent inside each card and opaque elsewhere, so each card's
// rectangle is cut once. A card's own sprite was drawn without the whole pixels inside the card;
// what other sprites laid there is cleared, and the corners and edges are cut by the card's
// antialiased shape.
void CardShadowView::Private::cutHoles(const std::vector<Placed>& placed,
                                       const std::vector<std::pair<QRect, const Placed*>>& drawn)
{
    const QRect extent(pictureOrigin, picture.size());
    for (const Placed& hole : placed) {
        if (!hole.cut)
            continue;
        const CardPicture shape = shapeFor(hole);
        if (shape.image.isNull())
            continue;
        const QRect shapeRect = cardPictureRect(hole.origin, shape);
        if (!shapeRect.intersects(extent))
            continue;
        const QRect solid = cardSolidRect(hole.origin, hole.size, hole.radius);
        for (const auto& [rect, owner] : drawn) {
            if (owner != &hole)
                LayerPainter::fillPixels(picture, (rect & solid).translated(-pictureOrigin), 0);
        }
        for (const QRect& edge : cardEdgeRects(shapeRect, solid)) {
            cardComposePixels<false>(picture, edge.translated(-pictureOrigin), shape.image,
                                     shapeRect.topLeft() - pictureOrigin);
        }
    }
}

// Overlapping cards: the even-odd mask itself, as the layers have it.
void CardShadowView::Private::cutByMask(QPainter& painter, const std::vector<Placed>& placed, double scale,
                                        QSize viewSize)
{
    QPainterPath mask;
    mask.setFillRule(Qt::OddEvenFill);
    const double margin = cardShadowCutoutMargin * scale;
    mask.addRect(QRectF(QPointF(0, 0), QSizeF(viewSize)).adjusted(-margin, -margin, margin, margin));
    for (const Placed& p : placed) {
        if (p.cut)
            mask.addPath(cardRoundedPath(QRectF(QPointF(p.origin), p.size), p.radius));
    }
    QImage alpha(picture.size(), QImage::Format_ARGB32_Premultiplied);
    alpha.fill(Qt::transparent);
    {
        QPainter fill(&alpha);
        fill.setRenderHint(QPainter::Antialiasing);
        fill.translate(-QPointF(pictureOrigin));
        fill.fillPath(mask, Qt::black);
    }
    painter.save();
    painter.resetTransform();
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(0, 0, alpha);
    painter.restore();
}

// The plates lie below the shadows, each below the plates made before it. With `interiorsClear`
// nothing lies on the whole pixels inside the cards, so fully shown plates are written there
// directly and laid beneath only at their corners and edges.
void CardShadowView::Private::drawPlates(double scale, bool interiorsClear)
{
    std::optional<QPainter> painter;
    for (const QWidget* id : made) {
        const StillLayer& plate = *layers.at(id).plate;
        if (plate.isHidden() || plate.opacity() <= 0)
            continue;
        const QRectF frame = plate.frame();
        const QPoint origin(static_cast<int>(std::lround(frame.x() * scale)),
                            static_cast<int>(std::lround(frame.y() * scale)));
        const QColor color = plate.backgroundColor();
        const CardFillKey key{frame.size() * scale, plate.cornerRadius() * scale, color.isValid() ? color.rgba() : 0};
        const CardPicture fill = plates.get(key, makeCardFill);
        if (fill.image.isNull())
            continue;
        const QRect fillRect = cardPictureRect(origin, fill);
        if (interiorsClear && plate.opacity() >= 1) {
            const QRect solid = cardSolidRect(origin, key.size, key.radius);
            LayerPainter::fillPixels(picture, solid.translated(-pictureOrigin), qPremultiply(key.color));
            for (const QRect& edge : cardEdgeRects(fillRect, solid)) {
                cardComposePixels<true>(picture, edge.translated(-pictureOrigin), fill.image,
                                        fillRect.topLeft() - pictureOrigin);
            }
            continue;
        }
        if (!painter) {
            painter.emplace(&picture);
            painter->translate(-QPointF(pictureOrigin));
            painter->setCompositionMode(QPainter::CompositionMode_DestinationOver);
        }
        painter->setOpacity(plate.opacity());
        painter->drawImage(fillRect.topLeft(), fill.image);
    }
}

void CardShadowView::Private::render(double scale, QSize viewSize, std::vector<const GlassCard*> drawing)
{
    stale = false;
    leftOut = std::move(drawing);
    pictureScale = scale;
    pictureViewSize = viewSize;
    const std::vector<Placed> placed = placeCards(scale);

    // Cards that overlap need the mask as the layers define it; apart, each card cuts its own hole.
    bool overlapping = false;
    for (std::size_t i = 0; i < placed.size() && !overlapping; ++i) {
        for (std::size_t j = i + 1; j < placed.size() && !overlapping; ++j) {
            overlapping = placed[i].cut && placed[j].cut
                          && QRectF(QPointF(placed[i].origin), placed[i].size)
                                 .intersects(QRectF(QPointF(placed[j].origin), placed[j].size));
        }
    }

    std::vector<std::pair<QRect, const Placed*>> drawn;
    std::vector<CardPicture> pictures;
    QRect extent;
    for (const Placed& p : placed) {
        const double opacity = p.layers->ambient->opacity();
        const CardPicture sprite = spriteFor(p, scale);
        pictures.push_back(sprite);
        // A card without shadows paints only fills, and those lie inside its own cut.
        if (opacity <= 0 || sprite.image.isNull() || (!sprite.casts && p.cut && !overlapping))
            continue;
        drawn.emplace_back(cardPictureRect(p.origin, sprite), &p);
        extent |= drawn.back().first;
    }
    for (const QWidget* id : made) {
        const StillLayer& plate = *layers.at(id).plate;
        if (plate.opacity() > 0) {
            const QRectF frame = plate.frame();
            extent |= QRectF(frame.topLeft() * scale, frame.size() * scale).toAlignedRect().adjusted(-2, -2, 2, 2);
        }
    }
    extent &= QRect(QPoint(0, 0), viewSize);
    pictureOrigin = extent.topLeft();
    if (extent.isEmpty()) {
        picture = QImage();
        return;
    }
    if (picture.size() != extent.size())
        picture = QImage(extent.size(), QImage::Format_ARGB32_Premultiplied);
    // Drawn in device pixels; the last paint gave the kept picture its scale.
    picture.setDevicePixelRatio(1);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.translate(-QPointF(pictureOrigin));
        drawSprites(painter, placed, drawn, pictures, overlapping);
        if (overlapping)
            cutByMask(painter, placed, scale, viewSize);
    }
    if (!overlapping)
        cutHoles(placed, drawn);
    drawPlates(scale, !overlapping);
    // Only the plate lies there, and the card's glass draws it.
    const int s = static_cast<int>(scale);
    for (const Handover& handover : handovers) {
        if (std::find(leftOut.begin(), leftOut.end(), handover.glass.data()) == leftOut.end())
            continue;
        for (const QRect& rect : handover.area)
            LayerPainter::fillPixels(picture, QRect(rect.topLeft() * s, rect.size() * s).translated(-pictureOrigin), 0);
    }
}

void CardShadowView::Private::drawSprites(QPainter& painter, const std::vector<Placed>& placed,
                                          const std::vector<std::pair<QRect, const Placed*>>& drawn,
                                          const std::vector<CardPicture>& pictures, bool overlapping)
{
    for (const auto& [rect, p] : drawn) {
        painter.setOpacity(p->layers->ambient->opacity());
        const QImage& image = pictures[static_cast<std::size_t>(p - placed.data())].image;
        if (overlapping || !p->cut) {
            painter.drawImage(rect.topLeft(), image);
            continue;
        }
        // The whole pixels inside the card are cut away: leave them out.
        for (const QRect& edge : cardEdgeRects(rect, cardSolidRect(p->origin, p->size, p->radius)))
            painter.drawImage(edge.topLeft(), image, edge.translated(-rect.topLeft()));
    }
    painter.setOpacity(1);
}

const QColor& CardShadowView::plateColor()
{
    static const QColor color = QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.02f);
    return color;
}

CardShadowView::CardShadowView(QWidget* parent)
    : LayerHost(parent)
    , d_(std::make_unique<Private>())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    d_->cutout->setFillRule(FillRule::evenOdd);
    d_->holder->setMask(d_->cutout);
    layer().addSublayer(d_->holder);
}

CardShadowView::~CardShadowView()
{
    for (const Private::Handover& handover : d_->handovers) {
        if (handover.glass)
            handover.glass->setUnderlay({}, {});
    }
}

void CardShadowView::update(const std::vector<Card>& cards)
{
    const QRectF bounds(QPointF(0, 0), QSizeF(size()));
    if (cards == d_->cards && d_->holder->frame().size() == bounds.size())
        return;
    d_->cards = cards;
    d_->holder->setFrame(bounds);
    d_->cutout->setFrame(d_->holder->bounds());
    ScenePath cutout;
    const double margin = cardShadowCutoutMargin;
    cutout.addRect(d_->holder->bounds().adjusted(-margin, -margin, margin, margin));
    std::set<const QWidget*> seen;
    for (const Card& card : cards) {
        seen.insert(card.id);
        CardLayers& layers = d_->layersFor(card.id, layer());
        const QRectF& frame = card.frame;
        const double r = cardShadowCornerRadius(frame.size());
        ScenePath shape;
        shape.addRoundedRect(frame, r, r);
        for (StillShapeLayer* pair : {layers.ambient.get(), layers.contact.get()}) {
            pair->setPath(shape);
            pair->setShadowPath(shape);
            pair->setOpacity(card.opacity);
        }
        layers.plate->setFrame(frame);
        layers.plate->setCornerRadius(cardPlateCornerRadius(frame.height()));
        layers.plate->setOpacity(card.opacity > cardPlateThreshold ? 1 : 0);
        if (frame.height() > cardCutoutMinimumHeight)
            cutout.addPath(shape);
    }
    d_->cutout->setPath(cutout);
    for (auto& [id, layers] : d_->layers) {
        if (seen.contains(id))
            continue;
        layers.ambient->setOpacity(0);
        layers.contact->setOpacity(0);
        layers.plate->setOpacity(0);
    }
    d_->handOver(*this);
    d_->stale = true;
    QWidget::update();
}

void CardShadowView::apply(const ModernPalette& palette)
{
    d_->palette = palette;
    for (auto& [id, layers] : d_->layers)
        d_->style(*layers.ambient, *layers.contact);
    d_->stale = true;
    QWidget::update();
}

const std::optional<ModernPalette>& CardShadowView::palette() const
{
    return d_->palette;
}

const std::vector<CardShadowView::Card>& CardShadowView::cards() const
{
    return d_->cards;
}

const StillLayer& CardShadowView::holder() const
{
    return *d_->holder;
}

const StillShapeLayer& CardShadowView::cutout() const
{
    return *d_->cutout;
}

const CardShadowView::CardLayers* CardShadowView::layersFor(const QWidget* card) const
{
    const auto it = d_->layers.find(card);
    return it == d_->layers.end() ? nullptr : &it->second;
}

QRegion CardShadowView::platesDrawnByCards() const
{
    QRegion area;
    d_->drawingGlasses(*this, &area);
    return area;
}

void CardShadowView::paintEvent(QPaintEvent* event)
{
    QRegion drawnByCards;
    std::vector<const GlassCard*> drawing = d_->drawingGlasses(*this, &drawnByCards);
    const double ratio = devicePixelRatioF();
    if (ratio == std::round(ratio) && !drawing.empty() && event->region().subtracted(drawnByCards).isEmpty())
        return;
    QPainter painter(this);
    const double scale = cardDeviceScale(painter);
    const QSize viewSize(static_cast<int>(std::ceil(width() * scale)), static_cast<int>(std::ceil(height() * scale)));
    // The glass draws its part at whole-number scales only.
    if (scale != std::round(scale))
        drawing.clear();
    if (d_->stale || d_->pictureScale != scale || d_->pictureViewSize != viewSize || d_->leftOut != drawing)
        d_->render(scale, viewSize, std::move(drawing));
    if (d_->picture.isNull())
        return;
    d_->picture.setDevicePixelRatio(scale);
    LayerPainter::blitRegion(painter, event->region(), d_->picture, QPointF(d_->pictureOrigin) / scale);
}

void CardShadowView::resizeEvent(QResizeEvent* event)
{
    LayerHost::resizeEvent(event);
    d_->stale = true;
}

} // namespace modernui
