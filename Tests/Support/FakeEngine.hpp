// A stand-in engine for tests and the zip it ships in. The engine is a "#!/bin/sh" script that
// answers "--version", "-v" and "-J" and appends its arguments to "$HOME/fake-engine/arguments.log".
// Its environment is fixed, so a test steers it only through files under that HOME: a
// "fake-engine/hook.sh" there is sourced first (it may print, sleep or exit), and
// "fake-engine/info.json" replaces the "-J" answer.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport::FakeEngine {

struct Options {
    std::string version = "2025.01.02";
#if defined(__aarch64__)
    std::string executableName = "yt-dlp_linux_aarch64";
#else
    std::string executableName = "yt-dlp_linux";
#endif
    // Replaces the script; the executable still gets mode 0755.
    std::optional<std::string> script;
    // Support files under the zip root (names relative to it), the executable aside.
    std::map<std::string, std::string> files = {{"_internal/abc.txt", "abc"},
                                                {"_internal/python/base_library.zip", "not really a zip"}};
    // Symbolic links under the zip root: name → target.
    std::map<std::string, std::string> links;
};

// The script text for a version.
std::string script(const std::string& version);

// Builds the tree under `work` and zips it with `zip -y -r` (links stored as links); the zip's
// bytes, or empty when zip is missing or failed.
std::string makeZip(const std::filesystem::path& work, const Options& options = {});

// A zip with exactly these entries (name → bytes), names stored as given ("../x" included),
// written by Python's zipfile; empty when python3 is missing.
std::string makeRawZip(const std::filesystem::path& work, const std::map<std::string, std::string>& entries);

// Writes "<engineHome>/fake-engine/hook.sh".
void setHook(const std::filesystem::path& engineHome, const std::string& shellText);
// The argument lines logged so far.
std::vector<std::string> loggedArguments(const std::filesystem::path& engineHome);

} // namespace testsupport::FakeEngine
