/*
 * Compares the tray icon pixel by pixel with the glyph it should show, before, during and after a
 * pending update. A fake updater holds one flag, and its onChange callback tells the menus to look
 * again. Each step then reads the icon and tooltip back from the real QSystemTrayIcon.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include <QIcon>
#include <QImage>
#include <QSystemTrayIcon>

#include "AppContextTestSupport.hpp"
#include "ModernUI/Components/Layers/QuillGlyph.hpp"
#include "ModernUI/Components/Platform/AppearanceProvider.hpp"
#include "Shell/App/AppUpdater.hpp"
#include "Shell/Menus/AppMenus.hpp"

namespace QuillGlyph = modernui::QuillGlyph;

namespace {

struct TrayGlyphUpdater final : shell::AppUpdater {
    // One flag drives both answers, so a version is pending exactly when attention is needed.
    bool attention = false;
    std::optional<std::string> pendingVersion() const override
    {
        return attention ? std::optional<std::string>("2.1") : std::nullopt;
    }
    bool needsAttention() const override { return attention; }
    void checkForUpdates() override { }
};

QImage trayGlyphPixels(const QSystemTrayIcon& tray, QSize size)
{
    // The ratio 1.0 keeps the result at the requested pixel size on any screen, and the shared
    // format matters because QImage equality also compares formats.
    return tray.icon().pixmap(size, 1.0).toImage().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// The representation in the colour the desktop's appearance gives a template.
QImage trayGlyphExpected(const QuillGlyph::Image& image)
{
    return image.icon(modernui::AppearanceProvider::shared().desktopAppearance(nullptr))
        .pixmap(image.representations[0].size(), 1.0)
        .toImage()
        .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

} // namespace

TEST(TrayGlyph, TheTrayShowsTheMascotAndTheDotWhileAnUpdateIsReady)
{
    appcontexttest::Fixture f;
    auto menus = std::make_unique<shell::AppMenus>(f.make(), f.sleeper);
    TrayGlyphUpdater updater;
    menus->setUpdater(&updater);
    menus->setStatusItemShown(true);
    QSystemTrayIcon* tray = menus->statusItem();
    ASSERT_NE(tray, nullptr);

    const QImage plain = trayGlyphPixels(*tray, QSize(16, 16));
    ASSERT_EQ(plain.size(), QSize(16, 16));
    EXPECT_EQ(plain, trayGlyphExpected(QuillGlyph::menuBar()));
    // The raw drawing is compared only under a light appearance; under a dark one the icon is
    // tinted differently.
    if (!isDark(modernui::AppearanceProvider::shared().desktopAppearance(nullptr))) {
        EXPECT_EQ(plain, QuillGlyph::menuBar().representations[0]);
    }
    EXPECT_TRUE(tray->icon().isMask());
    EXPECT_EQ(tray->toolTip(), "Quillbox");

    updater.attention = true;
    // The test never sets this callback itself, so finding it set shows that the menus have hooked
    // themselves up.
    ASSERT_TRUE(updater.onChange);
    updater.onChange();
    const QImage dotted = trayGlyphPixels(*tray, QSize(20, 16));
    ASSERT_EQ(dotted.size(), QSize(20, 16));
    EXPECT_EQ(dotted, trayGlyphExpected(QuillGlyph::menuBarWithDot()));
    // The dotted image is 20 pixels wide instead of 16, and this point lies in the added strip at
    // the top right.
    EXPECT_EQ(dotted.pixelColor(18, 1).alpha(), 255); // the dot
    EXPECT_EQ(tray->toolTip(), "Quillbox: an update is ready");

    updater.attention = false;
    updater.onChange();
    EXPECT_EQ(trayGlyphPixels(*tray, QSize(16, 16)), plain);
    EXPECT_EQ(tray->toolTip(), "Quillbox");
    // The updater was declared after the menus and would be destroyed first, so the menus, which
    // were given its address, are released here by hand.
    menus.reset();
}
