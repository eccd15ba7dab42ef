// The playback self-test (--selftest). A stand-in until it is built.
#pragma once

#include <string>
#include <vector>

namespace shell {

struct SelfTestReport {
    bool ok = false;

    std::string json(bool pretty) const;
};

namespace SelfTest {

// The full argument list, program path included.
SelfTestReport run(const std::vector<std::string>& arguments);

} // namespace SelfTest
} // namespace shell
