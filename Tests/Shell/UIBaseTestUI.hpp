// A player UI over the base alone, standing in for the skinned and modern UIs in tests: it records
// renders, debug-state publications, pre-resolves and the context actions it is asked to run.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "Shell/FrontEnd/PlayerUIBase.hpp"

namespace uibasetest {

class TestUI final : public shell::PlayerUIBase {
public:
    using shell::PlayerUIBase::PlayerUIBase;

    QWidget* window = nullptr;
    int renders = 0;
    int publishes = 0;
    int toggles = 0;
    std::vector<catalog::GenreID> preresolved;
    std::vector<std::string> viewTitles;

    QWidget* sheetWindow() const override { return window; }
    void render(const std::optional<playback::PlayerSnapshot>&) override { ++renders; }
    void publishDebugState() override { ++publishes; }
    void contextTogglePlay(QAction* sender) override
    {
        ++toggles;
        shell::PlayerUIBase::contextTogglePlay(sender);
    }
    std::vector<QAction*> viewItems(QMenu& parent) override
    {
        std::vector<QAction*> items;
        for (const std::string& title : viewTitles)
            items.push_back(new QAction(QString::fromStdString(title), &parent));
        return items;
    }

    QWidget* mainWindow() const override { return window; }
    void show(bool) override { }
    void loadSkinFiles(const std::vector<std::string>&, const std::string&) override { }
    void automationPress(core::AutomationScript::Control) override { }
    void automationSetVolume(double) override { }
    std::expected<void, std::string> snapshot(const std::filesystem::path&) override
    {
        return std::unexpected(std::string("no picture in tests"));
    }
    QCoro::Task<StepResult> perform(shell::ShellAutomationScript::SkinStep step) override
    {
        auto result = co_await performMenuStep(std::move(step));
        co_return result.value_or(StepResult{false, "not a menu step"});
    }
    nlohmann::json automationReport() const override { return menuReport(); }
    void automationDidFinish() override { cancelMenuTracking(); }

protected:
    void preresolve(const catalog::GenreID& genre) override { preresolved.push_back(genre); }
};

// Performs the steps in order and gives their results. Each step and its task are locals: GCC 12
// destroys a non-trivial temporary inside a co_await expression twice.
inline QCoro::Task<std::vector<shell::PlayerUIBase::StepResult>>
performSteps(shell::PlayerUIBase& ui, std::vector<shell::ShellAutomationScript::SkinStep> steps)
{
    std::vector<shell::PlayerUIBase::StepResult> results;
    for (auto& step : steps) {
        auto task = ui.perform(std::move(step));
        results.push_back(co_await std::move(task));
    }
    co_return results;
}

// Runs a scenario to its end; a scenario still running after `limit` fails the test and has its
// menus closed, so a stuck menu loop cannot hang the run.
template <typename T>
T runScenario(shell::PlayerUIBase& ui, QCoro::Task<T>&& task,
              std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&ui] {
        ADD_FAILURE() << "the scenario did not finish in time";
        ui.cancelMenuTracking();
    });
    guard.start(limit);
    return QCoro::waitFor(std::move(task));
}

} // namespace uibasetest
