// Outside tools the skin tests check against (Info-ZIP, Python, ImageMagick), run synchronously.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace skintools {

// An exit code of -1 means the program did not start or crashed, so comparing with 0 covers both.
struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The tool's path, or empty when it is not installed. ImageMagick's own binary is preferred over
// any wrapper earlier on PATH.
inline std::string find(const std::string& name)
{
    // Only these two names try fixed folders, /usr/bin/ before /bin/; if neither has the file, the
    // PATH search below still runs.
    if (name == "convert" || name == "identify") {
        for (const char* dir : {"/usr/bin/", "/bin/"}) {
            std::filesystem::path candidate = std::string(dir) + name;
            if (std::filesystem::exists(candidate))
                return candidate.string();
        }
    }
    return QStandardPaths::findExecutable(QString::fromStdString(name)).toStdString();
}

// Arguments reach the program as a list with no shell between, so spaces and quotes in them need
// no escaping.
inline ToolRun run(const std::string& program, const std::vector<std::string>& arguments,
                   const std::filesystem::path& workingDirectory = {}, const std::string& input = {})
{
    QProcess process;
    QStringList args;
    for (const auto& argument : arguments)
        args << QString::fromStdString(argument);
    if (!workingDirectory.empty())
        process.setWorkingDirectory(QString::fromStdString(workingDirectory.string()));
    process.start(QString::fromStdString(program), args);
    ToolRun result;
    // Returning here leaves exitCode at -1 and both outputs empty.
    if (!process.waitForStarted(10000))
        return result;
    if (!input.empty())
        process.write(input.data(), qint64(input.size()));
    // Ends the child's standard input once the pending bytes are written; a program that reads to
    // end of file would otherwise keep waiting.
    process.closeWriteChannel();
    process.waitForFinished(120000);
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    QByteArray out = process.readAllStandardOutput();
    QByteArray err = process.readAllStandardError();
    // Copying by length keeps zero bytes, so binary output survives.
    result.out.assign(out.constData(), std::size_t(out.size()));
    result.err.assign(err.constData(), std::size_t(err.size()));
    return result;
}

// Makes missing parent folders first and replaces a file that already exists.
inline void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), std::streamsize(bytes.size()));
}

// A file that cannot be opened reads as an empty string.
inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace skintools

// Declares the path in the caller's scope and returns from the current function when it is empty.
// Use it directly in a test body, after the checks that need no tool: those still count, the rest
// is skipped.
#define SKIN_REQUIRE_TOOL(variable, name)                                                                              \
    const std::string variable = skintools::find(name);                                                                \
    if (variable.empty())                                                                                              \
    GTEST_SKIP() << name << " is not installed (make setup installs it)"
