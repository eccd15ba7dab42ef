// The one-line mini player shown inside the now-playing card in mini mode: a drag surface with
// its own picture area. Stand-in until the mini player is built: it carries only the artwork.
// Thread: main thread only.
#pragma once

#include "ModernUI/Components/DragSurface.hpp"
#include "ModernUI/ModernPalette.hpp"

namespace modernui {

class ArtworkView;

class MiniPlayerView : public DragSurface {
    Q_OBJECT
public:
    static constexpr double height = 56;

    explicit MiniPlayerView(QWidget* parent = nullptr);
    ~MiniPlayerView() override;

    ArtworkView& artwork() { return *artwork_; }
    const ArtworkView& artwork() const { return *artwork_; }

    void apply(const ModernPalette& palette);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ArtworkView* artwork_ = nullptr;
};

} // namespace modernui
