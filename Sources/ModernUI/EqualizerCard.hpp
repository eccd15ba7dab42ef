// The equalizer panel card. Stand-in until the card is built: a glass card of its natural height
// with its title. Thread: main thread only.
#pragma once

#include "ModernUI/Components/GlassCard.hpp"

namespace modernui {

class PassiveLabel;

class EqualizerCard : public GlassCard {
    Q_OBJECT
public:
    static constexpr double fullHeight = 216;

    explicit EqualizerCard(QWidget* parent = nullptr);
    ~EqualizerCard() override;

    void apply(const ModernPalette& palette) override;

private:
    PassiveLabel* title_ = nullptr;
};

} // namespace modernui
