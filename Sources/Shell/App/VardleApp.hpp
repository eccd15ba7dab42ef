// The process entry: picks the mode from the raw argument list, and for the player parses the
// command line, reads the automation script, resolves the profile and takes its lock, or hands
// the launch to the instance that already holds it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/LaunchArguments.hpp"
#include "Core/Paths.hpp"

namespace shell::VardleApp {

enum class Mode {
    engineSelfTest,
    skinPreview,
    modernPreview,
    selfTest,
    player,
};

// The first rule that matches, over whole arguments anywhere in the list (program path included).
Mode mode(const std::vector<std::string>& arguments);

// The desktop entry passes opened files as URLs: a "file:" URL of this machine becomes its path;
// every other argument stays as it is. The program path is left alone.
std::vector<std::string> desktopArguments(std::vector<std::string> arguments);

// The shell's own usage lines, after the core's usage text.
extern const std::string usageLines;

// Ends the process with its status in every mode but the previews and the player's normal end,
// after which it returns. argv is kept for the application object.
void main(int argc, char** argv);

// Sends one launch to the running instance (3 s): 0 when it was accepted, else 75 with the reason
// on standard error.
std::int32_t forward(const core::LaunchArguments& launch, const std::vector<std::string>& arguments,
                     const core::Paths& paths);

} // namespace shell::VardleApp
