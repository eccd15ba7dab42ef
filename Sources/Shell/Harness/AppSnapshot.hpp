// The snapshot harness (--snapshot <dir> --states <state.json> …). A stand-in until it is built.
#pragma once

#include <string>
#include <vector>

namespace shell::AppSnapshot {

// Renders the state files into the folder; the process exit status to use.
int run(const std::string& directory, const std::vector<std::string>& states);

} // namespace shell::AppSnapshot
