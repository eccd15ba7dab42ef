/*
 * Builds a shell script that stands in for a command line engine, packs it into zip archives, and
 * lets tests steer and inspect it through files. Script and helpers meet in the fake-engine folder
 * under the script's HOME: setHook() writes hook.sh there, each run appends to arguments.log, and
 * loggedArguments() reads that back. makeZip() packs a real directory tree, while makeRawZip() can
 * store entry names that no such tree could hold. Both return an empty string when their tool is
 * missing or fails.
 */
#include "Support/FakeEngine.hpp"

#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "Core/Subprocess.hpp"
#include <qcoro/qcorotask.h>

namespace fs = std::filesystem;

namespace testsupport::FakeEngine {
namespace {

// Replaces an existing file. The temporary stream closes at the end of its statement, so the bytes
// are written out before a following chmod or zip run.
void writeFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A missing file reads as an empty string.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace

// The arguments are logged before the hook is sourced, so a run that the hook ends with exit is
// logged too. Padding "$*" with spaces makes a flag match as a whole word at either end: "-J x"
// becomes " -J x ". The first matching branch wins, so --version goes before -J. The version sits
// inside single quotes and must not contain one.
std::string script(const std::string& version)
{
    return "#!/bin/sh\n"
           "# A stand-in engine for tests.\n"
           "state=\"$HOME/fake-engine\"\n"
           "mkdir -p \"$state\" 2>/dev/null\n"
           "printf '%s\\n' \"$*\" >> \"$state/arguments.log\"\n"
           "if [ -f \"$state/hook.sh\" ]; then . \"$state/hook.sh\"; fi\n"
           "case \" $* \" in\n"
           "*\" --version \"*)\n"
           "    echo '"
           + version
           + "'\n"
             "    exit 0 ;;\n"
             "*\" -J \"*)\n"
             "    if [ -f \"$state/info.json\" ]; then cat \"$state/info.json\"; else\n"
             "        echo "
             "'{\"id\":\"fake\",\"title\":\"Fake\",\"url\":\"http://127.0.0.1:9/fake.m4a\",\"ext\":\"m4a\"}'; fi\n"
             "    exit 0 ;;\n"
             "*\" -v \"*)\n"
             "    echo '[debug] yt-dlp version stable@"
           + version
           + " [fake] (linux_dir)' >&2\n"
             "    echo '[debug] Python 3.11.2 (CPython x86_64 64bit) - Linux-6.1.0-18-amd64-x86_64-with-glibc2.36' "
             ">&2\n"
             "    echo 'yt-dlp: error: You must provide at least one URL.' >&2\n"
             "    exit 2 ;;\n"
             "esac\n"
             "echo \"fake engine: unexpected arguments: $*\" >&2\n"
             "exit 2\n";
}

std::string makeZip(const fs::path& work, const Options& options)
{
    if (!fs::exists("/usr/bin/zip"))
        return {};
    const auto root = work / "fake-engine-tree";
    const auto zip = work / "fake-engine.zip";
    std::error_code ignored;
    // Leftovers have to go: zip updates an existing archive and would keep its old entries.
    fs::remove_all(root, ignored);
    fs::remove(zip, ignored);
    fs::create_directories(root);
    const auto executable = root / options.executableName;
    writeFile(executable, options.script ? *options.script : script(options.version));
    ::chmod(executable.c_str(), 0755);
    for (const auto& [name, bytes] : options.files) {
        writeFile(root / name, bytes);
        ::chmod((root / name).c_str(), 0644);
    }
    for (const auto& [name, target] : options.links) {
        fs::create_directories((root / name).parent_path());
        fs::create_symlink(target, root / name);
    }
    // -y stores symbolic links as links instead of the files they point to, and "." gives entry
    // names relative to the tree.
    core::SubprocessSpec spec{"/usr/bin/zip",
                              {"-q", "-y", "-r", zip.string(), "."},
                              {{"PATH", "/usr/bin:/bin"}},
                              root,
                              std::chrono::seconds(60),
                              1 << 20};
    const auto result = QCoro::waitFor(core::Subprocess::run(spec));
    if (!result || !result->succeeded())
        return {};
    return readFile(zip);
}

// Python sees the archive path as argv[1], then pairs of content file and entry name. Two entries
// make six arguments, so the loop visits 2 and 4. The map orders the entries by name and rules out
// duplicates.
std::string makeRawZip(const fs::path& work, const std::map<std::string, std::string>& entries)
{
    if (!fs::exists("/usr/bin/python3"))
        return {};
    fs::create_directories(work);
    const auto zip = work / "raw.zip";
    // writestr with a ZipInfo keeps each name exactly as given; every entry gets mode 0755.
    std::string program = "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                          "    for i in range(2, len(sys.argv), 2):\n"
                          "        info = zipfile.ZipInfo(sys.argv[i + 1])\n"
                          "        info.external_attr = 0o100755 << 16\n"
                          "        z.writestr(info, open(sys.argv[i], 'rb').read())\n";
    std::vector<std::string> arguments{"-c", "", zip.string()};
    int index = 0;
    for (const auto& [name, bytes] : entries) {
        // Contents go through numbered files because an entry name such as "../x" must not become
        // a path here, and an argument cannot carry zero bytes.
        const auto file = work / ("raw-entry-" + std::to_string(index++));
        writeFile(file, bytes);
        arguments.push_back(file.string());
        arguments.push_back(name);
    }
    arguments[1] = program;
    const auto result = QCoro::waitFor(
        core::Subprocess::run("/usr/bin/python3", arguments, {{"PATH", "/usr/bin:/bin"}}, std::chrono::seconds(60)));
    if (!result || !result->succeeded())
        return {};
    return readFile(zip);
}

// engineHome must be the HOME that the script runs with. The hook stays in force for later runs
// until it is replaced.
void setHook(const fs::path& engineHome, const std::string& shellText)
{
    writeFile(engineHome / "fake-engine" / "hook.sh", shellText);
}

// Gives one string per run, oldest first, with the arguments joined by spaces; an argument
// containing a newline spans several strings. Before the first run the list is empty.
std::vector<std::string> loggedArguments(const fs::path& engineHome)
{
    std::vector<std::string> lines;
    std::istringstream in(readFile(engineHome / "fake-engine" / "arguments.log"));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace testsupport::FakeEngine
