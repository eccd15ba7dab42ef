/*
 * Turns a category and a message into one syslog line and shows the same message to an optional
 * process-wide observer. Logger::write opens the system log on first use, builds the line with
 * Log::formatLine, maps the level to a priority and then calls the observer on the same thread.
 * The observer is shared state guarded by a mutex, while each Logger holds only its category.
 */
#include "Core/Log.hpp"

#include "Core/BuildInfo.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <syslog.h>

namespace core {

namespace {

void openLogOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { openlog("vardle", LOG_PID | LOG_NDELAY, LOG_USER); });
}

std::mutex observerMutex;
std::shared_ptr<const Log::Observer> observer;

// Hands out a shared copy, so the observer is called without the mutex and stays alive even if
// setObserver replaces it meanwhile.
std::shared_ptr<const Log::Observer> currentObserver()
{
    std::lock_guard lock(observerMutex);
    return observer;
}

} // namespace

Logger::Logger(std::string category)
    : category_(std::move(category))
{
}

void Logger::write(LogLevel level, std::string_view message) const
{
    openLogOnce();
    const std::string line = Log::formatLine(category_, message);
    // The text is always an argument, never the format.
    syslog(Log::syslogPriority(level), "%.*s", static_cast<int>(line.size()), line.data());
    if (auto watcher = currentObserver())
        (*watcher)(category_, level, message);
}

namespace Log {

Logger logger(std::string category)
{
    return Logger(std::move(category));
}

bool privateValuesShown()
{
    // Evaluated on the first call only; later changes to the environment have no effect.
    static const bool shown = [] {
        const char* value = std::getenv("VARDLE_LOG_PRIVATE");
        return value && std::strcmp(value, "1") == 0;
    }();
    return shown;
}

std::string priv(std::string_view value)
{
    return privateValuesShown() ? std::string(value) : std::string("<private>");
}

std::string formatLine(std::string_view category, std::string_view message)
{
    std::string line;
    // The 16 spare bytes are only a size hint; a longer prefix merely makes the string grow.
    line.reserve(category.size() + message.size() + 16);
    line += '[';
    line += BuildInfo::logSubsystem;
    line += ':';
    line += category;
    line += "] ";
    line += message;
    return line;
}

void setObserver(Observer newObserver)
{
    std::lock_guard lock(observerMutex);
    // An empty function is stored as null, so write() needs just one test before calling.
    observer = newObserver ? std::make_shared<const Observer>(std::move(newObserver)) : nullptr;
}

int syslogPriority(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return LOG_DEBUG;
    case LogLevel::info:
        return LOG_INFO;
    case LogLevel::notice:
        return LOG_NOTICE;
    case LogLevel::error:
        return LOG_ERR;
    case LogLevel::fault:
        return LOG_CRIT;
    }
    return LOG_NOTICE;
}

} // namespace Log
} // namespace core
