// Reduce Motion and the automatic appearance from a fake desktop portal on a private bus.
#include "ModernUI/Motion/PortalSettings.hpp"

#include "FakePortal.hpp"
#include "ModernUI/Components/Platform/AppearanceProvider.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"
#include "Support/Bus/PrivateBus.hpp"
#include "Support/FreshProcessProbe.hpp"

#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace modernui {

namespace {

const QString portalInterfaceNameSpace = QStringLiteral("org.gnome.desktop.interface");
const QString portalAppearanceNameSpace = QStringLiteral("org.freedesktop.appearance");

class PortalSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!bus_.ok())
            GTEST_SKIP() << bus_.skipReason().toStdString();
        MotionPreference::setOverride(std::nullopt);
    }
    void TearDown() override
    {
        // Back to a bus without this portal: nothing known, fallbacks hold.
        PortalSettings::shared().setFirstReadTimeout(PortalSettings::defaultFirstReadTimeout);
        PortalSettings::shared().useBus(QDBusConnection(QStringLiteral("no-bus")));
    }

    bool start()
    {
        if (!portal_.publish(bus_.connect()))
            return false;
        PortalSettings::shared().useBus(bus_.connect());
        return true;
    }

    testsupport::PrivateBus bus_;
    testsupport::FakePortal portal_;
};

} // namespace

TEST_F(PortalSettingsTest, DisabledAnimationsMeanReduceMotionAndChangesAreFollowed)
{
    portal_.set(portalInterfaceNameSpace, "enable-animations", false);
    ASSERT_TRUE(start());
    int notified = 0;
    QObject context;
    MotionPreference::onChange(&context, [&] { ++notified; });
    ASSERT_TRUE(testsupport::pumpUntil([] { return MotionPreference::reduceMotion(); }, 5000));
    EXPECT_EQ(notified, 1);

    portal_.change(portalInterfaceNameSpace, "enable-animations", true);
    ASSERT_TRUE(testsupport::pumpUntil([] { return !MotionPreference::reduceMotion(); }, 5000));
    EXPECT_EQ(notified, 2);

    // The override wins over the portal.
    MotionPreference::setOverride(true);
    EXPECT_TRUE(MotionPreference::reduceMotion());
    MotionPreference::setOverride(std::nullopt);
    EXPECT_FALSE(MotionPreference::reduceMotion());
}

TEST_F(PortalSettingsTest, DarkColorSchemeMakesAWindowWithoutAChoiceDark)
{
    QWidget window;
    window.setPalette(QPalette(Qt::white)); // the palette alone would say light
    AppearanceProvider& provider = AppearanceProvider::shared();
    provider.watch(&window);
    ASSERT_EQ(provider.effectiveAppearance(&window), SystemAppearance::light);
    QWidget* changedWindow = nullptr;
    QObject::connect(&provider, &AppearanceProvider::appearanceChanged, &window,
                     [&](QWidget* w, SystemAppearance) { changedWindow = w; });

    portal_.set(portalAppearanceNameSpace, "color-scheme", QVariant::fromValue(uint(1)));
    ASSERT_TRUE(start());
    ASSERT_TRUE(
        testsupport::pumpUntil([&] { return provider.effectiveAppearance(&window) == SystemAppearance::dark; }, 5000));
    EXPECT_EQ(changedWindow, &window);

    // A window's own choice wins; automatic follows the desktop again.
    provider.setAppearance(&window, ModernAppearance::light);
    EXPECT_EQ(provider.effectiveAppearance(&window), SystemAppearance::light);
    provider.setAppearance(&window, ModernAppearance::automatic);
    EXPECT_EQ(provider.effectiveAppearance(&window), SystemAppearance::dark);

    portal_.change(portalAppearanceNameSpace, "color-scheme", QVariant::fromValue(uint(2)));
    ASSERT_TRUE(
        testsupport::pumpUntil([&] { return provider.effectiveAppearance(&window) == SystemAppearance::light; }, 5000));
}

TEST_F(PortalSettingsTest, SettlingWaitsOnlyUntilTheFirstReadTimesOutAndTheLateAnswerIsAChange)
{
    portal_.set(portalInterfaceNameSpace, "enable-animations", false);
    portal_.set(portalAppearanceNameSpace, "color-scheme", QVariant::fromValue(uint(1)));
    ASSERT_TRUE(portal_.publish(bus_.connect()));
    MotionPreference::shared();
    AppearanceProvider::shared();
    PortalSettings& portal = PortalSettings::shared();
    portal.setFirstReadTimeout(std::chrono::milliseconds(50));
    portal.useBus(bus_.connect());
    // This portal answers on this thread, which cannot serve it while it waits: the first reads
    // time out, and settle() returns with nothing known.
    portal.settle();
    EXPECT_FALSE(MotionPreference::reduceMotion());
    EXPECT_FALSE(portal.value(portalAppearanceNameSpace, "color-scheme"));
    int notified = 0;
    QObject context;
    MotionPreference::onChange(&context, [&] { ++notified; });
    // The reads sent again with the long time-out bring the answers, as changes.
    ASSERT_TRUE(testsupport::pumpUntil([] { return MotionPreference::reduceMotion(); }, 30000));
    EXPECT_EQ(notified, 1);
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return portal.value(portalAppearanceNameSpace, "color-scheme").has_value(); }, 30000));
    portal.settle(); // nothing left to wait for
}

TEST(SilentPortal, BothSettingsAreAskedInOneRoundAndWaitedForOnce)
{
    // A portal that takes Read and never answers; the program's first use of both settings runs
    // in a process of its own, so that no earlier test has read them already.
    testsupport::PrivateBus bus;
    if (!bus.ok())
        GTEST_SKIP() << bus.skipReason().toStdString();
    testsupport::FakePortal portal;
    portal.silence();
    ASSERT_TRUE(portal.publish(bus.connect()));
    testsupport::expectFreshProcessPasses(
        "SilentPortalProbe.*",
        {{"VARDLE_TEST_SILENT_PORTAL", "1"}, {"DBUS_SESSION_BUS_ADDRESS", bus.address().toStdString()}});
    // Both first reads reached the portal (they are served here only now).
    const auto asked = [&](const PortalSettings::Setting& setting) {
        return std::count(portal.asked().begin(), portal.asked().end(),
                          std::pair(QString::fromLatin1(setting.nameSpace), QString::fromLatin1(setting.key)))
               > 0;
    };
    EXPECT_TRUE(testsupport::pumpUntil(
        [&] { return asked(PortalSettings::colorScheme) && asked(PortalSettings::enableAnimations); }, 20000));
}

TEST(SilentPortalProbe, TheWindowsFirstUseWaitsOnceForBothSettings)
{
    if (qEnvironmentVariableIsEmpty("VARDLE_TEST_SILENT_PORTAL"))
        GTEST_SKIP() << "runs only in the probe process";
    PortalSettings& portal = PortalSettings::shared();
    ASSERT_EQ(portal.firstReadTimeout(), PortalSettings::defaultFirstReadTimeout);
    // What the modern window's construction and the tray read first, in their order.
    QWidget window;
    AppearanceProvider::shared().watch(&window);
    AppearanceProvider::shared().effectiveAppearance(&window);
    MotionPreference::reduceMotion();
    portal.settle();
    EXPECT_EQ(portal.settleWaits(), 1) << "one wait under one deadline, not one per setting";
    EXPECT_FALSE(portal.value(portalAppearanceNameSpace, "color-scheme"));
    EXPECT_FALSE(portal.value(portalInterfaceNameSpace, "enable-animations"));
    EXPECT_FALSE(MotionPreference::reduceMotion()) << "the fallback holds";
}

TEST(PortalFallback, NoPortalMeansMotionAndThePaletteDecides)
{
    PortalSettings::shared().useBus(QDBusConnection(QStringLiteral("no-bus")));
    PortalSettings::shared().settle(); // no bus: nothing to wait for
    MotionPreference::setOverride(std::nullopt);
    EXPECT_FALSE(MotionPreference::reduceMotion());
    QWidget window;
    window.setPalette(QPalette(QColor(30, 30, 32)));
    EXPECT_EQ(AppearanceProvider::shared().effectiveAppearance(&window), SystemAppearance::dark);
    window.setPalette(QPalette(QColor(236, 236, 236)));
    EXPECT_EQ(AppearanceProvider::shared().effectiveAppearance(&window), SystemAppearance::light);
}

} // namespace modernui
