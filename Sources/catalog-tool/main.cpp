// Entry of catalog-tool, the maintainer's catalogue tool.
#include "CatalogTool/CatalogTool.hpp"
#include "Core/Log.hpp"
#include "Core/TimeSource.hpp"
#include "Resolver/Store/EngineSigningKey.hpp"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Critical and fatal messages become errors, warnings become notices, and the rest go to debug.
// After a fatal message Qt ends the process once this handler returns.
void logQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    static const auto log = core::Log::logger("catalog-tool");
    const std::string text = "qt: " + message.toStdString();
    if (type == QtCriticalMsg || type == QtFatalMsg)
        log.error(text);
    else if (type == QtWarningMsg)
        log.notice(text);
    else
        log.debug(text);
}

void write(std::FILE* stream, std::string_view text)
{
    if (text.empty())
        return;
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char** argv)
{
    // Only the tool's own lines reach the terminal.
    qInstallMessageHandler(logQtMessage);
    // Copied before QCoreApplication is built, as that may remove Qt's own options from argv. The
    // bounds also hold for an argc of 0, which gives an empty list; an argc of 3 gives two
    // arguments.
    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + std::max(argc, 0));
    QCoreApplication application(argc, argv);
    std::error_code error;
    // The error_code overload doesn't throw; on failure the path is empty.
    const auto workingDirectory = std::filesystem::current_path(error);
    int status = 1;
    // Queued so that it runs inside exec(); a quit() before the loop starts would have no effect.
    // The captured locals outlive the loop.
    QTimer::singleShot(0, &application, [&] {
        const core::SystemTimeSource clock;
        const auto outcome =
            catalogtool::CatalogTool::run(arguments, workingDirectory, clock, resolver::EngineSigningKey::builtIn());
        write(stdout, outcome.standardOutput);
        write(stderr, outcome.standardError);
        status = outcome.status;
        application.quit();
    });
    application.exec();
    return status;
}
