/*
 * Builds a player card out of child widgets, places them by hand and keeps them in step with a
 * ModernPlayerState. State flows in through apply(), which swaps in the new state and lets helpers
 * compare it with the old one; user actions flow out as ModernEvents through onEvent or as the
 * separate panel, mini and appearance callbacks. Frames are worked out in layoutContent(), which
 * requestLayout() defers to the event loop so that several changes share one pass. Notice,
 * found-song banner and mini player are built on first need, so code touching them tests their
 * pointers. The title area has several occupants, and fade() moves it between them on a frame
 * clock that is paused when nothing fades.
 */
#include "ModernUI/Cards/NowPlayingCard.hpp"

#include "ModernUI/Cards/MiniPlayerView.hpp"
#include "ModernUI/Components/Artwork/ArtworkView.hpp"
#include "ModernUI/Components/Artwork/FoundBanner.hpp"
#include "ModernUI/Components/Controls/CapsuleButton.hpp"
#include "ModernUI/Components/Controls/GlyphButton.hpp"
#include "ModernUI/Components/Controls/MenuAnchor.hpp"
#include "ModernUI/Components/Controls/WindowLights.hpp"
#include "ModernUI/Components/Layers/PassiveImageView.hpp"
#include "ModernUI/Components/Layers/PassiveLabel.hpp"
#include "ModernUI/Components/Layers/SymbolImages.hpp"
#include "ModernUI/Components/Layers/ViewAlpha.hpp"
#include "ModernUI/Components/Platform/AirPlayRoute.hpp"
#include "ModernUI/Components/Platform/AppearanceProvider.hpp"
#include "ModernUI/Components/Views/BadgeView.hpp"
#include "ModernUI/Components/Views/LiveBar.hpp"
#include "ModernUI/Components/Views/MarqueeView.hpp"
#include "ModernUI/Components/Views/SkipBubble.hpp"
#include "ModernUI/Components/Views/SonarView.hpp"
#include "ModernUI/Components/Views/SongLine.hpp"
#include "ModernUI/Components/Views/TimeLabel.hpp"
#include "ModernUI/Motion/FrameClock.hpp"
#include "ModernUI/Motion/MediaClock.hpp"
#include "ModernUI/Motion/TimingCurve.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace modernui {

namespace {

using Playback = ModernPlayerState::Playback;
using Phase = ModernPlayerState::SongID::Phase;

// Fade lengths in seconds: covering the titles for the banner, uncovering them again, and swapping
// the song line with the badge and format label.
constexpr double cardCoverSeconds = 0.18;
constexpr double cardUncoverSeconds = 0.35;
constexpr double cardSongLineSeconds = 0.28;
// The alpha coverTitles() gives back to the song-ID button when it is disabled, in place of 1.
constexpr double cardDisabledAlpha = 0.38;
constexpr const char* cardFullTextProperty = "fullText";

// The card's sizes are device-independent pixels; Qt's point sizes count 72 a 96-pixel inch.
QFont cardSystemFont(double pixels, QFont::Weight weight)
{
    // 17 pixels, for instance, become 17 * 72 / 96 = 12.75 points.
    QFont font;
    font.setPointSizeF(pixels * 72.0 / 96.0);
    font.setWeight(weight);
    return font;
}

QRect cardPixelFrame(const QRectF& frame)
{
    const int left = static_cast<int>(std::lround(frame.left()));
    const int top = static_cast<int>(std::lround(frame.top()));
    return QRect(left, top, std::max(0, static_cast<int>(std::lround(frame.right())) - left),
                 std::max(0, static_cast<int>(std::lround(frame.bottom())) - top));
}

// Qt sends a tooltip change to the widget even for the same text; the times are set every second.
void setToolTipOnce(QWidget& widget, const QString& tip)
{
    if (widget.toolTip() != tip)
        widget.setToolTip(tip);
}

// The label has no parent yet; addSubviews() or addLateSubview() hands it to the content page.
// Plain text keeps Qt from reading markup into titles and messages that come from outside.
PassiveLabel* cardLabel(const QFont& font)
{
    auto* label = new PassiveLabel;
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    return label;
}

// One line, cut at the tail to the label's width; the whole text stays with the label.
void setCardLabelText(PassiveLabel& label, const QString& text)
{
    // The shown text may be cut, so the full text is kept in a property. layoutContent() reads it
    // back and cuts it anew when the width changes; cutting the shown text again could never bring
    // back lost letters.
    label.setProperty(cardFullTextProperty, text);
    const QFontMetrics metrics(label.font());
    label.setText(label.width() > 0 ? metrics.elidedText(text, Qt::ElideRight, label.width()) : text);
}

void setCardLabelColor(QLabel& label, const QColor& color)
{
    QPalette colours = label.palette();
    colours.setColor(QPalette::WindowText, color);
    label.setPalette(colours);
}

// Gives a null image when the symbol can't be made, so callers need no check of their own. The
// scale is fixed at 2 here, which is why launchSymbols() lists these images at 2 and not at the
// screen's scale.
QImage cardSymbol(const char* name, double pointSize)
{
    return SymbolImages::image(name, pointSize, QFont::DemiBold, 2).value_or(QImage());
}

QString songText(const ModernPlayerState::Song& song)
{
    return QString::fromStdString(song.line());
}

} // namespace

// A group of alpha fades begun together; `completion` runs when the group ends.
struct NowPlayingCard::Fade {
    struct Target {
        // A view destroyed in the middle of a fade turns this null, and stepFades() then passes
        // over it.
        QPointer<QWidget> view;
        double from = 0;
        double to = 0;
    };
    std::vector<Target> targets;
    // Read from MediaClock, and subtracted in stepFades() from the time the frame clock passes in,
    // so both have to count on the same timeline.
    double start = 0;
    // Above zero for every stored group, because fade() finishes shorter requests on the spot;
    // stepFades() divides by it.
    double seconds = 0;
    std::function<void()> completion;
};

// The order matters: build() makes the widgets, wire() and addSubviews() dereference them, and the
// closing forced apply() fills them from a default state. Forcing is needed there because a
// default state equals the one already held, so plain comparison would find nothing to set.
NowPlayingCard::NowPlayingCard(QWidget* parent, std::unique_ptr<OutputRouteSource> route)
    : GlassCard(QRect(), parent)
    , airPlay_(std::make_unique<AirPlayRoute>(std::move(route)))
    , fadeLink_(std::make_unique<FrameClock>([this](double now) { stepFades(now); }))
{
    build();
    setNaturalHeight(fullHeight);
    wire();
    addSubviews();
    // Once in the card: a view that is still its own window would draw its still at a stand-in size.
    artwork_->setCornerRadius(14);
    content().installEventFilter(this);
    requestLayout();
    apply(ModernPlayerState(), true);
}

NowPlayingCard::~NowPlayingCard()
{
    // The frame callback holds a bare this, so the clock stops first. Clearing the groups destroys
    // their completions without running them, so no fade finishes against a card that is being
    // torn down.
    fadeLink_->setPaused(true);
    fades_.clear();
}

// --- Construction.

void NowPlayingCard::build()
{
    using Style = GlyphButton::Style;
    const auto glyph = [](const char* symbol, double size, QFont::Weight weight, Style style, const char* label) {
        return new GlyphButton(symbol, size, weight, style, QString::fromUtf8(label));
    };
    const auto secondary = [](GlyphButton* button) {
        button->setTone(GlyphButton::Tone::secondary);
        return button;
    };
    // A toggle reports itself to accessibility as a check box with the value 1 or 0. That value
    // doesn't follow setOn() by itself here, so each later setOn() on such a button is paired with
    // setAccessibleValue().
    const auto toggle = [](GlyphButton* button) {
        button->setToggle(true);
        button->setAccessibleRole(AccessibleRole::checkBox);
        button->setAccessibleValue(button->isOn() ? 1.0 : 0.0);
        return button;
    };

    // Apart from the title view, the widgets made here have no parent until addSubviews() gives
    // them to the content page, so a new one has to be added to the list there as well.
    artwork_ = new ArtworkView;
    lights_ = new WindowLights;
    genreButton_ = new CapsuleButton(QStringLiteral("Pick a Genre"));
    genreButton_->setToolTip(QStringLiteral("Pick a genre: a random stream from it plays"));
    moreButton_ = secondary(glyph("ellipsis", 14, QFont::Bold, Style::plain, "More"));
    // Made in the card, whose window is hidden: as a window of its own it would draw its strip at
    // once, at a new window's stand-in size.
    titleView_ = new MarqueeView(this);
    titleView_->setFont(cardSystemFont(17, QFont::DemiBold));
    subtitleLabel_ = cardLabel(cardSystemFont(13, QFont::Normal));
    sourceBadge_ = new BadgeView;
    formatLabel_ = cardLabel(cardSystemFont(10.5, QFont::Medium));

    progress_ = new ModernSlider(ModernSlider::Axis::horizontal, QStringLiteral("Position"));
    progress_->setKnobAlwaysVisible(false);
    progress_->setScrollWheelAdjusts(false);
    progress_->setKnobDiameter(13);
    progress_->setTrackThickness(5);
    liveBar_ = new LiveBar;
    elapsedLabel_ = new TimeLabel(Qt::AlignLeft);
    remainingLabel_ = new TimeLabel(Qt::AlignRight);

    favouriteButton_ = toggle(secondary(glyph("heart", 15, QFont::DemiBold, Style::plain, "Favourite")));
    previousButton_ = glyph("backward.fill", 19, QFont::DemiBold, Style::plain, "Previous Stream");
    playButton_ = glyph("play.fill", 22, QFont::Bold, Style::prominent, "Play");
    nextButton_ = glyph("forward.fill", 19, QFont::DemiBold, Style::plain, "Next Stream");
    skipBackButton_ = glyph("gobackward.30", 17, QFont::DemiBold, Style::plain, "Back 30 Seconds");
    skipBackButton_->setToolTip(QStringLiteral("Back 30 seconds (\u2190)"));
    skipForwardButton_ = glyph("goforward.30", 17, QFont::DemiBold, Style::plain, "Forward 30 Seconds");
    skipForwardButton_->setToolTip(QStringLiteral("Forward 30 seconds (\u2192)"));
    skipBubble_ = new SkipBubble;
    shuffleButton_ = toggle(secondary(glyph("shuffle", 14, QFont::DemiBold, Style::plain, "Shuffle Genres")));

    for (PassiveImageView** view : {&volumeLow_, &volumeHigh_}) {
        *view = new PassiveImageView;
        (*view)->setScaling(PassiveImageView::Scaling::none);
    }
    volumeLow_->setImage(cardSymbol("speaker.fill", 11), true);
    volumeHigh_->setImage(cardSymbol("speaker.wave.3.fill", 11), true);
    volume_ = new ModernSlider(ModernSlider::Axis::horizontal, QStringLiteral("Volume"));
    volume_->setKnobDiameter(14);
    volume_->setStep(0.05);

    // No AirPlay here: the button picks the sound output through the desktop's settings.
    airPlayButton_ = secondary(glyph("airplay.audio", 13.5, QFont::DemiBold, Style::plain, "Sound Output"));
    airPlayButton_->setToolTip(QStringLiteral("Sound output: play through another speaker"));
    // The route may already be active when the card is made; later changes arrive through the
    // onChange set in wire().
    airPlayButton_->setOn(airPlay_->isActive());
    equalizerButton_ = toggle(secondary(glyph("slider.vertical.3", 13.5, QFont::DemiBold, Style::plain, "Equalizer")));
    stationsButton_ = toggle(secondary(glyph("list.bullet", 13.5, QFont::DemiBold, Style::plain, "Stations")));
    appearanceButton_ = secondary(glyph("circle.lefthalf.filled", 13.5, QFont::DemiBold, Style::plain, "Appearance"));
    songIDButton_ = secondary(
        glyph("waveform.badge.magnifyingglass", 12.5, QFont::DemiBold, Style::plain, "What\u2019s This Song?"));
    songIDButton_->setToolTip(QStringLiteral("What\u2019s this song? (I)"));
    songLine_ = new SongLine;
    sonar_ = new SonarView;
}

// Each entry repeats the symbol name, point size and weight used where that image is drawn. Change
// a glyph in build() and its entry here together, or the list asks for an image that no button
// uses.
std::vector<SymbolImages::Request> NowPlayingCard::launchSymbols()
{
    // As the buttons draw them: at least at twice the points (a new widget has the primary screen).
    const QScreen* screen = QGuiApplication::primaryScreen();
    // A 1.25 screen gives 2 and a 3x screen gives 3. Without a screen the scale is also 2.
    const double s = std::max(screen ? screen->devicePixelRatio() : 1.0, 2.0);
    const QFont::Weight semibold = QFont::DemiBold;
    return {
        {"chevron.down", 8.5, QFont::Bold, s}, // the genre capsule's
        {"sparkles", 11, semibold, s},
        {"ellipsis", 14, QFont::Bold, s},
        {"heart", 15, semibold, s},
        {"backward.fill", 19, semibold, s},
        {"play.fill", 22, QFont::Bold, s},
        {"forward.fill", 19, semibold, s},
        {"gobackward.30", 17, semibold, s},
        {"goforward.30", 17, semibold, s},
        {"shuffle", 14, semibold, s},
        {"speaker.fill", 11, semibold, 2},
        {"speaker.wave.3.fill", 11, semibold, 2},
        {"airplay.audio", 13.5, semibold, s},
        {"slider.vertical.3", 13.5, semibold, s},
        {"list.bullet", 13.5, semibold, s},
        {"circle.lefthalf.filled", 13.5, semibold, s},
        {"waveform.badge.magnifyingglass", 12.5, semibold, s},
        {"questionmark.circle.fill", 10.5, semibold, 2}, // the song line's
    };
}

void NowPlayingCard::addSubviews()
{
    QWidget& page = content();
    // This is the stacking order from bottom to top, since a widget given a parent lands above its
    // siblings. The sonar therefore lies over the artwork but under the buttons, and the skip
    // bubble and window lights come after the artwork, whose area they share.
    const std::vector<QWidget*> order{
        artwork_,           sonar_,          genreButton_,     moreButton_,     titleView_,        subtitleLabel_,
        sourceBadge_,       formatLabel_,    songLine_,        songIDButton_,   progress_,         liveBar_,
        elapsedLabel_,      remainingLabel_, favouriteButton_, previousButton_, skipBackButton_,   playButton_,
        skipForwardButton_, nextButton_,     shuffleButton_,   skipBubble_,     volumeLow_,        volume_,
        volumeHigh_,        airPlayButton_,  equalizerButton_, stationsButton_, appearanceButton_, lights_};
    // A widget that was never shown also reports isHidden(), so the explicit show/hide attribute
    // tells a view that hid itself from one that is merely new. The answer is taken before
    // setParent(), which hides the widget as part of the move.
    for (QWidget* view : order) {
        // Views that start hidden keep their own hidden flag across the move.
        const bool hidden = view->isHidden() && view->testAttribute(Qt::WA_WState_ExplicitShowHide);
        view->setParent(&page);
        // A child of a page not yet shown shows with it; showing it by hand would size it to its
        // hint first, which the layout replaces anyway.
        if (hidden)
            view->setVisible(false);
        else if (view->isHidden())
            view->setVisible(true);
    }
    // The route picker is no widget: it lies under the button in the tree of objects only.
    airPlay_->picker().setParent(&page);
    // Only the height of the mini page is given for now; buildMini() supplies the page itself.
    setAlternatePage(nullptr, MiniPlayerView::height);
    skipBubble_->setVisible(false);
    songLine_->setVisible(false);
    // updateSongLine() fades from the alpha a view has at that moment, so the line must start at 0
    // for its first appearance to fade in.
    ViewAlpha::set(*songLine_, 0);
    liveBar_->setVisible(false);
}

// Adds a view after addSubviews() has set the stacking: directly beneath `above`, or on top of
// everything when that is null. It stays hidden, and the caller or a later update shows it.
void NowPlayingCard::addLateSubview(QWidget& view, QWidget* above)
{
    view.setParent(&content());
    view.setVisible(false);
    if (above)
        view.stackUnder(above);
    else
        view.raise();
}

// Most launches show neither a notice nor a found song: their views (and the capsule's font) wait.
void NowPlayingCard::buildNotice()
{
    // The three notice views are made together, so a non-null noticeIcon_ means the label and the
    // button exist too. updateNotice() and layoutContent() rely on that and test the icon alone.
    noticeIcon_ = new PassiveImageView;
    noticeIcon_->setScaling(PassiveImageView::Scaling::none);
    noticeLabel_ = cardLabel(cardSystemFont(11.5, QFont::Medium));
    retryButton_ = new CapsuleButton(QStringLiteral("Retry"));
    retryButton_->setStyle(CapsuleButton::Style::neutral);
    retryButton_->setShowsChevron(false);
    retryButton_->chevron().hide();
    retryButton_->setAccessibleRole(AccessibleRole::button);
    retryButton_->setTitleFont(cardSystemFont(11, QFont::DemiBold));
    QPointer<NowPlayingCard> self(this);
    retryButton_->action = [self] {
        if (self)
            self->emitEvent(ModernEvent::Retry{});
    };
    // apply(palette) reaches only the views that exist at the time, so one built later has to
    // fetch the current palette itself.
    if (palette())
        retryButton_->apply(*palette());
    // Between the song-ID button and the position slider, as the card stacks them.
    for (QWidget* view :
         {static_cast<QWidget*>(noticeIcon_), static_cast<QWidget*>(noticeLabel_), static_cast<QWidget*>(retryButton_)})
        addLateSubview(*view, progress_);
    requestLayout();
}

void NowPlayingCard::buildBanner()
{
    foundBanner_ = new FoundBanner;
    QPointer<NowPlayingCard> self(this);
    // A click asks for the song's menu at that point; a dismissal fades the titles back in.
    // Covering them is the other half of the pair and happens in updateSongID() just before the
    // banner is presented.
    foundBanner_->onClick = [self](QPointF point) {
        if (self)
            self->emitEvent(ModernEvent::SongMenu{point});
    };
    foundBanner_->onDismiss = [self] {
        if (self)
            self->coverTitles(false, true);
    };
    if (palette())
        foundBanner_->apply(*palette());
    addLateSubview(*foundBanner_, nullptr);
    placeBanner();
}

// This and the next three accessors build their view on first use. Code that only wants to know
// whether something shows should test the pointer instead, or it would create the view by asking.
PassiveImageView& NowPlayingCard::noticeIcon()
{
    if (!noticeIcon_)
        buildNotice();
    return *noticeIcon_;
}

PassiveLabel& NowPlayingCard::noticeLabel()
{
    if (!noticeLabel_)
        buildNotice();
    return *noticeLabel_;
}

CapsuleButton& NowPlayingCard::retryButton()
{
    if (!retryButton_)
        buildNotice();
    return *retryButton_;
}

FoundBanner& NowPlayingCard::foundBanner()
{
    if (!foundBanner_)
        buildBanner();
    return *foundBanner_;
}

// Answers without building: a banner that was never needed counts as not showing.
bool NowPlayingCard::bannerShows() const
{
    return foundBanner_ && foundBanner_->isShowing();
}

MiniPlayerView& NowPlayingCard::mini()
{
    if (!mini_)
        buildMini();
    return *mini_;
}

void NowPlayingCard::buildMini()
{
    mini_ = new MiniPlayerView;
    ViewAlpha::set(*mini_, 0);
    mini_->setVisible(false);
    setAlternatePage(mini_, MiniPlayerView::height);
    // Hidden again after the hand-over, so the page starts hidden whatever setAlternatePage() did
    // to its visibility.
    mini_->setVisible(false);
    QPointer<NowPlayingCard> self(this);
    mini_->artwork().onClick = [self] {
        if (self)
            self->artworkClicked(self->mini_->artwork());
    };
    mini_->onEvent = [self](const ModernEvent& event) {
        if (self)
            self->emitEvent(event);
    };
    mini_->onExpand = [self] {
        if (self && self->onMiniButton)
            self->onMiniButton();
    };
    if (const auto& colours = palette())
        mini_->apply(*colours);
    // States applied before this page existed passed it by, so it gets the current one whole:
    // forced, against a default old state. The picture is brought up to date separately, because
    // applyArtwork() serves both pages.
    mini_->apply(state_, ModernPlayerState(), true);
    applyArtwork(mini_->artwork());
}

void NowPlayingCard::wire()
{
    QPointer<NowPlayingCard> self(this);
    // Makes a handler that sends the same stored event at each call. It fits events whose content
    // is known now; those that need a value from the moment of the click, such as a menu anchor or
    // a slider position, have their own lambdas below. The guarded pointer makes a handler do
    // nothing once the card is gone.
    const auto send = [self](ModernEvent event) {
        return [self, event] {
            if (self)
                self->emitEvent(event);
        };
    };
    artwork_->onClick = [self] {
        if (self)
            self->artworkClicked(*self->artwork_);
    };
    lights_->setOnClose(send(ModernEvent::Close{}));
    lights_->setOnMinimize(send(ModernEvent::Minimize{}));
    const auto mini = [self] {
        if (self && self->onMiniButton)
            self->onMiniButton();
    };
    lights_->setOnMini(mini);
    genreButton_->action = [self] {
        if (self)
            self->emitEvent(ModernEvent::GenreMenu{menuAnchorBelow(*self->genreButton_)});
    };
    moreButton_->action = [self] {
        if (self)
            self->emitEvent(ModernEvent::MoreMenu{menuAnchorBelow(*self->moreButton_)});
    };
    progress_->onChange = [self](double value, ModernSlider::Phase phase) {
        if (self)
            self->scrubbed(value, phase);
    };
    // The slider works in fractions, so the spoken value is a time: 0.25 of a 240-second stream is
    // read as clock(60). With no duration the text is empty.
    progress_->accessibilityValueText = [self](double value) {
        if (!self || !self->state_.duration)
            return QString();
        return QString::fromStdString(ModernPlayerState::clock(value * *self->state_.duration));
    };
    elapsedLabel_->onClick = send(ModernEvent::ToggleTimeDisplay{});
    remainingLabel_->onClick = send(ModernEvent::ToggleTimeDisplay{});
    favouriteButton_->action = send(ModernEvent::Favourite{});
    previousButton_->action = send(ModernEvent::Previous{});
    playButton_->action = send(ModernEvent::PlayPause{});
    nextButton_->action = send(ModernEvent::Next{});
    skipBackButton_->action = send(ModernEvent::Skip{false});
    skipForwardButton_->action = send(ModernEvent::Skip{true});
    shuffleButton_->action = send(ModernEvent::ToggleShuffle{});
    // The phase is ignored, so the volume follows the knob during the drag, unlike the position
    // slider, which sends its seek only at the end.
    volume_->onChange = [self](double value, ModernSlider::Phase) {
        if (self)
            self->emitEvent(ModernEvent::Volume{value});
    };
    airPlayButton_->action = [self] {
        if (self)
            self->airPlayPressed();
    };
    equalizerButton_->action = [self] {
        if (self && self->onPanelButton)
            self->onPanelButton(ModernPanel::equalizer);
    };
    stationsButton_->action = [self] {
        if (self && self->onPanelButton)
            self->onPanelButton(ModernPanel::stations);
    };
    appearanceButton_->action = [self] {
        if (self && self->onAppearanceButton)
            self->onAppearanceButton(self->appearanceButton_);
    };
    songIDButton_->action = send(ModernEvent::IdentifySong{});
    songLine_->setOnClick([self](QPointF point) {
        if (self)
            self->emitEvent(ModernEvent::SongMenu{point});
    });
    airPlay_->onChange = [self](bool active) {
        if (self)
            self->airPlayButton_->setOn(active);
    };
    connect(&AppearanceProvider::shared(), &AppearanceProvider::appearanceChanged, this,
            [this](QWidget* changed, SystemAppearance) {
                // Matters only for the card's own window and while no palette is set: labelColor()
                // takes its colours from the palette once there is one, and the system appearance
                // then no longer counts.
                if (changed == window() && !palette())
                    recolourLabels();
            });
}

// --- Events.

void NowPlayingCard::emitEvent(const ModernEvent& event)
{
    // ModernEvents from the card, its banner, its retry button and the mini player all leave here,
    // and are dropped if no handler is set.
    if (onEvent)
        onEvent(event);
}

void NowPlayingCard::artworkClicked(ArtworkView& picture)
{
    // state_ is read before the event goes out, because the receiver may answer with apply() and
    // replace it. The clicked picture is passed in, as the click may come from the mini player's
    // artwork.
    if (state_.visualizer == ModernPlayerState::Visualizer::rotate)
        picture.skipScene();
    emitEvent(ModernEvent::CycleVisualizer{});
}

// During a drag scrubbing_ holds the knob's fraction: updateTimes() shows the time under the knob,
// and applyPosition() leaves the slider alone, so incoming states don't pull it back.
void NowPlayingCard::scrubbed(double value, ModernSlider::Phase phase)
{
    if (phase != ModernSlider::Phase::ended) {
        scrubbing_ = value;
        updateTimes();
        return;
    }
    // Cleared before the event is sent. A state applied from inside the handler would otherwise
    // still find a scrub under way and show the dragged time. Without canSeek no event goes out
    // and the times fall back to the elapsed time.
    scrubbing_.reset();
    if (state_.canSeek)
        emitEvent(ModernEvent::Seek{value});
    updateTimes();
}

// The desktop's own settings are the fallback for when the route picker reports that it could not
// be presented.
void NowPlayingCard::airPlayPressed()
{
    if (!airPlay_->present())
        openSoundSettings();
}

// Commands in order of preference; the first string of each is the program and the rest are its
// arguments.
const std::vector<QStringList>& NowPlayingCard::soundSettingsCommands()
{
    static const std::vector<QStringList> commands{
        {QStringLiteral("pavucontrol")},
        {QStringLiteral("gnome-control-center"), QStringLiteral("sound")},
    };
    return commands;
}

// Starts the first command whose program is installed and returns whether that start worked; later
// commands are tried only when earlier programs are not found. Returns false when none is
// installed. The started program runs detached and outlives the card.
bool NowPlayingCard::openSoundSettings()
{
    for (const QStringList& command : soundSettingsCommands()) {
        const QString program = QStandardPaths::findExecutable(command.front());
        if (program.isEmpty())
            continue;
        return QProcess::startDetached(program, command.mid(1));
    }
    return false;
}

// Only mirrors the panel's state on its button and calls nothing back, so the owner may call it
// from its own onPanelButton handler. Any panel other than the equalizer lands on the stations
// button.
void NowPlayingCard::setPanelOpen(ModernPanel panel, bool open)
{
    GlyphButton& button = panel == ModernPanel::equalizer ? *equalizerButton_ : *stationsButton_;
    if (button.isOn() == open)
        return;
    button.setOn(open);
    button.setAccessibleValue(open ? 1.0 : 0.0);
}

bool NowPlayingCard::isPanelOpen(ModernPanel panel) const
{
    return (panel == ModernPanel::equalizer ? equalizerButton_ : stationsButton_)->isOn();
}

std::vector<ArtworkView*> NowPlayingCard::shownArtworks() const
{
    std::vector<ArtworkView*> shown;
    for (ArtworkView* view : shownArtworkPair()) {
        if (view)
            shown.push_back(view);
    }
    return shown;
}

// Slot 0 is the full card's picture and slot 1 the mini player's; a slot is null while its page is
// hidden, and both are filled when both pages show. isHidden() looks at the page's own flag, so a
// page still counts while the window itself is not on screen.
std::array<ArtworkView*, 2> NowPlayingCard::shownArtworkPair() const
{
    std::array<ArtworkView*, 2> shown{};
    if (!content().isHidden())
        shown[0] = artwork_;
    if (mini_ && !mini_->isHidden())
        shown[1] = &mini_->artwork();
    return shown;
}

// Watches the content page, whose size sets the layout and whose hover shows the window lights.
// The event is then passed to the base class, so nothing is swallowed here.
bool NowPlayingCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &content()) {
        switch (event->type()) {
        case QEvent::Resize:
            layoutContent();
            break;
        case QEvent::Enter:
            lights_->setShown(true);
            break;
        case QEvent::Leave:
            lights_->setShown(false);
            break;
        default:
            break;
        }
    }
    return GlassCard::eventFilter(watched, event);
}

// --- Layout.

void NowPlayingCard::requestLayout()
{
    // Counts each request, merged or not. Requests made before the event loop turns share one
    // timer: a state with a new genre asks in applyGenre() and again at the end of apply(), yet is
    // laid out once.
    ++layoutRequests_;
    if (layoutPending_)
        return;
    layoutPending_ = true;
    QPointer<NowPlayingCard> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->layoutIfNeeded();
    });
}

// A resize may already have laid the page out before the timer fires; pending is then false and
// the width matches, so nothing is done twice.
void NowPlayingCard::layoutIfNeeded()
{
    if (layoutPending_ || content().width() != laidOutWidth_)
        layoutContent();
}

// Gives the exact frame last passed to place(), not the widget's geometry, which is rounded and
// may be larger by the overhang. A view that was never placed falls back to its geometry.
QRectF NowPlayingCard::frame(const QWidget& view) const
{
    return frames_.value(&view, QRectF(view.geometry()));
}

void NowPlayingCard::place(QWidget& view, const QRectF& frame)
{
    frames_.insert(&view, frame);
    QRect rect = cardPixelFrame(frame);
    // A LayerHost reaches beyond its frame by its overhang, so the widget is made larger by that
    // much. frames_ keeps the frame without it, and the layout reckons with frames only.
    if (auto* host = qobject_cast<LayerHost*>(&view))
        rect = rect.marginsAdded(host->overhang());
    if (view.geometry() != rect)
        view.setGeometry(rect);
}

// Kept apart from layoutContent() so that a newly built banner can be placed at once. It runs from
// 114 to 12 pixels short of the right edge.
void NowPlayingCard::placeBanner()
{
    if (foundBanner_)
        place(*foundBanner_, QRectF(114, 45, content().width() - 126, 64));
}

void NowPlayingCard::layoutContent()
{
    // Cleared first, so a request raised from here on starts a new timer instead of being taken as
    // already served.
    layoutPending_ = false;
    laidOutWidth_ = content().width();
    const double w = content().width();
    const double m = w / 2;
    // Width of the text column, which starts at 122 and ends 16 pixels before the right edge. For
    // w = 360 it is 222, and 122 + 222 = 344.
    const double t = w - 138;
    // Left edge of the four buttons at the bottom right: four of 30 pixels with gaps of 2 take
    // 126, so the row ends 11 pixels from the right edge.
    const double a = w - 137;

    const QRectF picture(16, 16, 92, 92);
    place(*artwork_, picture);
    place(*skipBubble_, QRectF(picture.center().x() - 37, picture.center().y() - 23, 74, 46));
    place(*lights_, QRectF(25, 25, 52, 12));
    place(*moreButton_, QRectF(w - 42, 16, 28, 26));
    // The capsule takes its fitting width but stops at w - 50, which leaves 8 pixels before the
    // More button at w - 42. On a very narrow card its width is 0, not negative.
    place(*genreButton_, QRectF(122, 16, std::max(0.0, std::min(genreButton_->fittingWidth(), t - 34)), 26));
    place(*titleView_, QRectF(122, 49, t, 23));
    place(*subtitleLabel_, QRectF(122, 73, t, 18));

    // Text width rounded up, plus 14 for padding and 9 more when the dot shows: a text of 40.3
    // gives 41 + 14 + 9 = 64. The format label then starts at 130 + 64 = 194, 8 pixels after the
    // badge. With no source the width stays 0 and the format label takes the badge's place at 122.
    double badgeWidth = 0;
    if (state_.source) {
        const QFontMetricsF metrics(sourceBadge_->label().font());
        badgeWidth =
            std::ceil(metrics.horizontalAdvance(BadgeView::text(sourceBadge_->kind(), sourceBadge_->compact()))) + 14;
        if (!sourceBadge_->dot().isHidden())
            badgeWidth += 9;
        place(*sourceBadge_, QRectF(122, 95, badgeWidth, 17));
    }
    const QRectF songID(w - 38, 90.5, 26, 26);
    place(*songIDButton_, songID);
    // The format label and song line stop 2 pixels before the song-ID button, or use the full
    // column when it is hidden. A change of that button's visibility therefore needs a new layout.
    const double right = songIDButton_->isHidden() ? w - 16 : songID.x() - 2;
    const double formatX = state_.source ? 130 + badgeWidth : 122;
    place(*formatLabel_, QRectF(formatX, 96, std::max(right - formatX, 0.0), 15));
    place(*songLine_, QRectF(122, 95, std::max(right - 122, 0.0), 17));
    // The sonar spans the whole page and is told separately where the artwork lies and how round
    // its corners are.
    place(*sonar_, QRectF(content().rect()));
    sonar_->setArtworkRect(picture);
    sonar_->setCornerRadius(artwork_->cornerRadius());
    placeBanner();
    // The notice takes the row of the badge and format label. With w = 360 and a retry button 50
    // wide, the label is 222 - 18 - 56 = 148 wide and ends at 288, 6 pixels before the button at
    // 294. Without the button it is 204 wide and ends at 344.
    if (noticeIcon_ && !noticeIcon_->isHidden()) {
        const double k = retryButton_->isHidden() ? 0 : retryButton_->fittingWidth();
        place(*noticeIcon_, QRectF(122, 95, 14, 17));
        place(*noticeLabel_, QRectF(140, 96, std::max(0.0, t - 18 - (k > 0 ? k + 6 : 0)), 16));
        place(*retryButton_, QRectF(w - 16 - k, 93, k, 21));
    }
    // Slider and live bar share the centre line y = 132, and applyPosition() shows one or the
    // other, so switching does not shift the row.
    place(*progress_, QRectF(16, 124, w - 32, 16));
    place(*liveBar_, QRectF(16, 129, w - 32, 6));
    place(*elapsedLabel_, QRectF(16, 142, 80, 14));
    place(*remainingLabel_, QRectF(w - 96, 142, 80, 14));
    // The transport row is symmetric about the middle m, and each button is centred on y = 184
    // whatever its size. Moving one means moving its mirror image too.
    place(*favouriteButton_, QRectF(m - 169, 167, 34, 34));
    place(*previousButton_, QRectF(m - 127, 163, 42, 42));
    place(*skipBackButton_, QRectF(m - 74, 166, 36, 36));
    place(*playButton_, QRectF(m - 27, 157, 54, 54));
    place(*skipForwardButton_, QRectF(m + 38, 166, 36, 36));
    place(*nextButton_, QRectF(m + 85, 163, 42, 42));
    place(*shuffleButton_, QRectF(m + 135, 167, 34, 34));
    const QRectF airPlay(a, 221, 30, 30);
    place(*airPlayButton_, airPlay);
    airPlay_->picker().setGeometry(cardPixelFrame(airPlay));
    place(*equalizerButton_, QRectF(a + 32, 221, 30, 30));
    place(*stationsButton_, QRectF(a + 64, 221, 30, 30));
    place(*appearanceButton_, QRectF(a + 96, 221, 30, 30));
    place(*volumeLow_, QRectF(15, 225, 16, 22));
    // Ends at a - 34, 4 pixels before the right speaker symbol.
    place(*volume_, QRectF(36, 225, a - 70, 22));
    place(*volumeHigh_, QRectF(a - 30, 225, 20, 22));

    // The widths may have changed, so the labels are cut again from their full texts. The notice
    // label is null until a notice has been needed.
    for (PassiveLabel* label : {subtitleLabel_, formatLabel_, noticeLabel_})
        if (label)
            setCardLabelText(*label, label->property(cardFullTextProperty).toString());
}

// --- Palette.

QColor NowPlayingCard::warningColor(bool dark)
{
    return dark ? QColor(255, 179, 64) : QColor(199, 106, 0);
}

// The palette wins when there is one; otherwise the system colour is resolved for the appearance
// of the card's window.
QColor NowPlayingCard::labelColor(SystemColor role) const
{
    if (palette())
        return palette()->cg(role);
    return SystemColors::resolve(role, AppearanceProvider::shared().effectiveAppearance(window()));
}

// The notice's colours are chosen in updateNotice(), hence the call at the end. That call also
// sets the visibility of the badge, format label and song-ID button again.
void NowPlayingCard::recolourLabels()
{
    setCardLabelColor(*subtitleLabel_, labelColor(SystemColor::secondaryLabel));
    setCardLabelColor(*formatLabel_, labelColor(SystemColor::tertiaryLabel));
    volumeLow_->setContentTint(labelColor(SystemColor::tertiaryLabel));
    volumeHigh_->setContentTint(labelColor(SystemColor::tertiaryLabel));
    updateNotice();
}

void NowPlayingCard::apply(const ModernPalette& palette)
{
    // Comes first because applyArtworks() and recolourLabels() below read palette(), not the
    // argument, and nothing else in this method stores it.
    GlassCard::apply(palette);
    for (GlyphButton* button :
         {moreButton_, favouriteButton_, previousButton_, skipBackButton_, playButton_, skipForwardButton_, nextButton_,
          shuffleButton_, airPlayButton_, equalizerButton_, stationsButton_, appearanceButton_, songIDButton_})
        button->apply(palette);
    songLine_->setPalette(palette);
    sonar_->apply(palette);
    if (foundBanner_)
        foundBanner_->apply(palette);
    genreButton_->apply(palette);
    if (retryButton_)
        retryButton_->apply(palette);
    sourceBadge_->apply(palette);
    progress_->apply(palette);
    volume_->apply(palette);
    liveBar_->apply(palette);
    if (mini_)
        mini_->apply(palette);
    applyArtworks();
    titleView_->setTextColor(palette.label());
    recolourLabels();
}

// --- State.

void NowPlayingCard::apply(const ModernPlayerState& state, bool force)
{
    // From here on state_ is the new state, which the helpers read, while old serves only for
    // comparison. `force` treats fields as changed and also turns off animations, bounces and the
    // skip bubble, so a first fill appears at rest.
    const ModernPlayerState old = std::exchange(state_, state);
    applyTexts(old, force);
    applyGenre(old, force);
    applyArtworks();
    if (mini_)
        mini_->apply(state_, old, force);
    if (state_.source) {
        const BadgeView::Kind kind = BadgeView::Kind::source(*state_.source);
        if (sourceBadge_->kind() != kind) {
            sourceBadge_->setKind(kind);
            sourceBadge_->update();
        }
    }
    if (state_.format != old.format)
        setCardLabelText(*formatLabel_, QString::fromStdString(state_.format.value_or(std::string())));
    // Stopping or starting matters to updateNotice() because the song-ID button is hidden while
    // playback is stopped.
    const bool stoppedChanged = (state_.playback == Playback::stopped) != (old.playback == Playback::stopped);
    if (force || state_.notice != old.notice || state_.offersRetry != old.offersRetry || state_.source != old.source
        || stoppedChanged)
        updateNotice();
    applyTransport(old, force);
    // The serial tells two skips apart that agree in direction and seconds, so pressing the same
    // button twice shows the bubble twice, while reapplying one state shows nothing.
    if (!force && state_.skip && (!old.skip || old.skip->serial != state_.skip->serial))
        skipBubble_->show(state_.skip->forward, state_.skip->seconds);
    // A volume coming in during a drag is ignored, or it would move the knob under the pointer.
    // NaN and infinity become 0 and 1.4 becomes 1.
    if (!volume_->isDragging()) {
        const double level = std::isfinite(state_.volume) ? std::clamp(state_.volume, 0.0, 1.0) : 0.0;
        if (volume_->value() != level)
            volume_->setValue(level);
    }
    applyPosition();
    updateTimes();
    applySongIDButton();
    // Has to run before updateSongLine(), which asks bannerShows() and so needs the banner already
    // presented or dismissed.
    updateSongID(state_.songID, old.songID, force);
    updateSongLine(!force);
    // The elapsed time is not in this list, so a state that differs only in it costs no layout.
    if (force || state_.isLive != old.isLive || state_.source != old.source || state_.notice != old.notice
        || state_.genre != old.genre || state_.format.has_value() != old.format.has_value())
        requestLayout();
}

void NowPlayingCard::applyTexts(const ModernPlayerState& old, bool force)
{
    if (force || state_.title != old.title)
        titleView_->setText(state_.title.empty() ? QStringLiteral(" ") : QString::fromStdString(state_.title));
    if (force || state_.subtitle != old.subtitle)
        setCardLabelText(*subtitleLabel_, QString::fromStdString(state_.subtitle));
    titleView_->setScrolling(state_.playback == Playback::playing);
}

void NowPlayingCard::applyGenre(const ModernPlayerState& old, bool force)
{
    if (!force && state_.genre == old.genre)
        return;
    if (state_.genre) {
        genreButton_->setStyle(CapsuleButton::Style::chip);
        genreButton_->setTitle(QString::fromStdString(*state_.genre));
        genreButton_->setLeadingSymbol(std::nullopt);
    } else {
        genreButton_->setStyle(CapsuleButton::Style::prompt);
        genreButton_->setTitle(QStringLiteral("Pick a Genre"));
        genreButton_->setLeadingSymbol(std::string("sparkles"));
    }
    // The capsule's fitting width depends on its title and symbol, and its frame is taken from
    // that width.
    requestLayout();
}

void NowPlayingCard::applyArtworks()
{
    applyArtwork(*artwork_);
    if (mini_)
        applyArtwork(mini_->artwork());
}

void NowPlayingCard::applyArtwork(ArtworkView& picture)
{
    // The visualizer tint and darkness are part of the key, so a new palette gives the picture a
    // new key even when the stream is the same. Without a palette no key is set.
    if (const auto& colours = palette()) {
        const ArtworkPalette::Key key{state_.artworkColors, state_.genreKey, state_.source, colours->visualizerTint(),
                                      colours->isDark};
        if (picture.paletteKey() != key)
            picture.setPaletteKey(key);
    }
    if (picture.rotationInterval() != state_.visualizerInterval)
        picture.setRotationInterval(state_.visualizerInterval);
    if (picture.effect() != state_.visualizerEffect)
        picture.setEffect(state_.visualizerEffect);
    std::string caption;
    if (state_.playback != Playback::stopped) {
        if (state_.song) {
            caption = state_.song->artist ? *state_.song->artist + " \u2013 " + state_.song->title : state_.song->title;
        } else {
            // Without a song the caption joins title and subtitle with a dot and skips empty
            // parts, so a title alone gets no dangling separator. When playback is stopped the
            // caption stays empty.
            for (const std::string* part : {&state_.title, &state_.subtitle}) {
                if (part->empty())
                    continue;
                if (!caption.empty())
                    caption += " \u00B7 ";
                caption += *part;
            }
        }
    }
    if (picture.caption() != caption)
        picture.setCaption(caption);
    picture.setMode(state_.visualizer);
    const bool animating = state_.playback == Playback::playing && !state_.working;
    if (picture.isAnimating() != animating)
        picture.setAnimating(animating);
}

void NowPlayingCard::applyTransport(const ModernPlayerState& old, bool force)
{
    // Work in progress already counts as busy, so the button offers Pause as soon as loading
    // begins and not only once sound is playing.
    const bool busy = state_.playback == Playback::playing || state_.working;
    const std::string symbol = busy ? "pause.fill" : "play.fill";
    if (playButton_->symbolName() != symbol)
        playButton_->setSymbol(symbol, !force);
    playButton_->setAccessibleLabel(busy ? QStringLiteral("Pause") : QStringLiteral("Play"));
    setToolTipOnce(*playButton_, busy ? QStringLiteral("Pause (C)") : QStringLiteral("Play (X)"));
    if (playButton_->isWorking() != state_.working)
        playButton_->setWorking(state_.working);

    if (favouriteButton_->isEnabled() != state_.canFavourite)
        favouriteButton_->setEnabled(state_.canFavourite);
    if (force || state_.isFavourite != old.isFavourite) {
        const std::string heart = state_.isFavourite ? "heart.fill" : "heart";
        if (favouriteButton_->symbolName() != heart)
            favouriteButton_->setSymbol(heart, !force);
        favouriteButton_->setOn(state_.isFavourite);
        favouriteButton_->setAccessibleValue(state_.isFavourite ? 1.0 : 0.0);
        favouriteButton_->setAccessibleLabel(state_.isFavourite ? QStringLiteral("Remove from Favourites")
                                                                : QStringLiteral("Favourite"));
        // Only a change from not favourite to favourite bounces; removing one or filling the card
        // by force does not.
        if (state_.isFavourite && !old.isFavourite && !force)
            favouriteButton_->bounce();
    }
    if (shuffleButton_->isOn() != state_.shuffle) {
        shuffleButton_->setOn(state_.shuffle);
        shuffleButton_->setAccessibleValue(state_.shuffle ? 1.0 : 0.0);
    }
    for (GlyphButton* skip : {skipBackButton_, skipForwardButton_}) {
        if (skip->isEnabled() != state_.canSeek)
            skip->setEnabled(state_.canSeek);
    }
}

void NowPlayingCard::applyPosition()
{
    // A live stream that is stopped shows the ordinary slider again. The bar appears only for live
    // playback that is not stopped, and sweeps only while it plays.
    const bool live = state_.isLive && state_.playback != Playback::stopped;
    if (progress_->isHidden() != live)
        progress_->setVisible(!live);
    if (liveBar_->isHidden() == live)
        liveBar_->setVisible(live);
    const bool sweeping = state_.playback == Playback::playing && state_.isLive;
    if (liveBar_->isSweeping() != sweeping)
        liveBar_->setAnimating(sweeping);
    if (progress_->isEnabled() != state_.canSeek) {
        progress_->setEnabled(state_.canSeek);
        progress_->setAccessibleEnabled(state_.canSeek);
    }
    // While the user holds the knob the state's position is kept away from it. A state with no
    // known progress puts it at 0.
    if (!progress_->isDragging() && !scrubbing_) {
        const double position = state_.progress().value_or(0);
        if (progress_->value() != position)
            progress_->setValue(position);
    }
    if (progress_->marks() != state_.songMarks)
        progress_->setMarks(state_.songMarks);
}

void NowPlayingCard::applySongIDButton()
{
    // Stays enabled while listening even if canIdentify has turned false, so the button does not
    // go dead in the middle of an attempt.
    const bool enabled = state_.canIdentify || state_.songID.phase == Phase::listening;
    if (songIDButton_->isEnabled() == enabled)
        return;
    songIDButton_->setEnabled(enabled);
    songIDButton_->setAccessibleEnabled(enabled);
    // Changing the enabled state may touch the button's alpha, but under the banner it has to stay
    // invisible, so 0 is set again afterwards.
    if (bannerShows())
        songIDButton_->setAlpha(0);
}

void NowPlayingCard::updateNotice()
{
    const auto& notice = state_.notice;
    // Without a notice the row goes back to its usual views. The badge stays hidden while the song
    // line shows, since both start at the same place.
    if (!notice) {
        if (noticeIcon_) {
            noticeIcon_->setVisible(false);
            noticeLabel_->setVisible(false);
            retryButton_->setVisible(false);
        }
        sourceBadge_->setVisible(state_.source && !showsSongLine_);
        formatLabel_->setVisible(true);
        songIDButton_->setVisible(state_.playback != Playback::stopped);
        return;
    }
    if (!noticeIcon_)
        buildNotice();
    noticeIcon_->setVisible(true);
    noticeLabel_->setVisible(true);
    // Decides how much room layoutContent() leaves the label, which is why a layout is requested
    // at the end.
    retryButton_->setVisible(state_.offersRetry);
    sourceBadge_->setVisible(false);
    formatLabel_->setVisible(false);
    songIDButton_->setVisible(false);
    const bool problem = notice->isProblem();
    noticeIcon_->setImage(cardSymbol(problem ? "exclamationmark.triangle.fill" : "arrow.down.circle.fill", 11), true);
    const QColor warning = warningColor(palette() && palette()->isDark);
    if (problem) {
        noticeIcon_->setContentTint(warning);
        setCardLabelColor(*noticeLabel_, warning);
    } else {
        noticeIcon_->setContentTint(palette() ? palette()->accentColor() : QColor());
        setCardLabelColor(*noticeLabel_, labelColor(SystemColor::secondaryLabel));
    }
    setCardLabelText(*noticeLabel_, QString::fromStdString(notice->text));
    requestLayout();
}

void NowPlayingCard::updateTimes()
{
    const bool live = state_.isLive && state_.playback != Playback::stopped;
    // Three cases follow: live shows listening time and LIVE, an unknown duration shows dashes on
    // the right, and a known one shows both times.
    if (live) {
        elapsedLabel_->setText(QString::fromStdString(ModernPlayerState::clock(state_.elapsed)));
        remainingLabel_->setText(QStringLiteral("LIVE"));
        remainingLabel_->setAccent(true);
        setToolTipOnce(*elapsedLabel_, QStringLiteral("Listening time"));
        return;
    }
    remainingLabel_->setAccent(false);
    if (!state_.duration) {
        elapsedLabel_->setText(state_.playback == Playback::stopped
                                   ? QStringLiteral("0:00")
                                   : QString::fromStdString(ModernPlayerState::clock(state_.elapsed)));
        remainingLabel_->setText(QStringLiteral("--:--"));
        return;
    }
    const double d = *state_.duration;
    // During a scrub the time comes from the knob: 0.25 of 200 seconds gives 50 on the left and
    // either minus 150 or the full 200 on the right. The remaining time stops at 0 if elapsed runs
    // past the duration.
    const double t = scrubbing_ ? d * *scrubbing_ : state_.elapsed;
    elapsedLabel_->setText(QString::fromStdString(ModernPlayerState::clock(t)));
    const QString right =
        state_.showsRemaining
            ? QStringLiteral("-") + QString::fromStdString(ModernPlayerState::clock(std::max(d - t, 0.0)))
            : QString::fromStdString(ModernPlayerState::clock(d));
    remainingLabel_->setText(right);
    const QString tip = QStringLiteral("Click to show the time remaining");
    setToolTipOnce(*elapsedLabel_, tip);
    setToolTipOnce(*remainingLabel_, tip);
}

void NowPlayingCard::updateSongID(const ModernPlayerState::SongID& now, const ModernPlayerState::SongID& old,
                                  bool force)
{
    if (!force && now == old)
        return;
    // A forced update counts as the same attempt, so an old result does not raise the banner or
    // shake the button. Otherwise the serial separates attempts: a second `found` with a new
    // serial is presented again even though the phase is unchanged.
    const bool sameAttempt = force || (now.serial == old.serial && now.phase == old.phase);
    switch (now.phase) {
    case Phase::idle:
        songIDButton_->setListening(false);
        sonar_->stop(false);
        break;
    case Phase::listening:
        songIDButton_->setListening(true);
        // An automatic attempt shows only on the button; the sonar, the banner and the shake are
        // kept for attempts that are not automatic.
        if (!now.automatic)
            sonar_->startListening();
        break;
    case Phase::found:
        songIDButton_->setListening(false);
        sonar_->stop(!now.automatic);
        if (!now.automatic && !sameAttempt && now.song) {
            // The titles start fading out before the banner comes in over them. foundBanner()
            // builds the banner here if this is the first song found.
            coverTitles(true, true);
            foundBanner().present(*now.song);
            songIDButton_->bounce();
        }
        break;
    case Phase::noMatch:
    case Phase::unavailable:
        songIDButton_->setListening(false);
        sonar_->stop(false);
        if (!sameAttempt && !now.automatic && old.phase == Phase::listening)
            songIDButton_->shake();
        break;
    }
    // Tests the pointer, so stopping never builds a banner just to dismiss it.
    if (state_.playback == Playback::stopped && foundBanner_)
        foundBanner_->dismiss(!force);
}

void NowPlayingCard::updateSongLine(bool animated)
{
    const auto& id = state_.songID;
    std::optional<QString> text;
    SongLine::Style style = SongLine::Style::song;
    // Messages of a non-automatic attempt go before the known song. An automatic attempt changes
    // nothing here, so the song stays readable while it listens. If no case applies, text stays
    // empty and the line goes away.
    if (!id.automatic && id.phase == Phase::listening) {
        text = QStringLiteral("Listening\u2026");
        style = SongLine::Style::listening;
    } else if (!id.automatic && id.phase == Phase::noMatch) {
        text = QStringLiteral("No match. Try again in a bit");
        style = SongLine::Style::message;
    } else if (!id.automatic && id.phase == Phase::unavailable) {
        text = QStringLiteral("Song ID isn\u2019t available in this build");
        style = SongLine::Style::message;
    } else if (state_.song && state_.playback != Playback::stopped) {
        text = songText(*state_.song);
    }
    songLine_->setPlaying(state_.playback == Playback::playing && !state_.working);

    const bool noNotice = !state_.notice;
    bool wentAway = false;
    if (text) {
        // A new text is animated only when the line is already up; otherwise the fade below brings
        // the whole line in.
        songLine_->show(*text, style, animated && showsSongLine_);
        // showsSongLine_ records whether the line is up, and a notice keeps it down even when
        // there is text. If that doesn't change, the new text was all there was to do.
        if (noNotice == showsSongLine_)
            return;
        showsSongLine_ = noNotice;
        if (showsSongLine_)
            songLine_->setVisible(true);
        else
            wentAway = true;
    } else {
        if (!showsSongLine_)
            return;
        showsSongLine_ = false;
        wentAway = true;
    }
    // The badge was hidden when the line finished fading in, so it has to be visible again before
    // its alpha can be seen rising.
    if (noNotice && wentAway && state_.source)
        sourceBadge_->setVisible(true);

    const bool shows = showsSongLine_;
    const bool banner = bannerShows();
    QPointer<NowPlayingCard> self(this);
    // While the banner is up all three views go to 0, and coverTitles() restores the right ones
    // when it is dismissed. The completion compares the value it captured with the present one,
    // because a newer change may have turned the line round before this fade ended.
    fade({{songLine_, shows && !banner ? 1.0 : 0.0},
          {sourceBadge_, shows || banner ? 0.0 : 1.0},
          {formatLabel_, shows || banner ? 0.0 : 1.0}},
         animated ? cardSongLineSeconds : 0, [self, shows] {
             if (!self || self->showsSongLine_ != shows)
                 return;
             if (!shows)
                 self->songLine_->setVisible(false);
             else
                 self->sourceBadge_->setVisible(false);
         });
    requestLayout();
}

void NowPlayingCard::coverTitles(bool covered, bool animated)
{
    const double seconds = animated ? (covered ? cardCoverSeconds : cardUncoverSeconds) : 0;
    // Only alphas change here, not visibility, so covering the titles neither moves a frame nor
    // needs a layout.
    if (covered) {
        fade({{titleView_, 0},
              {subtitleLabel_, 0},
              {songLine_, 0},
              {songIDButton_, 0},
              {sourceBadge_, 0},
              {formatLabel_, 0}},
             seconds, {});
        return;
    }
    // Song line and badge with format label are opposites: whichever updateSongLine() chose last
    // comes back at 1 and the other stays at 0.
    const double line = showsSongLine_ ? 1 : 0;
    fade({{titleView_, 1},
          {subtitleLabel_, 1},
          {songLine_, line},
          {songIDButton_, songIDButton_->isEnabled() ? 1 : cardDisabledAlpha},
          {sourceBadge_, 1 - line},
          {formatLabel_, 1 - line}},
         seconds, {});
}

// --- Fades.

double NowPlayingCard::alphaOf(const QWidget& view)
{
    // A GlyphButton keeps its own alpha, so reading and writing must both go through it.
    // setAlphaOf() makes the same choice, and the two have to stay in step.
    if (const auto* button = qobject_cast<const GlyphButton*>(&view))
        return button->alpha();
    return ViewAlpha::get(view);
}

void NowPlayingCard::setAlphaOf(QWidget& view, double alpha)
{
    if (auto* button = qobject_cast<GlyphButton*>(&view))
        button->setAlpha(alpha);
    else
        ViewAlpha::set(view, alpha);
}

void NowPlayingCard::fade(const std::vector<std::pair<QWidget*, double>>& targets, double seconds,
                          std::function<void()> completion)
{
    // A view obeys the newest fade only, so it is taken out of the groups already running. Those
    // groups stay, even when left with no targets, and still run their completion at their time,
    // which is why completions check that they still apply.
    for (const auto& [view, to] : targets) {
        for (auto& group : fades_) {
            std::erase_if(group->targets, [view](const Fade::Target& target) { return target.view == view; });
        }
    }
    // Written this way, a NaN duration also ends up here. The completion runs before fade()
    // returns, so callers can't count on it coming later.
    if (!(seconds > 0)) {
        for (const auto& [view, to] : targets)
            setAlphaOf(*view, to);
        if (completion)
            completion();
        return;
    }
    auto group = std::make_unique<Fade>();
    group->start = MediaClock::shared().now();
    group->seconds = seconds;
    group->completion = std::move(completion);
    // Starts from the present alpha, so a fade reversed halfway goes on from about 0.5 instead of
    // jumping to an end value.
    for (const auto& [view, to] : targets)
        group->targets.push_back({view, alphaOf(*view), to});
    fades_.push_back(std::move(group));
    fadeLink_->setPaused(false);
}

void NowPlayingCard::stepFades(double now)
{
    // The platform's default ease in and out.
    static const TimingCurve curve(QPointF(0.42, 0), QPointF(0.58, 1));
    std::vector<std::function<void()>> completions;
    for (auto it = fades_.begin(); it != fades_.end();) {
        Fade& group = **it;
        // Clamping keeps a frame stamped slightly before the start at 0 and a late one at 1. For a
        // 0.18-second fade, 0.09 seconds in gives p = 0.5, which the symmetric curve leaves at
        // 0.5.
        const double p = std::clamp((now - group.start) / group.seconds, 0.0, 1.0);
        const double eased = curve.value(p);
        for (const Fade::Target& target : group.targets) {
            if (target.view)
                setAlphaOf(*target.view, target.from + (target.to - target.from) * eased);
        }
        if (p >= 1) {
            // Kept for after the loop: a completion may call fade(), which appends to fades_ and
            // would invalidate the iterator.
            if (group.completion)
                completions.push_back(std::move(group.completion));
            it = fades_.erase(it);
        } else {
            ++it;
        }
    }
    // The clock is paused before the completions run. One that starts a new fade wakes it again,
    // whereas pausing afterwards would leave that fade standing still.
    if (fades_.empty())
        fadeLink_->setPaused(true);
    for (auto& completion : completions)
        completion();
}

} // namespace modernui
