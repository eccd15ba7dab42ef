// The now-playing glass card, the modern window's main control surface: the visualiser picture,
// the genre chip, title and subtitle, source badge and stream format, notices with Retry, the
// position slider (a live bar for live streams) with its two time labels, the transport row, the
// volume slider, the sound-output button, the panel toggles, the appearance button and song
// identification (button, song line, sonar and found banner). Its second page is the mini player.
//
// The card never acts on the player: every user action is a ModernEvent for `onEvent` or one of
// the plain callbacks the controller handles (panels, appearance popover, mini mode). States come
// in through apply(state, force) and palettes through apply(palette); a push equal in a field to
// the last one leaves what that field drives alone, and a forced push redraws everything but skips
// the one-off effects (bounces, shakes, the skip bubble, the found banner).
//
// Layout is in `content` coordinates and runs when content is resized or a requested layout comes
// due (layoutIfNeeded() runs it at once). Fades run on the card's own display link on
// MediaClock::shared(), paused while nothing fades.
// Thread: main thread only.
#pragma once

#include "ModernUI/Components/Platform/AirPlayRoute.hpp"
#include "ModernUI/Components/Layers/SymbolImages.hpp"
#include "ModernUI/Components/Chrome/GlassCard.hpp"
#include "ModernUI/Components/Controls/ModernSlider.hpp"
#include "ModernUI/Model/ModernEvent.hpp"
#include "ModernUI/Model/ModernPanel.hpp"
#include "ModernUI/Model/ModernPlayerState.hpp"

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QRectF>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace modernui {

class ArtworkView;
class BadgeView;
class CapsuleButton;
class FoundBanner;
class FrameClock;
class GlyphButton;
class LiveBar;
class MarqueeView;
class MiniPlayerView;
class PassiveImageView;
class PassiveLabel;
class SkipBubble;
class SongLine;
class SonarView;
class TimeLabel;
class WindowLights;

class NowPlayingCard : public GlassCard {
    Q_OBJECT
public:
    static constexpr double fullHeight = 262;

    // `route` none: the platform's output watch.
    explicit NowPlayingCard(QWidget* parent = nullptr, std::unique_ptr<OutputRouteSource> route = nullptr);
    ~NowPlayingCard() override;

    std::function<void(const ModernEvent&)> onEvent;
    std::function<void(ModernPanel)> onPanelButton;
    std::function<void(QWidget*)> onAppearanceButton;
    std::function<void()> onMiniButton;

    void apply(const ModernPlayerState& state, bool force);
    void apply(const ModernPalette& palette) override;

    // The on state of the equalizer or stations button; the same state again does nothing.
    void setPanelOpen(ModernPanel panel, bool open);
    bool isPanelOpen(ModernPanel panel) const;

    // The pictures on screen: the card's unless its content is hidden, then the mini player's
    // unless it is hidden.
    std::vector<ArtworkView*> shownArtworks() const;
    // The same in order, a missing one as nullptr: the display link's tick walks it without a list.
    std::array<ArtworkView*, 2> shownArtworkPair() const;

    // The desktop's sound settings, tried in order when the output route cannot be presented:
    // each is a program looked up on PATH with its arguments, started detached without a shell.
    static const std::vector<QStringList>& soundSettingsCommands();
    // Starts the first of soundSettingsCommands() found on PATH; false when none is.
    static bool openSoundSettings();

    // The warning colour of problem notices in a light or dark palette.
    static QColor warningColor(bool dark);

    // Runs a requested layout now.
    void layoutIfNeeded();
    // How many layouts were requested (for the benchmark and tests).
    int layoutRequests() const { return layoutRequests_; }
    // A subview's frame in `content` as last laid out (without its widget's overhang).
    QRectF frame(const QWidget& view) const;

    const ModernPlayerState& state() const { return state_; }
    bool showsSongLine() const { return showsSongLine_; }
    const std::optional<double>& scrubbing() const { return scrubbing_; }
    // Whether a fade of the card's views runs.
    bool isFading() const { return !fades_.empty(); }
    FrameClock& fadeLink() const { return *fadeLink_; }

    // The symbols a card's construction draws (its capsule's, its buttons', the volume's and the
    // song line's) at the primary screen's scale: SymbolImages can draw them ahead on a thread.
    static std::vector<SymbolImages::Request> launchSymbols();

    // The mini player's strip is built on first use: most windows never show it.
    MiniPlayerView& mini();
    MiniPlayerView* builtMini() const { return mini_; }
    ArtworkView& artwork() { return *artwork_; }
    const ArtworkView& artwork() const { return *artwork_; }
    WindowLights& lights() const { return *lights_; }
    CapsuleButton& genreButton() const { return *genreButton_; }
    GlyphButton& moreButton() const { return *moreButton_; }
    MarqueeView& titleView() const { return *titleView_; }
    PassiveLabel& subtitleLabel() const { return *subtitleLabel_; }
    BadgeView& sourceBadge() const { return *sourceBadge_; }
    PassiveLabel& formatLabel() const { return *formatLabel_; }
    // The notice's row (its symbol, its text and the Retry capsule) is built when a notice first
    // comes, or by a non-const reader.
    PassiveImageView& noticeIcon();
    PassiveLabel& noticeLabel();
    CapsuleButton& retryButton();
    CapsuleButton* builtRetryButton() const { return retryButton_; }
    ModernSlider& progress() const { return *progress_; }
    LiveBar& liveBar() const { return *liveBar_; }
    TimeLabel& elapsedLabel() const { return *elapsedLabel_; }
    TimeLabel& remainingLabel() const { return *remainingLabel_; }
    GlyphButton& favouriteButton() const { return *favouriteButton_; }
    GlyphButton& previousButton() const { return *previousButton_; }
    GlyphButton& playButton() const { return *playButton_; }
    GlyphButton& nextButton() const { return *nextButton_; }
    GlyphButton& skipBackButton() const { return *skipBackButton_; }
    GlyphButton& skipForwardButton() const { return *skipForwardButton_; }
    SkipBubble& skipBubble() const { return *skipBubble_; }
    GlyphButton& shuffleButton() const { return *shuffleButton_; }
    PassiveImageView& volumeLow() const { return *volumeLow_; }
    ModernSlider& volume() const { return *volume_; }
    PassiveImageView& volumeHigh() const { return *volumeHigh_; }
    GlyphButton& airPlayButton() const { return *airPlayButton_; }
    AirPlayRoute& airPlay() const { return *airPlay_; }
    GlyphButton& equalizerButton() const { return *equalizerButton_; }
    GlyphButton& stationsButton() const { return *stationsButton_; }
    GlyphButton& appearanceButton() const { return *appearanceButton_; }
    GlyphButton& songIDButton() const { return *songIDButton_; }
    SongLine& songLine() const { return *songLine_; }
    SonarView& sonar() const { return *sonar_; }
    // The found banner is built when a song is first found, or by a non-const reader.
    FoundBanner& foundBanner();
    FoundBanner* builtBanner() const { return foundBanner_; }
    bool bannerShows() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Fade;

    void build();
    void wire();
    void addSubviews();
    void buildMini();
    void buildNotice();
    void buildBanner();
    // Puts a view built after the others into the card's page, hidden, under `above` (on top when null).
    void addLateSubview(QWidget& view, QWidget* above);
    void placeBanner();
    void layoutContent();
    void requestLayout();
    void place(QWidget& view, const QRectF& frame);
    void emitEvent(const ModernEvent& event);
    void artworkClicked(ArtworkView& picture);
    void airPlayPressed();
    void scrubbed(double value, ModernSlider::Phase phase);

    void applyTexts(const ModernPlayerState& old, bool force);
    void applyGenre(const ModernPlayerState& old, bool force);
    void applyArtworks();
    void applyArtwork(ArtworkView& picture);
    void applyTransport(const ModernPlayerState& old, bool force);
    void applyPosition();
    void applySongIDButton();
    void updateNotice();
    void updateTimes();
    void updateSongID(const ModernPlayerState::SongID& now, const ModernPlayerState::SongID& old, bool force);
    void updateSongLine(bool animated);
    void coverTitles(bool covered, bool animated);
    void recolourLabels();
    QColor labelColor(SystemColor role) const;

    // One group of alpha fades; a view in a newer group leaves the older one.
    void fade(const std::vector<std::pair<QWidget*, double>>& targets, double seconds,
              std::function<void()> completion);
    void stepFades(double now);
    static double alphaOf(const QWidget& view);
    static void setAlphaOf(QWidget& view, double alpha);

    MiniPlayerView* mini_ = nullptr;
    ArtworkView* artwork_ = nullptr;
    WindowLights* lights_ = nullptr;
    CapsuleButton* genreButton_ = nullptr;
    GlyphButton* moreButton_ = nullptr;
    MarqueeView* titleView_ = nullptr;
    PassiveLabel* subtitleLabel_ = nullptr;
    BadgeView* sourceBadge_ = nullptr;
    PassiveLabel* formatLabel_ = nullptr;
    PassiveImageView* noticeIcon_ = nullptr;
    PassiveLabel* noticeLabel_ = nullptr;
    CapsuleButton* retryButton_ = nullptr;
    ModernSlider* progress_ = nullptr;
    LiveBar* liveBar_ = nullptr;
    TimeLabel* elapsedLabel_ = nullptr;
    TimeLabel* remainingLabel_ = nullptr;
    GlyphButton* favouriteButton_ = nullptr;
    GlyphButton* previousButton_ = nullptr;
    GlyphButton* playButton_ = nullptr;
    GlyphButton* nextButton_ = nullptr;
    GlyphButton* skipBackButton_ = nullptr;
    GlyphButton* skipForwardButton_ = nullptr;
    SkipBubble* skipBubble_ = nullptr;
    GlyphButton* shuffleButton_ = nullptr;
    PassiveImageView* volumeLow_ = nullptr;
    ModernSlider* volume_ = nullptr;
    PassiveImageView* volumeHigh_ = nullptr;
    GlyphButton* airPlayButton_ = nullptr;
    std::unique_ptr<AirPlayRoute> airPlay_;
    GlyphButton* equalizerButton_ = nullptr;
    GlyphButton* stationsButton_ = nullptr;
    GlyphButton* appearanceButton_ = nullptr;
    GlyphButton* songIDButton_ = nullptr;
    SongLine* songLine_ = nullptr;
    SonarView* sonar_ = nullptr;
    FoundBanner* foundBanner_ = nullptr;

    bool showsSongLine_ = false;
    ModernPlayerState state_;
    std::optional<double> scrubbing_;
    bool layoutPending_ = false;
    int layoutRequests_ = 0;
    int laidOutWidth_ = -1;
    QHash<const QWidget*, QRectF> frames_;
    std::vector<std::unique_ptr<Fade>> fades_;
    std::unique_ptr<FrameClock> fadeLink_;
};

} // namespace modernui
