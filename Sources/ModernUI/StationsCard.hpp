// The stations panel card. Stand-in until the card is built: a glass card of its natural height
// with its title. Thread: main thread only.
#pragma once

#include "ModernUI/Components/GlassCard.hpp"

namespace modernui {

class PassiveLabel;

class StationsCard : public GlassCard {
    Q_OBJECT
public:
    static constexpr double fullHeight = 312;

    explicit StationsCard(QWidget* parent = nullptr);
    ~StationsCard() override;

    void apply(const ModernPalette& palette) override;

private:
    PassiveLabel* title_ = nullptr;
};

} // namespace modernui
