/*
 * Checks how log lines are formatted, how levels become syslog priorities, when private values are
 * hidden and how an observer receives lines. The logger holds process-wide state, which shapes the
 * tests: redaction is tried in child processes, and the test that installs an observer also
 * removes it.
 */
#include "Core/Log.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>
#include <syslog.h>

TEST(Log, LinesCarrySubsystemAndCategory)
{
    EXPECT_EQ(core::Log::formatLine("feed", "refreshed 3 streams"), "[app.vardle:feed] refreshed 3 streams");
    EXPECT_EQ(core::Log::logger("engine").category(), "engine");
}

TEST(Log, LevelsMapToSyslogPriorities)
{
    using core::LogLevel;
    EXPECT_EQ(core::Log::syslogPriority(LogLevel::debug), LOG_DEBUG);
    EXPECT_EQ(core::Log::syslogPriority(LogLevel::info), LOG_INFO);
    EXPECT_EQ(core::Log::syslogPriority(LogLevel::notice), LOG_NOTICE);
    EXPECT_EQ(core::Log::syslogPriority(LogLevel::error), LOG_ERR);
    EXPECT_EQ(core::Log::syslogPriority(LogLevel::fault), LOG_CRIT);
}

TEST(Log, WritingNeverFailsWithoutASyslogDaemon)
{
    // Nothing is asserted; the test passes if the calls return.
    const auto log = core::Log::logger("app");
    log.debug("d");
    // If the message were handed to syslog as its format, %s and %n would be read as conversions
    // with no arguments behind them.
    log.info("format characters stay literal: %s %n");
    // The explicit length, 8 + 1 + 3 = 12, keeps the nul and the text after it in the view.
    log.fault(std::string_view("embedded\0nul", 12));
}

struct PrivateCase {
    const char* value; // nullptr: unset
    const char* expected;
};

// The setting is read once per process, so each case runs in a fresh process.
TEST(LogDeathTest, PrivateValuesAreRedactedUnlessEnabled)
{
    // This style runs the test binary again for each child, so the setting hasn't been read yet
    // when the child changes the variable.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const PrivateCase cases[] = {
        {nullptr, "<private>"}, {"1", "secret"}, {"0", "<private>"}, {"true", "<private>"}, {"", "<private>"}};
    for (const auto& c : cases) {
        // The child reports its result through the exit status, since a failed expectation inside
        // it wouldn't reach the parent.
        EXPECT_EXIT(
            {
                if (c.value)
                    setenv("VARDLE_LOG_PRIVATE", c.value, 1);
                else
                    unsetenv("VARDLE_LOG_PRIVATE");
                std::_Exit(core::Log::priv("secret") == c.expected ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << (c.value ? c.value : "(unset)");
    }
    EXPECT_EQ(core::Log::pub("shown"), "shown");
}

TEST(Log, ObserverSeesEachLineWithItsCategory)
{
    std::vector<std::string> seen;
    core::Log::setObserver([&](std::string_view category, core::LogLevel level, std::string_view message) {
        if (level == core::LogLevel::info)
            seen.push_back(std::string(category) + ": " + std::string(message));
    });
    core::Log::logger("player").info("audio output suspended");
    // The observer refers to the local vector, so it must be removed before that goes out of
    // scope. The line logged next shows that delivery has stopped.
    core::Log::setObserver({});
    core::Log::logger("player").info("not seen");
    EXPECT_EQ(seen, std::vector<std::string>{"player: audio output suspended"});
}
