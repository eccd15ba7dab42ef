#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <vector>

#include <QFontDatabase>
#include <QStringList>

#include "Shell/App/FontWarmUp.hpp"

using namespace std::chrono_literals;

// Every order the launch paths call them in ends: a thread that never heard of the application
// object, or heard twice, is still waited for, and Qt's font database is whole afterwards.
TEST(FontWarmUp, EveryOrderOfCallsEndsWithTheDatabaseWhole)
{
    using Step = void (*)();
    const Step start = shell::FontWarmUp::start;
    const Step made = shell::FontWarmUp::applicationMade;
    const Step wait = shell::FontWarmUp::wait;
    const QStringList families = QFontDatabase::families();
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"start, wait", {start, wait}},
        {"start, made, wait", {start, made, wait}},
        {"made without a start", {made, wait}},
        {"wait without a start", {wait}},
        {"start twice", {start, start, made, wait}},
        {"made twice", {start, made, made, wait}},
        {"again after a wait", {start, made, wait, start, made, wait}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = std::async(std::launch::async, [&c] {
            for (Step step : c.steps)
                step();
        });
        // The deadline only ends a hung wait.
        ASSERT_EQ(run.wait_for(30s), std::future_status::ready);
        EXPECT_EQ(QFontDatabase::families(), families);
    }
}
