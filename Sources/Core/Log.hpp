// System-log loggers by category (syslog), with private values redacted unless VARDLE_LOG_PRIVATE=1.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace core {

enum class LogLevel { debug, info, notice, error, fault };

// A cheap value: one category under the subsystem "app.vardle".
class Logger {
public:
    explicit Logger(std::string category);

    const std::string& category() const { return category_; }

    void debug(std::string_view message) const { write(LogLevel::debug, message); }
    void info(std::string_view message) const { write(LogLevel::info, message); }
    void notice(std::string_view message) const { write(LogLevel::notice, message); }
    void error(std::string_view message) const { write(LogLevel::error, message); }
    void fault(std::string_view message) const { write(LogLevel::fault, message); }

    void write(LogLevel level, std::string_view message) const;

private:
    std::string category_;
};

namespace Log {

Logger logger(std::string category);

// Marks a value private: "<private>" in the log unless VARDLE_LOG_PRIVATE=1.
std::string priv(std::string_view value);

// Values that are safe to show are written as they are; this only documents the intent.
inline std::string pub(std::string_view value)
{
    return std::string(value);
}

// True when private values are written in the clear (read once per process).
bool privateValuesShown();

// The text handed to syslog: "[app.vardle:<category>] <message>".
std::string formatLine(std::string_view category, std::string_view message);

// The syslog priority of a level (fault is LOG_CRIT).
int syslogPriority(LogLevel level);

// For tests: every line written is also handed to the observer, on the writing thread, besides
// going to syslog. Process-wide; an empty function removes it.
using Observer = std::function<void(std::string_view category, LogLevel level, std::string_view message)>;
void setObserver(Observer observer);

} // namespace Log
} // namespace core
