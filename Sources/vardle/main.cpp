// Process entry. Grows into the application shell's dispatch as subsystems land.
#include "Core/LaunchArguments.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace {

void printError(const std::string& line)
{
    std::fputs(line.c_str(), stderr);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto parsed = core::LaunchArguments::parse(arguments);
    if (!parsed) {
        printError("vardle: " + parsed.error().description() + "\n" + core::LaunchArgumentsError::usage + "\n");
        return 64; // EX_USAGE
    }
    for (const auto& argument : parsed->unknown)
        printError("vardle: ignoring unknown argument " + argument + "\n");

    printError("vardle: the player is not built yet\n");
    return 0;
}
