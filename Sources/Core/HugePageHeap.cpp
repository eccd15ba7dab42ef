#include "Core/HugePageHeap.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace core::HugePageHeap {

namespace {

constexpr const char* tunablesVariable = "GLIBC_TUNABLES";
constexpr std::string_view hugePagesTunable = "glibc.malloc.hugetlb";
// Set for the image run again: "-" when the process had no tunables, else "=" and their value.
constexpr const char* rerunVariable = "VARDLE_HEAP_RERUN";

std::optional<std::string_view> variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string_view>(value) : std::nullopt;
}

} // namespace

std::optional<std::string> tunablesWith(std::optional<std::string_view> current)
{
    const std::string asked = std::string(hugePagesTunable) + "=1";
    if (!current || current->empty())
        return asked;
    // "name=value" entries, separated by colons.
    std::string_view rest = *current;
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        if (entry.substr(0, entry.find('=')) == hugePagesTunable)
            return std::nullopt;
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return std::string(*current) + ":" + asked;
}

bool kernelOffers(std::string_view enabled)
{
    // "always [madvise] never": the setting in effect is the one in brackets.
    return enabled.find("[always]") != std::string_view::npos || enabled.find("[madvise]") != std::string_view::npos;
}

void adopt(char** argv)
{
    if (const auto rerun = variable(rerunVariable)) {
        const std::string before(rerun->starts_with('=') ? rerun->substr(1) : std::string_view());
        if (rerun->starts_with('='))
            ::setenv(tunablesVariable, before.c_str(), 1);
        else
            ::unsetenv(tunablesVariable);
        ::unsetenv(rerunVariable);
        return;
    }
    if (!argv || !argv[0])
        return;
    if (const auto preload = variable("LD_PRELOAD"); preload && preload->find("vgpreload") != std::string_view::npos)
        return;
    std::ifstream file("/sys/kernel/mm/transparent_hugepage/enabled");
    const std::string enabled((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!kernelOffers(enabled))
        return;
    const auto current = variable(tunablesVariable);
    const auto tunables = tunablesWith(current);
    if (!tunables)
        return;
    const std::string rerun = current ? "=" + std::string(*current) : std::string("-");
    if (::setenv(rerunVariable, rerun.c_str(), 1) != 0 || ::setenv(tunablesVariable, tunables->c_str(), 1) != 0) {
        ::unsetenv(rerunVariable);
        return;
    }
    // By its own path, not /proc/self/exe's: the process takes its name from the file run.
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
        ::execv(self.c_str(), argv);
    // Still here: the same process goes on without them.
    if (current)
        ::setenv(tunablesVariable, rerun.c_str() + 1, 1);
    else
        ::unsetenv(tunablesVariable);
    ::unsetenv(rerunVariable);
}

} // namespace core::HugePageHeap
