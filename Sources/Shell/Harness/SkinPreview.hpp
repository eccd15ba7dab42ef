// The skin preview renderer (--skin-preview). A stand-in until it is built.
#pragma once

#include <string>
#include <vector>

namespace shell::SkinPreview {

// The full argument list, program path included. Ends the process itself on its own errors.
void run(const std::vector<std::string>& arguments);

} // namespace shell::SkinPreview
