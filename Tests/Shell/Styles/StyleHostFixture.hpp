// A style host over the composition-root fixture, with a skin library of the test's own, quiet
// skinned windows and (where a test gives one) a private session bus.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAction>
#include <QDBusConnection>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include "AppContextTestSupport.hpp"
#include "Shell/Menus/AppMenus.hpp"
#include "Shell/Menus/MenuItem.hpp"
#include "Shell/Styles/PlayerStyleHost.hpp"
#include "Shell/Styles/SkinLibrary.hpp"
#include "Styles/SkinFixtures.hpp"
#include "Support/TempDir.hpp"

namespace stylehosttest {

namespace fs = std::filesystem;

class QuietWake final : public skinui::WakeSource {
public:
    skinui::WakeSubscription subscribe(std::function<void()>) override { return {}; }
};

struct HostFixture : appcontexttest::Fixture {
    testsupport::TempDir outside;
    testsupport::TempDir config;
    std::optional<fs::path> shipped;
    std::optional<QDBusConnection> bus;
    std::shared_ptr<shell::SkinLibrary> library;
    std::unique_ptr<shell::AppMenus> menus;
    std::unique_ptr<shell::PlayerStyleHost> host;

    HostFixture()
    {
        // The plain window's frame is saved in the per-user config folder.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path().string()));
    }
    ~HostFixture()
    {
        if (menus)
            menus->setFrontEnd(nullptr);
        host.reset();
        menus.reset();
        playbacktest::drain();
    }

    shell::PlayerStyleHost& start(shell::ShellArguments arguments = {}, bool automation = false,
                                  std::optional<shell::SkinClass> styleOverride = std::nullopt)
    {
        make();
        if (!library)
            library = std::make_shared<shell::SkinLibrary>(shipped, context->paths().appSupport / "Skins");
        shell::PlayerStyleHost::Seams seams;
        seams.library = library;
        seams.skinnedServices = {sleeper, std::make_shared<QuietWake>()};
        seams.bus = bus;
        host = std::make_unique<shell::PlayerStyleHost>(*context, std::move(arguments), automation, styleOverride,
                                                        std::move(seams));
        return *host;
    }
    // The main menu over the host, as the application delegate wires it.
    void installMenus()
    {
        menus = std::make_unique<shell::AppMenus>(*context, sleeper);
        host->setAppMenus(menus.get());
        menus->setStyles(host.get());
        menus->setFrontEnd(host.get());
        menus->installMainMenu(true);
    }
    fs::path file(const std::string& name, const std::string& bytes)
    {
        skinfixtures::write(outside / name, bytes);
        return outside / name;
    }
    // Runs the deferred steps (and the retire fade, which takes 0.2 s).
    void settle(int milliseconds = 0)
    {
        playbacktest::drain();
        if (milliseconds > 0)
            QTest::qWait(milliseconds);
        playbacktest::drain();
    }
};

// The item at the "/"-separated path of titles, or null.
inline QAction* itemAt(QMenu& menu, const std::string& path)
{
    QMenu* current = &menu;
    std::size_t start = 0;
    while (current) {
        const std::size_t slash = path.find('/', start);
        const std::string title = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        QAction* found = nullptr;
        for (QAction* item : current->actions()) {
            if (!item->isSeparator() && shell::MenuItem::title(*item) == title) {
                found = item;
                break;
            }
        }
        if (!found || slash == std::string::npos)
            return found;
        current = found->menu<QMenu*>();
        start = slash + 1;
    }
    return nullptr;
}

inline std::vector<std::string> titles(const QMenu& menu)
{
    std::vector<std::string> result;
    for (const QAction* item : menu.actions())
        result.push_back(item->isSeparator() ? "-" : shell::MenuItem::title(*item));
    return result;
}

} // namespace stylehosttest
