// Speaks the modern sliders' value texts over AT-SPI. Qt 6.4's AT-SPI bridge publishes a slider's
// number but not the text of QAccessible::Value, so a screen reader would say "0.62" where the
// equalizer shows "+3.0 dB". This stands in front of the bridge's object tree on the bridge's own
// D-Bus connection and, for every slider made by AccessibleControl, answers the object attribute
// "valuetext" (what Orca speaks) and the Value interface's Text property (AT-SPI 2.46) with the
// slider's value text; every other message goes to Qt's bridge unchanged. Where the bridge is not
// there (no AT-SPI bus, another platform plugin) it does nothing.
// Thread: main thread only.
#pragma once

namespace modernui {

class AtSpiValueText {
public:
    // Stands in front of the bridge now when it is up, else once accessibility becomes active.
    // Idempotent.
    static void install();
    // Whether it stands in front of the bridge now.
    static bool isActive();
};

} // namespace modernui
