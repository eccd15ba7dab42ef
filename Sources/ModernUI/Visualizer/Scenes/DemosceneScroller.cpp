// The demoscene scene's caption scroller: the text laid out once per caption into glyph outlines,
// repeated with a fixed gap, settled on a word start in silence and drawn on a sine wave.
#include "ModernUI/Visualizer/Scenes/DemosceneScene.hpp"

#include "Core/Graphemes.hpp"

#include <QFont>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QPainterPath>
#include <QTextLayout>
#include <QTextOption>

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>

namespace modernui {

namespace {

constexpr double scrollerSide = 92;
constexpr double scrollerSize = 18; // pixels, which are units here

// Made once: the font and its engines stay loaded between layouts (main thread only).
const QFont& scrollerFont()
{
    static const QFont font = [] {
        QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        // Names a family explicitly when the system reports a general font without one.
        if (font.family().isEmpty())
            font = QFont(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(static_cast<int>(scrollerSize));
        font.setWeight(QFont::Black);
        font.setHintingPreference(QFont::PreferNoHinting); // typographic positions, as the outlines are
        return font;
    }();
    return font;
}

// The run fonts of the last layout, kept so that their engines are not loaded again for the next
// caption (loading one runs the font's programs).
std::vector<QRawFont>& scrollerRecentFonts()
{
    static std::vector<QRawFont> fonts;
    return fonts;
}

// Looks for the font tables that hold colour glyphs. The answer is for the whole font: once one
// table is present, its plain glyphs also go through drawGlyph instead of the outline path. Table
// tags have four characters, hence the space after SVG.
bool scrollerHasColourGlyphs(const QRawFont& font)
{
    for (const char* tag : {"COLR", "CBDT", "sbix", "SVG "}) {
        if (!font.fontTable(tag).isEmpty())
            return true;
    }
    return false;
}

// Qt's outline as the scenes' path, point for point.
ScenePath scrollerPath(const QPainterPath& outline)
{
    ScenePath path;
    const int count = outline.elementCount();
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element e = outline.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            path.moveTo(QPointF(e.x, e.y));
            break;
        case QPainterPath::LineToElement:
            path.addLineTo(QPointF(e.x, e.y));
            break;
        case QPainterPath::CurveToElement:
            // Qt stores a cubic curve as one CurveTo element followed by two data elements, so the
            // three points are read together and the index skips the two data elements. An
            // incomplete curve at the end is dropped.
            if (i + 2 < count) {
                const QPainterPath::Element c2 = outline.elementAt(i + 1);
                const QPainterPath::Element end = outline.elementAt(i + 2);
                path.addCurveTo(QPointF(e.x, e.y), QPointF(c2.x, c2.y), QPointF(end.x, end.y));
                i += 2;
            }
            break;
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
    return path;
}

// Joins a surrogate pair into one code point, and returns 0 for an empty cluster. An unpaired
// surrogate comes back as it is.
char32_t scrollerFirstCodePoint(const QString& cluster)
{
    if (cluster.isEmpty())
        return 0;
    const char16_t high = cluster.at(0).unicode();
    if (QChar::isHighSurrogate(high) && cluster.size() > 1 && QChar::isLowSurrogate(cluster.at(1).unicode()))
        return QChar::surrogateToUcs4(high, cluster.at(1).unicode());
    return high;
}

// Reduces an offset to the shortest equivalent on the repeating line, at most half a period either
// way. With a period of 100, 70 becomes -30 and -70 becomes 30.
double scrollerWrapped(double value, double period)
{
    double f = std::fmod(value, period);
    if (f > period / 2)
        f -= period;
    if (f < -period / 2)
        f += period;
    return f;
}

} // namespace

void DemosceneScene::layOut(const std::string& text)
{
    State& s = state_;
    // Stored before any work is done, so a caption whose layout fails isn't tried again on each
    // update.
    s.caption = text;
    s.letters.clear();
    s.anchors.clear();
    ++s.layouts;

    // Upper case can change the length, as when ß becomes SS, so the clusters and their offsets
    // below are taken from the converted text.
    const QString t = QString::fromStdString(text).normalized(QString::NormalizationForm_C).toUpper();
    const QByteArray utf8 = t.toUtf8();
    struct Cluster {
        int from = 0;
        int length = 0;
        QString text;
    };
    std::vector<Cluster> clusters;
    int offset = 0;
    for (const std::string_view part :
         core::Graphemes::split(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())))) {
        const QString piece = QString::fromUtf8(part.data(), static_cast<qsizetype>(part.size()));
        clusters.push_back(Cluster{offset, static_cast<int>(piece.size()), piece});
        // The splitter works on UTF-8, but QTextLayout counts UTF-16 units, so offsets advance by
        // the size of the QString piece and not by its bytes.
        offset += static_cast<int>(piece.size());
    }

    QTextLayout layout(t, scrollerFont());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Leaves the letters empty, which makes drawText return early. The previous period stays in
    // place.
    if (!line.isValid()) {
        layout.endLayout();
        return;
    }
    // Together with NoWrap, the huge width keeps a long caption on one line.
    line.setLineWidth(std::numeric_limits<int>::max() / 4.0);
    layout.endLayout();

    std::map<QString, bool> colourFonts; // keyed by family and style
    std::vector<QRawFont> recent;
    // Glyph numbers have meaning within one font, so the font's key is part of the cache key. An
    // empty optional records a glyph that has no outline.
    std::map<std::pair<QString, quint32>, std::optional<ScenePath>> outlines;
    for (std::size_t n = 0; n < clusters.size(); ++n) {
        const Cluster& cluster = clusters[n];
        if (cluster.length <= 0)
            continue;
        // Asking for the runs cluster by cluster ties the glyphs to their cluster. One caption can
        // use several fonts when the main one lacks a character.
        for (const QGlyphRun& run : layout.glyphRuns(cluster.from, cluster.length)) {
            const QList<quint32> glyphs = run.glyphIndexes();
            if (glyphs.isEmpty())
                continue;
            const QRawFont font = run.rawFont();
            const QString key = font.familyName() + QLatin1Char('/') + font.styleName();
            auto known = colourFonts.find(key);
            const bool fresh = known == colourFonts.end();
            if (fresh)
                known = colourFonts.emplace(key, scrollerHasColourGlyphs(font)).first;
            const bool colour = known->second;
            if (fresh)
                recent.push_back(font);
            const QList<QPointF> positions = run.positions();
            const QList<QPointF> advances = font.advancesForGlyphIndexes(glyphs);
            for (qsizetype i = 0; i < glyphs.size(); ++i) {
                std::optional<ScenePath> path;
                if (!colour) {
                    // A letter repeats often in a caption: its outline is made once.
                    auto cached = outlines.find({key, glyphs[i]});
                    if (cached == outlines.end()) {
                        const QPainterPath outline = font.pathForGlyph(glyphs[i]);
                        std::optional<ScenePath> made;
                        if (!outline.isEmpty())
                            made = scrollerPath(outline);
                        cached = outlines.emplace(std::pair{key, glyphs[i]}, std::move(made)).first;
                    }
                    // Glyphs without an outline, such as spaces, produce no letter. The gap
                    // remains because the positions come from the finished layout.
                    if (!cached->second)
                        continue;
                    path = cached->second;
                }
                Letter letter;
                letter.x = i < positions.size() ? positions[i].x() : 0;
                letter.width = i < advances.size() ? advances[i].x() : 0;
                letter.cluster = static_cast<int>(n);
                letter.path = std::move(path);
                letter.font = font;
                letter.glyph = glyphs[i];
                s.letters.push_back(std::move(letter));
            }
        }
    }
    // Replaced after the new layout is done, so the previous fonts stay loaded while it runs and
    // shared ones needn't be loaded again.
    scrollerRecentFonts() = std::move(recent);
    std::stable_sort(s.letters.begin(), s.letters.end(), [](const Letter& a, const Letter& b) { return a.x < b.x; });

    // Finds the full extent of each cluster so that its glyphs share one centre, and a letter and
    // its accent ride the wave together. A base at 10 with width 12 and a mark at 14 with width 0
    // span 10 to 22, so both get centre 16.
    std::map<int, std::pair<double, double>> spans;
    for (const Letter& letter : s.letters) {
        auto [it, fresh] = spans.emplace(letter.cluster, std::pair{letter.x, letter.x + letter.width});
        if (!fresh) {
            it->second.first = std::min(it->second.first, letter.x);
            it->second.second = std::max(it->second.second, letter.x + letter.width);
        }
    }
    for (Letter& letter : s.letters) {
        const auto& span = spans[letter.cluster];
        letter.centre = (span.first + span.second) / 2;
    }

    // Word starts are letters or digits that directly follow white space or begin the text. In "A
    // · B" that gives A and B but not the dot. A word opening with a bracket gets no anchor, since
    // the bracket clears afterSpace.
    bool afterSpace = true;
    for (const Cluster& cluster : clusters) {
        const auto cp = static_cast<UChar32>(scrollerFirstCodePoint(cluster.text));
        const bool letterOrNumber =
            u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) || u_getIntPropertyValue(cp, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
        if (afterSpace && letterOrNumber)
            s.anchors.push_back(line.cursorToX(cluster.from));
        afterSpace = u_hasBinaryProperty(cp, UCHAR_WHITE_SPACE);
    }

    // The minimum width keeps the period at 29.8 or more, so taking remainders by it is well
    // defined even for blank text.
    s.period = std::max(line.naturalTextWidth(), 1.0) + gap;
    s.scroll = 0;
    // Ten seconds against a time constant of 0.08 puts the new caption at its resting place at
    // once. It needs the anchors, period and scroll set above.
    settle(10);
}

// Pulls the scroll towards a resting place, covering about 63% of the way in 0.08 seconds. The
// result may be negative; update wraps it afterwards.
void DemosceneScene::settle(double dt)
{
    State& s = state_;
    const double width = s.period - gap;
    double target = s.scroll;
    // Text that fits with a 7-unit margin on both sides is centred. A width of 40 gives a target
    // of -26, so the text runs from 26 to 66.
    if (width <= 78) {
        target = -(scrollerSide - width) / 2;
    } else {
        double best = std::numeric_limits<double>::infinity();
        for (const double a : s.anchors) {
            // Longer text rests with the nearest word start 7 units from the left edge, in
            // whichever direction is shorter. An anchor at 0 with scroll 0 gives a target of -7.
            // Without anchors the target stays at the current scroll and nothing moves.
            const double f = scrollerWrapped(a - 7 - s.scroll, s.period);
            if (std::abs(f) < best) {
                target = s.scroll + f;
                best = std::abs(f);
            }
        }
    }
    // Wrapped again because the centring target may lie a whole period away from the scroll. With
    // a period of 68.8, a scroll of 42.8 and a target of -26 are the same place, and d comes out
    // as about 0.
    const double d = scrollerWrapped(target - s.scroll, s.period);
    s.scroll += (1 - std::exp(-dt / 0.08)) * d;
}

void DemosceneScene::drawText(DrawContext& context, const SceneStyle& style)
{
    State& s = state_;
    s.textPath = ScenePath();
    if (s.letters.empty())
        return;
    // Points into the laid-out letters, which stay unchanged while drawing.
    struct ColourGlyph {
        const Letter* letter;
        QPointF at;
    };
    std::vector<ColourGlyph> colourGlyphs;
    // These bounds limit how many copies the loop below can produce, since it advances by the
    // period.
    if (s.scroll > -scrollerSide && s.period >= 1) {
        // Draws repeats of the line until the right edge is passed. A centred text with period
        // 68.8 and scroll 42.8 has copies at -42.8 and 26, and the next, at 94.8, is already
        // outside.
        for (double o = -s.scroll; o < scrollerSide; o += s.period) {
            for (const Letter& letter : s.letters) {
                const double x = o + letter.x;
                // Skips glyphs outside the square, with 2 units to spare on both sides.
                if (!(x < 94 && x + letter.width > -2))
                    continue;
                const double c = o + letter.centre;
                // A wave 64 units long around the baseline 52.48, travelling right as wave grows.
                // It is sampled at the cluster's centre, so glyphs shift as a whole and aren't
                // bent.
                double y = 52.48 + s.amplitude * std::sin(2 * std::numbers::pi * c / 64 - s.wave);
                // The kick travels along the line at 260 units per second: a letter at 65 starts
                // its hop 0.25 seconds after the beat. The hop lasts 0.3 seconds and goes upwards,
                // as the sine is negative and y points down.
                const double k = s.sinceKick - c / 260;
                if (k > 0 && k < 0.3)
                    y += s.hop * std::sin(-std::numbers::pi * k / 0.3);
                if (letter.path)
                    s.textPath.addPath(*letter.path, QTransform::fromTranslate(x, y));
                else
                    colourGlyphs.push_back(ColourGlyph{&letter, QPointF(x, y)});
            }
        }
    }

    if (!s.textPath.isEmpty()) {
        context.saveGState();
        // The same outlines, shifted and filled first, make a drop shadow that the gradient text
        // then covers.
        context.translateBy(1.3, 1.3);
        context.addPath(s.textPath);
        if (style.isLight) {
            context.setFillColor(sceneColor(1, 1, 1, 0.7));
        } else {
            const RGB shade(style.deep.r * 0.35, style.deep.g * 0.35, style.deep.b * 0.35);
            context.setFillColor(shade.cgColor(0.75));
        }
        context.fillPath(FillRule::winding);
        context.restoreGState();

        context.saveGState();
        context.addPath(s.textPath);
        // The gradient is fixed between heights 30 and 62 of the square and seen through the
        // letters, so their colours change as they ride the wave. The winding rule keeps
        // overlapping outlines filled.
        context.clip(FillRule::winding);
        if (s.paints && s.paints->text)
            context.drawLinearGradient(*s.paints->text, QPointF(0, 30), QPointF(0, 62), GradientOptions{true, true});
        context.restoreGState();
    }

    // Colour glyphs have no outline to clip with, so they are drawn one by one on top, without
    // shadow or gradient.
    for (const ColourGlyph& g : colourGlyphs)
        context.drawGlyph(g.letter->font, g.letter->glyph, g.at);
}

} // namespace modernui
