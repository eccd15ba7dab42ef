// The small coloured tag that names a stream's source ("YT", "SC", "MC", "FM" in compact form,
// the upper-cased source name otherwise) or marks a live stream ("LIVE" with a pulsing dot). It
// draws nothing until apply() gives it a palette, has no size of its own (its host gives it a
// frame) and never takes the mouse. While nobody can see it, its text waits for its show (or a
// paint): laying out the label's rich text loads the badge's fonts.
// Thread: main thread only.
#pragma once

#include "ModernUI/Components/Controls/AccessibleControl.hpp"
#include "ModernUI/Components/Layers/LayerHost.hpp"
#include "ModernUI/Theme/ModernPalette.hpp"
#include "ModernUI/Model/ModernPlayerState.hpp"

#include <QString>

#include <memory>
#include <optional>

namespace modernui {

class PassiveLabel;

class BadgeView final : public LayerHost, public AccessibleElement {
    Q_OBJECT
public:
    // A source, or (no source) the live mark.
    struct Kind {
        std::optional<ModernPlayerState::SourceTag> tag;

        static Kind live() { return {}; }
        static Kind source(ModernPlayerState::SourceTag source) { return {source}; }
        bool isLive() const { return !tag; }
        bool operator==(const Kind&) const = default;
    };

    explicit BadgeView(QWidget* parent = nullptr);
    ~BadgeView() override;

    const Kind& kind() const { return kind_; }
    void setKind(Kind kind);
    bool compact() const { return compact_; }
    void setCompact(bool compact);

    void apply(const ModernPalette& palette);
    const std::optional<ModernPalette>& palette() const { return palette_; }
    // Redraws text, colours and dot.
    void update();

    // The badge colour of a source, by appearance (not the source's brand colour).
    static RGB color(ModernPlayerState::SourceTag source, bool dark);
    // The live mark's colour.
    static RGB liveColor(bool dark);
    // The text the badge shows for a kind.
    static QString text(const Kind& kind, bool compact);
    // The label's rich text: `text` with 0.6 points of letter spacing after every character but
    // the last, centred.
    static QString kernedText(const QString& text);

    PassiveLabel& label() { return *label_; }
    StillLayer& background() { return *background_; }
    StillLayer& dot() { return *dot_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void layoutContent();
    void setLabelText();

    Kind kind_;
    bool compact_ = false;
    PassiveLabel* label_;
    std::shared_ptr<StillLayer> background_;
    std::shared_ptr<StillLayer> dot_;
    std::optional<ModernPalette> palette_;
    // The label's text and place wait for the show.
    bool textWaits_ = false;
};

} // namespace modernui
