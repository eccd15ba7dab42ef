// Test helper: holds a profile's instance lock and serves its instance socket as a running
// player would, printing every message it accepts as one JSON line. Ends when stdin closes.
//
//   ShellLockHolder <profile folder>
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "Core/InstanceChannel.hpp"
#include "Core/InstanceLock.hpp"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: ShellLockHolder <profile folder>\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    auto lock = core::InstanceLock::acquire(folder / "instance.lock");
    if (!lock) {
        std::fprintf(stderr, "%s\n", lock.error().description().c_str());
        return 1;
    }
    auto server = core::InstanceServer::start(folder / "instance.sock", [](const core::InstanceMessage& message) {
        if (auto line = message.encoded()) {
            std::fwrite(line->data(), 1, line->size(), stdout);
            std::fflush(stdout);
        }
    });
    if (!server) {
        std::fprintf(stderr, "%s\n", server.error().description().c_str());
        return 1;
    }
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    (*server)->close();
    return 0;
}
