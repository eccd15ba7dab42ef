// The resolver-engine self-test (--selftest --engine-check). A stand-in until it is built.
#pragma once

#include <string>
#include <vector>

namespace shell::EngineSelfTest {

struct Report {
    bool ok = false;
};

// The full argument list, program path included.
Report run(const std::vector<std::string>& arguments);
std::string json(const Report& report, bool pretty);

} // namespace shell::EngineSelfTest
