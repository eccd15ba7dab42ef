// Process entry. Grows into the application shell's dispatch as subsystems land.
#include "Core/BuildInfo.hpp"

#include <cstdio>

int main(int, char**)
{
    std::fputs("vardle ", stdout);
    std::fputs(core::BuildInfo::version, stdout);
    std::fputs("\n", stdout);
    return 0;
}
