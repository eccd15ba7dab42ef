// The modern preview renderer (--modern-preview). A stand-in until it is built.
#pragma once

#include <string>
#include <vector>

namespace shell::ModernPreview {

// The full argument list, program path included. Ends the process itself on its own errors.
void run(const std::vector<std::string>& arguments);

} // namespace shell::ModernPreview
