// Runs the player's heap set-up and prints what came of it, one "name value" line each: "start"
// once per image run (twice when it ran itself again), the tunables and the rerun marker after it
// (or "<unset>"), the process's name, and whether a fresh block above the mmap threshold may take
// huge pages.
#include "Core/HugePageHeap.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

void print(const char* name, const char* value)
{
    std::printf("%s %s\n", name, value ? value : "<unset>");
    std::fflush(stdout);
}

// THPeligible of the mapping that holds `address`, from /proc/self/smaps.
std::string eligible(const void* address)
{
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<unsigned long>(address);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long from = 0;
        unsigned long to = 0;
        // A mapping's first line starts "from-to "; its fields follow it.
        if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2)
            inside = from <= at && at < to;
        if (inside && line.rfind("THPeligible:", 0) == 0)
            return line.substr(line.find_last_of(' ') + 1);
    }
    return "?";
}

} // namespace

int main(int, char** argv)
{
    print("start", "");
    core::HugePageHeap::adopt(argv);
    print("tunables", std::getenv("GLIBC_TUNABLES"));
    print("rerun", std::getenv("VARDLE_HEAP_RERUN"));
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    print("name", name.c_str());
    void* block = std::malloc(8 << 20);
    std::memset(block, 1, 4096);
    print("eligible", eligible(block).c_str());
    std::free(block);
    return 0;
}
